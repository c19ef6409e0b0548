#include "Controllers/Converter/ConverterViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/FeedbackWindowController.h"
#include "App/Support/SettingInfo.h"
#include "App/Support/SwitchLanguageUtil.h"
#include "App/WelcomeWindowController.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"

namespace {

QPushButton* flatButton(QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  return button;
}

}  // namespace

ConverterViewController::ConverterViewController(QWidget* convertedTab, QWidget* parent)
    : SuperViewController(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  topView = new QWidget(this);
  topView->setFixedHeight(50);
  backButtonView = new QWidget(topView);
  backButtonView->setFixedSize(140, 30);
  backButton = flatButton(backButtonView);
  auto* backLayout = new QHBoxLayout(backButtonView);
  backLayout->setContentsMargins(0, 0, 0, 0);
  backLayout->addWidget(backButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel = new QLabel(topView);
  titleLabel->setTextFormat(Qt::PlainText);
  feedbackButton = flatButton(topView);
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
  tabSwitchView = new QWidget(this);
  tabSwitchView->setFixedSize(2 * kTabWidth, kTabHeight);
  // Made first, so the marker stays below the buttons.
  transitionView = new QWidget(tabSwitchView);
  transitionView->setGeometry(0, 0, kTabWidth, kTabHeight);
  convertingTabButton = flatButton(tabSwitchView);
  convertingTabButton->setGeometry(0, 0, kTabWidth, kTabHeight);
  convertingTabButton->setProperty("tag", 0);
  convertedTabButton = flatButton(tabSwitchView);
  convertedTabButton->setGeometry(kTabWidth, 0, kTabWidth, kTabHeight);
  convertedTabButton->setProperty("tag", 1);
  doneImageView = new QLabel(tabSwitchView);
  doneImageView->setGeometry(2 * kTabWidth - 18, 5, 8, 8);
  doneImageView->setScaledContents(true);
  doneImageView->hide();
  switchRow->addStretch(1);
  switchRow->addWidget(tabSwitchView);
  switchRow->addStretch(1);
  outer->addLayout(switchRow);

  tabViewController_ = new MainTabViewController(this);
  convertingViewController_ = new ConvertingViewController;
  tabViewController_->addWidget(convertingViewController_);
  tabViewController_->addWidget(convertedTab ? convertedTab : new SuperViewController);
  tabViewController_->setCurrentIndex(0);
  outer->addWidget(tabViewController_, 1);

  connect(backButton, &QPushButton::clicked, this, [this] { backAction(); });
  connect(feedbackButton, &QPushButton::clicked, this, [this] { feedbackAction(); });
  connect(convertingTabButton, &QPushButton::clicked, this, [this] { tabSwitchAction(convertingTabButton); });
  connect(convertedTabButton, &QPushButton::clicked, this, [this] { tabSwitchAction(convertedTabButton); });
}

MainTabViewController* ConverterViewController::tabViewController() const {
  return tabViewController_;
}

int ConverterViewController::selectedIndex() const {
  return tabViewController() ? tabViewController()->currentIndex() : 0;
}

void ConverterViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupTextsAndAppearance();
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
  OrnUITool::setTextAttribute(titleLabel, titleLabel->text(), UIKey("TextColor#1"), UIKey("Font#16"),
                              OrnTextAlignment::center);
  feedbackButton->setIcon(NamedImage::named(QStringLiteral("FeedBack1")));
  feedbackButton->setText(QString());
  OrnUITool::setTitleAttribute(backButton, backButton->text(), UIKey("TextColor#3"), UIKey("Font#14"),
                               OrnTextAlignment::right);
  OrnUITool::setBackground(tabSwitchView, UIKey("BackgroundColor#2"), 3);
  OrnUITool::setBackground(transitionView, UIKey("BackgroundColor#1"), 3);
  doneImageView->setPixmap(NamedImage::named(QStringLiteral("ConvertFinishPoint")).pixmap(QSize(16, 16)));
  doneImageView->hide();
}

void ConverterViewController::styleTabButtons(int index) {
  const bool first = index == 0;
  OrnUITool::setTitleAttribute(convertingTabButton, convertingTabButton->text(),
                               UIKey(first ? "TextColor#3" : "TextColor#1"), UIKey("Font#14"),
                               OrnTextAlignment::center);
  OrnUITool::setTitleAttribute(convertedTabButton, convertedTabButton->text(),
                               UIKey(first ? "TextColor#1" : "TextColor#3"), UIKey("Font#14"),
                               OrnTextAlignment::center);
}

void ConverterViewController::tabSwitchAction(QPushButton* sender) {
  if (sender) switchTab(sender->property("tag").toInt());
}

void ConverterViewController::switchTab(int index) {
  MainTabViewController* tabs = tabViewController();
  if (!tabs) return;
  const int selected = tabs->currentIndex();
  if (index == selected) {
    if (index == 0 || index == 1) styleTabButtons(index);
    return;
  }
  if (transitionAnimation_) transitionAnimation_->stop();
  auto* slide = new QPropertyAnimation(transitionView, "geometry", this);
  slide->setDuration(MainTabViewController::kDurationMs);
  slide->setEndValue(QRect(kTabWidth * index, 0, kTabWidth, kTabHeight));
  slide->start(QAbstractAnimation::DeleteWhenStopped);
  transitionAnimation_ = slide;
  if (index == 1) doneImageView->hide();
  QPointer<ConverterViewController> self(this);
  tabs->transition(selected, index,
                   index == 0 ? MainTabViewController::TransitionOption::slideBackward
                              : MainTabViewController::TransitionOption::slideForward,
                   [self](int now) {
                     if (self) self->styleTabButtons(now == 0 ? 0 : 1);
                   });
}

void ConverterViewController::backAction() {
  back();
}

void ConverterViewController::back() {
  EventTrackService::logCustomEvent(QStringLiteral("CloseConverterWindows"), QStringLiteral("Back"));
  WelcomeWindowController::show();
  if (QWidget* shownIn = window(); shownIn && shownIn != this) shownIn->close();
}

void ConverterViewController::feedbackAction() {
  EventTrackService::logCustomEvent(QStringLiteral("ClickFeedBack"));
  FeedbackWindowController::show();
}
