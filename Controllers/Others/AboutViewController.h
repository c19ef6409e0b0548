#pragma once

#include "Controllers/SuperViewController.h"

class HoverButton;
class QLabel;

// The about screen: icon, product title with version, links to the home and support pages, the maker's
// line. Its whole look is re-applied at every appearance and language change.
class AboutViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit AboutViewController(QWidget* parent = nullptr);

  void languageDidChange() override;
  virtual void setupAppearance();

  void homeURLButtonAction();
  void supportURLButtonAction();

  // "<main_title>\n Version: <short version>".
  static QString versionText();

  QWidget* topView = nullptr;
  QLabel* topLabel = nullptr;
  QWidget* bottomBgView = nullptr;
  QLabel* iconImageView = nullptr;
  QLabel* versionLabel = nullptr;
  QWidget* transparentView = nullptr;
  HoverButton* homeURLLabel = nullptr;
  HoverButton* supportURLLabel = nullptr;
  QLabel* homeTitleLabel = nullptr;
  QLabel* supportTitleLabel = nullptr;
  QLabel* companyTitleTextLabel = nullptr;

 protected:
  void viewWillAppear() override;
};
