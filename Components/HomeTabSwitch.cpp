/*
 * Builds the fixed two-tab strip and runs a switch between its tabs. The constructor lays a marker
 * widget and two flat buttons side by side, and each click emits tabClicked with that button's
 * index. switchTo slides the marker to the new tab at once, hands the page move to the caller's
 * slide, and restyles the titles only when that slide reports the tab it arrived at.
 */
#include "Components/HomeTabSwitch.h"

#include <QLabel>
#include <QPushButton>

#include "Components/ViewHelpers.h"
#include "OrnUITools/OrnUITool.h"

HomeTabSwitch::HomeTabSwitch(QWidget* parent) : QWidget(parent) {
  // Two tabs of 140 by 30 make a strip 280 by 30, and nothing here resizes it.
  setFixedSize(2 * kTabWidth, kTabHeight);
  // Made first, so the marker stays below the buttons.
  transitionView_ = new QWidget(this);
  transitionView_->setGeometry(0, 0, kTabWidth, kTabHeight);
  firstButton_ = makeFlatButton(this);
  firstButton_->setGeometry(0, 0, kTabWidth, kTabHeight);
  firstButton_->setProperty("tag", 0);
  secondButton_ = makeFlatButton(this);
  secondButton_->setGeometry(kTabWidth, 0, kTabWidth, kTabHeight);
  secondButton_->setProperty("tag", 1);
  doneView_ = new QLabel(this);
  // The 8-point dot sits 18 points in from the right edge of the second tab and 5 from the top;
  // with kTabWidth 140, its x is 262.
  doneView_->setGeometry(2 * kTabWidth - 18, 5, 8, 8);
  doneView_->setScaledContents(true);
  doneView_->hide();
  connect(firstButton_, &QPushButton::clicked, this, [this] { emit tabClicked(0); });
  connect(secondButton_, &QPushButton::clicked, this, [this] { emit tabClicked(1); });
}

void HomeTabSwitch::styleTitles(int index) {
  const bool first = index == 0;
  OrnUITool::setTitleAttribute(firstButton_, firstButton_->text(),
                               UIKey(first ? "TextColor#3" : "TextColor#1"), UIKey("Font#14"),
                               OrnTextAlignment::center);
  OrnUITool::setTitleAttribute(secondButton_, secondButton_->text(),
                               UIKey(first ? "TextColor#1" : "TextColor#3"), UIKey("Font#14"),
                               OrnTextAlignment::center);
}

void HomeTabSwitch::switchTo(int selected, int index, int durationMs, const PageSlide& slide) {
  if (index == selected) {
    if (index == 0 || index == 1) styleTitles(index);
    return;
  }
  // The new animation has no start value, so after a stop it begins from wherever the interrupted
  // slide left the marker.
  if (transitionAnimation_) transitionAnimation_->stop();
  auto* marker = new QPropertyAnimation(transitionView_, "geometry", this);
  marker->setDuration(durationMs);
  marker->setEndValue(QRect(kTabWidth * index, 0, kTabWidth, kTabHeight));
  marker->start(QAbstractAnimation::DeleteWhenStopped);
  transitionAnimation_ = marker;
  if (index == 1) doneView_->hide();
  QPointer<HomeTabSwitch> self(this);
  // Without a slide the marker still moves, but the titles keep their old colours.
  if (!slide) return;
  // The callback holds only a QPointer, so a switch deleted before the pages arrive is not
  // touched; any shown index other than 0 styles the second tab as chosen.
  slide(selected, index, [self](int now) {
    if (self) self->styleTitles(now == 0 ? 0 : 1);
  });
}
