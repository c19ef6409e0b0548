#pragma once

#include <QPointer>
#include <QPropertyAnimation>

// The whole class, because the inline accessors below hand out QPointer<ConvertingViewController>.
#include "Components/HomeTabSwitch.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/SuperViewController.h"

class MainTabViewController;
class QLabel;
class QPushButton;

// The converter window's screen: the top bar (back to the start window, title, feedback), the two tab
// buttons with the marker sliding under the chosen one, the done badge that the converting tab shows after
// a conversion has been recorded, and the two tabs in a MainTabViewController. Main thread only.
class ConverterViewController : public SuperViewController {
  Q_OBJECT

 public:
  // convertedTab: the converted-files screen, or null for an empty page until that screen exists.
  explicit ConverterViewController(QWidget* convertedTab = nullptr, QWidget* parent = nullptr);

  QPointer<QWidget> topView;
  QPointer<QLabel> titleLabel;
  QPointer<QWidget> backButtonView;
  QPointer<QPushButton> backButton;
  QPointer<QPushButton> feedbackButton;
  QPointer<QWidget> tabSwitchView;
  QPointer<QPushButton> convertingTabButton;
  QPointer<QPushButton> convertedTabButton;
  QPointer<QWidget> transitionView;
  QPointer<QLabel> doneImageView;

  // The tab container (page 0 converting, page 1 converted).
  virtual MainTabViewController* tabViewController() const;
  ConvertingViewController* convertingViewController() const { return convertingViewController_; }
  // The marker's slide, null before the first switch.
  QPropertyAnimation* transitionAnimation() const { return tabSwitch_->transitionAnimation(); }

  virtual void setupTextsAndAppearance();
  virtual void switchTab(int index);
  virtual void back();
  void tabSwitchAction(QPushButton* sender);
  void backAction();
  void feedbackAction();

  void languageDidChange() override;

 protected:
  void viewWillAppear() override;

 private:
  int selectedIndex() const;

  QPointer<MainTabViewController> tabViewController_;
  QPointer<ConvertingViewController> convertingViewController_;
  QPointer<HomeTabSwitch> tabSwitch_;
};
