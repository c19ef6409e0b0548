#pragma once

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>

#include "Components/AnimateTipView.h"
#include "Components/HomeTabSwitch.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Controllers/SuperViewController.h"

// The downloader window's screen: the top bar (back to the start window, title, converter button with its
// tip, feedback), the two tab buttons with a sliding highlight and the done badge, and the two tabs
// (downloads in progress, finished downloads) in a MainTabViewController. Main thread only.
class DownloaderViewController : public SuperViewController {
  Q_OBJECT

 public:
  // finishedTab: the finished-downloads screen, or null for an empty page until that screen exists.
  explicit DownloaderViewController(QWidget* finishedTab = nullptr, QWidget* parent = nullptr);

  QWidget* topView() const { return topView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QWidget* backButtonView() const { return backButtonView_; }
  QPushButton* backButton() const { return backButton_; }
  QWidget* converterButtonView() const { return converterButtonView_; }
  QPushButton* toConverterButton() const { return toConverterButton_; }
  AnimateTipView* animatedTipView() const { return animatedTipView_; }
  QPushButton* feedbackButton() const { return feedbackButton_; }
  QWidget* tabSwitchView() const { return tabSwitchView_; }
  QPushButton* downloadingTabButton() const { return downloadingTabButton_; }
  QPushButton* downloadedTabButton() const { return downloadedTabButton_; }
  QWidget* transitionView() const { return transitionView_; }
  QLabel* doneTipsView() const { return doneTipsView_; }

  MainTabViewController* tabViewController() const { return tabViewController_; }
  DownloadingViewController* downloadingViewController() const { return downloadingViewController_; }
  // The highlight's slide, null before the first switch.
  QPropertyAnimation* transitionAnimation() const { return tabSwitch_->transitionAnimation(); }

  virtual void setupLanguage();
  virtual void setupAppearance();
  // A tab button's action: switchTab() with its tag (0 downloading, 1 finished).
  virtual void tabSwitchAction(QPushButton* sender);
  virtual void switchTab(int index);
  virtual void feedbackAction();
  // The converter button without a sender: hides the tip and closes the window.
  virtual void toConverterAction();
  virtual void backButtonAction();
  // The converter button: the tip goes, the converter window comes, this window closes.
  virtual void toConverterAction(QPushButton* sender);

  // A download was recorded: the badge "ConvertFinishPoint" on the finished tab's button.
  void showDoneBadge();

  void languageDidChange() override;

 protected:
  void viewWillAppear() override;

 private:
  void buildViews();
  int selectedIndex() const;

  QPointer<QWidget> topView_;
  QPointer<QLabel> titleLabel_;
  QPointer<QWidget> backButtonView_;
  QPointer<QPushButton> backButton_;
  QPointer<QWidget> converterButtonView_;
  QPointer<QPushButton> toConverterButton_;
  QPointer<AnimateTipView> animatedTipView_;
  QPointer<QPushButton> feedbackButton_;
  QPointer<QWidget> tabSwitchView_;
  QPointer<QPushButton> downloadingTabButton_;
  QPointer<QPushButton> downloadedTabButton_;
  QPointer<QWidget> transitionView_;
  QPointer<QLabel> doneTipsView_;
  QPointer<MainTabViewController> tabViewController_;
  QPointer<DownloadingViewController> downloadingViewController_;
  QPointer<HomeTabSwitch> tabSwitch_;
};
