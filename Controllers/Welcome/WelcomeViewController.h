#pragma once

#include "Controllers/SuperViewController.h"

class BgHoverableView;
class HoverButton;
class PictureButton;
class QLabel;

// The start screen: the product title, two tiles leading to the downloader and the converter, the link to
// the product's page, and the about and feedback buttons. Its whole look is re-applied at every appearance
// and language change.
class WelcomeViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit WelcomeViewController(QWidget* parent = nullptr);

  void languageDidChange() override;

  virtual void setupAppearance();
  // Shows the downloader window, then closes this one (in that order: closing the last window quits).
  virtual void toDownloader();
  void toConverter();

  void toDownloaderAction();
  void toConverterAction();
  void linkButtonAction();
  void aboutButtonAction();
  void feedbackButtonAction();

  QLabel* titleLabel = nullptr;
  BgHoverableView* downloaderButtonView = nullptr;
  BgHoverableView* converterButtonView = nullptr;
  PictureButton* downloaderButton = nullptr;
  PictureButton* converterButton = nullptr;
  HoverButton* linkLabel = nullptr;
  PictureButton* aboutButton = nullptr;
  PictureButton* feedbackButton = nullptr;

 protected:
  void viewWillAppear() override;
  // The tiles' click recognizers.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void closeWindow();

  bool firstAppearanceDone_ = false;
};
