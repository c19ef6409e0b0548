/*
 * Picker screen. The constructor makes the four tab buttons in one loop, places a 2-pixel marker
 * on its track and adds the two pages to a MainTabViewController. clickEvent slides the marker,
 * switches to page 0 for the recent tab or page 1 for the other three, and loads page 1 with the
 * tab's word. choose is the shared exit for both pages: it highlights the row, asks the delegate,
 * hands it the format with caller, and closes the window. The delegate is held as a raw pointer
 * plus a QPointer when it is a QObject, so a destroyed one reads as null.
 */
#include "Controllers/Converter/Format/ConvertingFormatViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "Components/ViewHelpers.h"
#include "Controllers/Converter/Format/ConverterFormatDetailDD.h"
#include "Controllers/Converter/Format/ConvertingFormatCategoryViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatRecentViewController.h"
#include "Controllers/Converter/Format/SetSelectedFormatProtocol.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/SwitchLanguageUtil.h"

ConvertingFormatViewController::ConvertingFormatViewController(QWidget* parent)
    : SuperViewController(parent) {
  topView = new QWidget(this);
  topView->setFixedHeight(44);
  auto* buttons = new QHBoxLayout(topView);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  using Action = void (ConvertingFormatViewController::*)();
  // Pointers to the QPointer members let the loop store each new button in its field.
  const QList<std::pair<QPointer<QPushButton>*, Action>> tabButtons = {
      {&recentlyTabButton, &ConvertingFormatViewController::recentAction},
      {&videoTabButton, &ConvertingFormatViewController::videoAction},
      {&audioTabButton, &ConvertingFormatViewController::audioAction},
      {&deviceTabButton, &ConvertingFormatViewController::deviceAction}};
  for (const auto& [tabButton, action] : tabButtons) {
    QPushButton* button = makeFlatButton(topView);
    button->setFixedSize(kTabWidth, 44);
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
    *tabButton = button;
  }
  buttons->addStretch();

  sliderTrackView = new QWidget(this);
  sliderTrackView->setFixedHeight(2);
  sliderView = new QWidget(sliderTrackView);
  // The marker is one tab wide, and clickEvent moves it to row times kTabWidth.
  sliderView->setGeometry(0, 0, kTabWidth, 2);

  // The first child, as the pages look for their picker through it.
  tabs_ = new MainTabViewController(this);
  // The order of the pages matters: clickEvent treats index 0 as the recent page and 1 as the
  // category page.
  tabs_->addWidget(new ConvertingFormatRecentViewController);
  tabs_->addWidget(new ConvertingFormatCategoryViewController);
  tabs_->setCurrentIndex(0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(topView);
  layout->addWidget(sliderTrackView);
  layout->addWidget(tabs_, 1);
  // 4 × 150 = 600, the width of the four tab buttons.
  setMinimumWidth(4 * kTabWidth);
}

ConvertingFormatViewController::~ConvertingFormatViewController() = default;

SetSelectedFormatProtocol* ConvertingFormatViewController::delegate() const {
  // A delegate that is not a QObject is returned as is, so whoever sets it must keep it alive.
  if (delegateIsObject_ && !delegateObject_) return nullptr;
  return delegate_;
}

void ConvertingFormatViewController::setDelegate(SetSelectedFormatProtocol* delegate) {
  delegate_ = delegate;
  auto* object = dynamic_cast<QObject*>(delegate);
  delegateIsObject_ = object != nullptr;
  delegateObject_ = object;
}

MainTabViewController* ConvertingFormatViewController::tabViewController() const {
  for (QObject* child : children()) {
    if (auto* tabs = qobject_cast<MainTabViewController*>(child)) return tabs;
  }
  return nullptr;
}

void ConvertingFormatViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  // Every appearance resets to the recent tab before the titles are set.
  clickEvent(0);
  setupAppearance();
}

void ConvertingFormatViewController::languageDidChange() {
  clickEvent(0);
  setupAppearance();
}

void ConvertingFormatViewController::setupAppearance() {
  setBackground(this, getColor("BackgroundColor#2"), 0);
  setBackground(topView, getColor("BackgroundColor#3"), 0);
  const std::pair<QPushButton*, const char*> titles[] = {{recentlyTabButton, "convert_recently_title"},
                                                         {videoTabButton, "convert_video_title"},
                                                         {audioTabButton, "convert_audio_title"},
                                                         {deviceTabButton, "convert_device_title"}};
  for (const auto& [button, key] : titles) {
    button->setText(SwitchLanguageUtil::localizedString(key));
    setAttributedTitle(button, getColor("TextColor#1"), getFont("Font#14"), OrnTextAlignment::center);
  }
  setBackground(sliderTrackView, QColor::fromRgbF(1, 1, 1, 0.2f), 0);
  setBackground(sliderView, QColor(244, 202, 98), 0);
}

void ConvertingFormatViewController::recentAction() {
  clickEvent(0);
}

void ConvertingFormatViewController::videoAction() {
  clickEvent(1);
}

void ConvertingFormatViewController::audioAction() {
  clickEvent(2);
}

void ConvertingFormatViewController::deviceAction() {
  clickEvent(3);
}

void ConvertingFormatViewController::clickEvent(int row) {
  MainTabViewController* tabs = tabViewController();
  if (!tabs) return;
  const int current = tabs->currentIndex();

  // Stops the previous slide so two animations never drive pos at once. DeleteWhenStopped frees
  // it, and the QPointer then reads null.
  if (sliderAnimation_) sliderAnimation_->stop();
  auto* slide = new QPropertyAnimation(sliderView, "pos", this);
  slide->setDuration(MainTabViewController::kDurationMs);
  slide->setEasingCurve(QEasingCurve::InOutQuad);
  // Example: the audio tab, row 2, slides the marker to x = 300.
  slide->setEndValue(QPoint(row * kTabWidth, sliderView->y()));
  sliderAnimation_ = slide;
  slide->start(QAbstractAnimation::DeleteWhenStopped);

  // Rows 1 to 3 share page 1. Going from video to audio gives target 1, which equals current, so
  // no transition runs and the new word loads at once.
  const int target = row == 0 ? 0 : 1;
  if (target == current) {
    if (row != 0) loadCategoryPage(row);
    return;
  }
  // The recent page enters from the left, the category page from the right.
  const auto option = row < current ? MainTabViewController::TransitionOption::slideRight
                                    : MainTabViewController::TransitionOption::slideLeft;
  QPointer<ConvertingFormatViewController> self(this);
  // The word loads only after the transition ends. self guards against a screen destroyed while
  // the slide runs.
  tabs->transition(current, target, option, [self, row](int) {
    if (self && row != 0) self->loadCategoryPage(row);
  });
}

void ConvertingFormatViewController::loadCategoryPage(int row) {
  // Index 0 is never used, since the recent tab loads nothing here.
  static const char* const words[] = {"", "Video", "Audio", "Device"};
  if (row < 1 || row > 3) return;
  MainTabViewController* tabs = tabViewController();
  // Finds the category page by its type and not by its index.
  for (int i = 0; tabs && i < tabs->count(); ++i) {
    if (auto* page = qobject_cast<ConvertingFormatCategoryViewController*>(tabs->widget(i))) {
      page->load(QString::fromLatin1(words[row]));
      return;
    }
  }
  LOG_ERROR(QStringLiteral("Fail to get ChildController"));
}

void ConvertingFormatViewController::choose(QWidget* page, ConverterFormatDetailDD& source, int row) {
  // The highlight moves even when the row is outside the list or the delegate refuses.
  source.currentSelectedIndex = row;
  source.updateHighlights();
  const std::optional<FormatDetail> format = source.format(row);
  if (!format || !page) return;
  // The picker is found through the parents, which requires the page to sit directly in a
  // MainTabViewController whose parent is the picker.
  auto* tabs = qobject_cast<MainTabViewController*>(page->parentWidget());
  auto* picker = tabs ? qobject_cast<ConvertingFormatViewController*>(tabs->parentWidget()) : nullptr;
  if (!picker) return;
  // With no delegate, the window closes and nothing is handed on.
  if (SetSelectedFormatProtocol* delegate = picker->delegate()) {
    if (!delegate->canSelectFormat(picker->caller)) {
      // The picker stays open, and the user learns why nothing changed.
      const QString why = delegate->refusedFormatText(picker->caller);
      LOG_INFO(QStringLiteral("A format for ") + picker->caller + QStringLiteral(" was not taken: ") + why);
      if (!why.isEmpty()) {
        OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("format_kept_title"), why,
                                     SwitchLanguageUtil::localizedString("ok_title"), 1,
                                     QStringLiteral("AppIcon"));
      }
      return;
    }
    delegate->setSelectedFormat(picker->caller, *format);
  }
  // Closes the window that holds the picker, not the page.
  picker->window()->close();
}
