/*
 * Builds the downloader window's screen and routes its buttons to other windows. The constructor
 * calls buildViews(), which lays out the top bar, the tab switch and the tab container, and only
 * then fills that container with the downloading page and the finished page. viewWillAppear() and
 * languageDidChange() both apply the texts, then the colours, then drive the switch again to the
 * page already shown, so the highlight and the page stay in step. The back and converter buttons
 * open another window through WindowNavigation and then close the window that holds this screen.
 */
#include "Controllers/Downloader/DownloaderViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "Components/AnimateTipView.h"
#include "Components/HomeTabSwitch.h"
#include "Components/OvalLayer.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Controllers/WindowNavigation.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

DownloaderViewController::DownloaderViewController(QWidget* finishedTab, QWidget* parent)
    : SuperViewController(parent) {
  // buildViews() creates tabViewController_, so it must run before any page is added.
  buildViews();
  downloadingViewController_ = new DownloadingViewController;
  tabViewController_->addWidget(downloadingViewController_);
  // With no finished screen, an empty page still fills index 1, so the second tab button always
  // has a page to show.
  tabViewController_->addWidget(finishedTab ? finishedTab : new SuperViewController);
  tabViewController_->setCurrentIndex(0);
}

void DownloaderViewController::buildViews() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  topView_ = new QWidget(this);
  topView_->setFixedHeight(50);
  auto* top = new QHBoxLayout(topView_);
  top->setContentsMargins(16, 0, 16, 0);
  top->setSpacing(12);
  backButtonView_ = new QWidget(topView_);
  backButtonView_->setFixedSize(140, 30);
  auto* backLayout = new QHBoxLayout(backButtonView_);
  backLayout->setContentsMargins(0, 0, 0, 0);
  backButton_ = makeFlatButton(backButtonView_);
  backLayout->addWidget(backButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel_ = new QLabel(topView_);
  titleLabel_->setTextFormat(Qt::PlainText);
  converterButtonView_ = new QWidget(topView_);
  converterButtonView_->setFixedSize(140, 30);
  auto* converterLayout = new QHBoxLayout(converterButtonView_);
  converterLayout->setContentsMargins(0, 0, 0, 0);
  converterLayout->setSpacing(4);
  toConverterButton_ = makeFlatButton(converterButtonView_);
  // The tip sits at the top, right of the converter button, inside the same 140-point box as the
  // back button's box on the other side.
  animatedTipView_ = new AnimateTipView(converterButtonView_);
  animatedTipView_->setFixedSize(10, 10);
  converterLayout->addStretch(1);
  converterLayout->addWidget(toConverterButton_);
  converterLayout->addWidget(animatedTipView_, 0, Qt::AlignTop);
  feedbackButton_ = makeFlatButton(topView_);
  feedbackButton_->setFixedSize(24, 24);
  feedbackButton_->setIconSize(QSize(20, 20));
  top->addWidget(backButtonView_);
  top->addStretch(1);
  top->addWidget(titleLabel_);
  top->addStretch(1);
  top->addWidget(converterButtonView_);
  top->addWidget(feedbackButton_);
  outer->addWidget(topView_);

  auto* switchRow = new QHBoxLayout;
  switchRow->setContentsMargins(0, 14, 0, 2);
  // The switch makes its own buttons, highlight and done badge; this screen only keeps pointers to
  // them.
  tabSwitch_ = new HomeTabSwitch(this);
  tabSwitchView_ = tabSwitch_;
  transitionView_ = tabSwitch_->transitionView();
  downloadingTabButton_ = tabSwitch_->firstButton();
  downloadedTabButton_ = tabSwitch_->secondButton();
  doneTipsView_ = tabSwitch_->doneView();
  switchRow->addStretch(1);
  switchRow->addWidget(tabSwitch_);
  switchRow->addStretch(1);
  outer->addLayout(switchRow);

  tabViewController_ = new MainTabViewController(this);
  outer->addWidget(tabViewController_, 1);

  connect(backButton_, &QPushButton::clicked, this, [this] { backButtonAction(); });
  connect(feedbackButton_, &QPushButton::clicked, this, [this] { feedbackAction(); });
  connect(toConverterButton_, &QPushButton::clicked, this, [this] { toConverterAction(toConverterButton_); });
  // A click's index is turned back into a button, and tabSwitchAction() switches by that button's
  // "tag" property rather than by the index itself.
  connect(tabSwitch_, &HomeTabSwitch::tabClicked, this,
          [this](int index) { tabSwitchAction(index == 0 ? downloadingTabButton_ : downloadedTabButton_); });
}

// 0 (the downloading page) once the container is gone.
int DownloaderViewController::selectedIndex() const {
  return tabViewController_ ? tabViewController_->currentIndex() : 0;
}

void DownloaderViewController::viewWillAppear() {
  // Texts come first because setupAppearance() restyles each label and button with the text it
  // holds at that moment.
  setupLanguage();
  setupAppearance();
  // Drives the switch to the page already shown, so a new appearance or language leaves the
  // highlight on the right button.
  switchTab(selectedIndex());
  EventTrackService::logCustomEvent(QStringLiteral("StartDownloader"));
}

void DownloaderViewController::languageDidChange() {
  setupLanguage();
  setupAppearance();
  switchTab(selectedIndex());
}

void DownloaderViewController::setupLanguage() {
  titleLabel_->setText(SettingInfo::value(QStringLiteral("videoconvert_top_title_title")));
  downloadingTabButton_->setText(SwitchLanguageUtil::localizedString("downloading_tab_title"));
  downloadedTabButton_->setText(SwitchLanguageUtil::localizedString("finished_tab_title"));
  backButton_->setText(SwitchLanguageUtil::localizedString("back_title"));
  toConverterButton_->setText(SwitchLanguageUtil::localizedString("converter_entry_label"));
}

void DownloaderViewController::setupAppearance() {
  OrnUITool::setBackground(this, UIKey("BackgroundColor#3"), 0);
  OrnUITool::setBackground(topView_, UIKey("BackgroundColor#2"), 0);
  OrnUITool::setTextAttribute(titleLabel_, titleLabel_->text(), "TextColor#1", "Font#16",
                              OrnTextAlignment::center);
  feedbackButton_->setIcon(NamedImage::named(QStringLiteral("FeedBack1")));
  // The feedback button shows its icon only.
  feedbackButton_->setText(QString());
  OrnUITool::setTitleAttribute(backButton_, backButton_->text(), "TextColor#3", "Font#14",
                               OrnTextAlignment::right);
  backButton_->show();
  OrnUITool::setTitleAttribute(toConverterButton_, toConverterButton_->text(), "TextColor#3", "Font#14",
                               OrnTextAlignment::center);
  toConverterButton_->show();
  // A fixed 10% white track behind the tab buttons, under the themed highlight.
  OrnUITool::setBackground(tabSwitchView_, QColor::fromRgbF(1, 1, 1, 0.1), 3);
  OrnUITool::setBackground(transitionView_, UIKey("BackgroundColor#1"), 3);
}

void DownloaderViewController::tabSwitchAction(QPushButton* sender) {
  // A button with no "tag" property reads as 0, the downloading page.
  if (sender) switchTab(sender->property("tag").toInt());
}

void DownloaderViewController::switchTab(int index) {
  // The tab controller moves both the page and the switch's highlight.
  if (tabViewController_) tabViewController_->driveSwitch(tabSwitch_, index);
}

void DownloaderViewController::feedbackAction() {
  EventTrackService::logCustomEvent(QStringLiteral("ClickFeedBack"));
  WindowNavigation::current().showFeedback();
}

void DownloaderViewController::backButtonAction() {
  WindowNavigation::current().showWelcome();
  // window() returns this widget when it is itself top level; in that case nothing is closed.
  if (QWidget* top = window(); top && top != this) top->close();
}

void DownloaderViewController::toConverterAction(QPushButton* /*sender*/) {
  // The tip's oval is taken away before the converter window opens.
  if (animatedTipView_) animatedTipView_->ovalLayer()->removeFromSuperlayer();
  WindowNavigation::current().showConverter();
  if (QWidget* top = window(); top && top != this) top->close();
}

void DownloaderViewController::toConverterAction() {
  // Unlike the variant with a sender, this one opens no other window and only hides the tip.
  if (animatedTipView_) animatedTipView_->hide();
  if (QWidget* top = window(); top && top != this) top->close();
}

void DownloaderViewController::showDoneBadge() {
  // The badge image is drawn at 16 by 16 points.
  doneTipsView_->setPixmap(NamedImage::named(QStringLiteral("ConvertFinishPoint")).pixmap(QSize(16, 16)));
  doneTipsView_->show();
}
