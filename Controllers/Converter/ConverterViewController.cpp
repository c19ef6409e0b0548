/*
 * Builds the converter screen: a top bar with a back button, a centred title and a feedback
 * button, a two-button tab switch, and a tab view holding the converting screen and the converted
 * tab the caller passes in. Clicks reach backAction(), feedbackAction() and tabSwitchAction(), and
 * every tab change goes through switchTab(), which hands the switch widget and the index to the
 * tab view's driveSwitch(). Each appearance and each language change reapplies texts and colours
 * and then re-drives the current tab, so that the switch matches the page shown.
 */
#include "Controllers/Converter/ConverterViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Components/HomeTabSwitch.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Controllers/WindowNavigation.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

// A null convertedTab is replaced by an empty SuperViewController, so the tab view always has an
// index 1.
ConverterViewController::ConverterViewController(QWidget* convertedTab, QWidget* parent)
    : SuperViewController(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  topView = new QWidget(this);
  topView->setFixedHeight(50);
  backButtonView = new QWidget(topView);
  backButtonView->setFixedSize(140, 30);
  backButton = makeFlatButton(backButtonView);
  auto* backLayout = new QHBoxLayout(backButtonView);
  backLayout->setContentsMargins(0, 0, 0, 0);
  backLayout->addWidget(backButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel = new QLabel(topView);
  titleLabel->setTextFormat(Qt::PlainText);
  feedbackButton = makeFlatButton(topView);
  feedbackButton->setFixedSize(24, 24);
  feedbackButton->setIconSize(QSize(20, 20));
  auto* top = new QHBoxLayout(topView);
  top->setContentsMargins(16, 0, 16, 0);
  top->setSpacing(12);
  top->addWidget(backButtonView);
  top->addStretch(1);
  top->addWidget(titleLabel);
  top->addStretch(1);
  // Balances the back button so that the title stays centred.
  top->addSpacing(140 - 24 - 12);
  top->addWidget(feedbackButton);
  outer->addWidget(topView);

  auto* switchRow = new QHBoxLayout;
  switchRow->setContentsMargins(0, 14, 0, 10);
  tabSwitch_ = new HomeTabSwitch(this);
  // The switch's parts are kept as members so that setupTextsAndAppearance() can text and colour
  // them.
  tabSwitchView = tabSwitch_;
  transitionView = tabSwitch_->transitionView();
  convertingTabButton = tabSwitch_->firstButton();
  convertedTabButton = tabSwitch_->secondButton();
  doneImageView = tabSwitch_->doneView();
  switchRow->addStretch(1);
  switchRow->addWidget(tabSwitch_);
  switchRow->addStretch(1);
  outer->addLayout(switchRow);

  tabViewController_ = new MainTabViewController(this);
  convertingViewController_ = new ConvertingViewController;
  // Insertion order fixes the indices: 0 is the converting screen and 1 the converted tab, which
  // the tabClicked mapping below relies on.
  tabViewController_->addWidget(convertingViewController_);
  tabViewController_->addWidget(convertedTab ? convertedTab : new SuperViewController);
  tabViewController_->setCurrentIndex(0);
  outer->addWidget(tabViewController_, 1);

  connect(backButton, &QPushButton::clicked, this, [this] { backAction(); });
  connect(feedbackButton, &QPushButton::clicked, this, [this] { feedbackAction(); });
  connect(tabSwitch_, &HomeTabSwitch::tabClicked, this,
          [this](int index) { tabSwitchAction(index == 0 ? convertingTabButton : convertedTabButton); });
}

MainTabViewController* ConverterViewController::tabViewController() const {
  return tabViewController_;
}

int ConverterViewController::selectedIndex() const {
  // Without a tab view this reports 0, the converting tab.
  return tabViewController() ? tabViewController()->currentIndex() : 0;
}

void ConverterViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupTextsAndAppearance();
  // Re-drives the tab already selected so that the switch's look is rebuilt to match it.
  switchTab(selectedIndex());
  EventTrackService::logCustomEvent(QStringLiteral("StartConverter"));
}

void ConverterViewController::languageDidChange() {
  setupTextsAndAppearance();
  switchTab(selectedIndex());
}

void ConverterViewController::setupTextsAndAppearance() {
  titleLabel->setText(SettingInfo::value(QStringLiteral("videoconvert_top_title_title")));
  convertingTabButton->setText(SwitchLanguageUtil::localizedString("converting_tab_title"));
  convertedTabButton->setText(SwitchLanguageUtil::localizedString("converted_tab_title"));
  backButton->setText(SwitchLanguageUtil::localizedString("back_title"));
  OrnUITool::setBackground(this, UIKey("BackgroundColor#2"), 0);
  OrnUITool::setBackground(topView, UIKey("BackgroundColor#3"), 0);
  // Passes the label's own text, just set above, back in so that it is restyled.
  OrnUITool::setTextAttribute(titleLabel, titleLabel->text(), UIKey("TextColor#1"), UIKey("Font#16"),
                              OrnTextAlignment::center);
  feedbackButton->setIcon(NamedImage::named(QStringLiteral("FeedBack1")));
  feedbackButton->setText(QString());
  OrnUITool::setTitleAttribute(backButton, backButton->text(), UIKey("TextColor#3"), UIKey("Font#14"),
                               OrnTextAlignment::right);
  OrnUITool::setBackground(tabSwitchView, UIKey("BackgroundColor#2"), 3);
  OrnUITool::setBackground(transitionView, UIKey("BackgroundColor#1"), 3);
  doneImageView->setPixmap(NamedImage::named(QStringLiteral("ConvertFinishPoint")).pixmap(QSize(16, 16)));
  // The done marker is hidden again at every setup, including on each appearance and language
  // change.
  doneImageView->hide();
}

void ConverterViewController::tabSwitchAction(QPushButton* sender) {
  // A null sender does nothing; a button without a "tag" property gives 0, since an invalid
  // QVariant converts to 0.
  if (sender) switchTab(sender->property("tag").toInt());
}

void ConverterViewController::switchTab(int index) {
  if (MainTabViewController* tabs = tabViewController()) tabs->driveSwitch(tabSwitch_, index);
}

void ConverterViewController::backAction() {
  back();
}

void ConverterViewController::back() {
  EventTrackService::logCustomEvent(QStringLiteral("CloseConverterWindows"), QStringLiteral("Back"));
  WindowNavigation::current().showWelcome();
  // The hosting window is closed only when this widget sits inside another one; a top-level
  // controller is left open.
  if (QWidget* shownIn = window(); shownIn && shownIn != this) shownIn->close();
}

void ConverterViewController::feedbackAction() {
  EventTrackService::logCustomEvent(QStringLiteral("ClickFeedBack"));
  WindowNavigation::current().showFeedback();
}
