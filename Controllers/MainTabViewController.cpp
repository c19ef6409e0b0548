#include "Controllers/MainTabViewController.h"

#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>

#include "Components/HomeTabSwitch.h"
#include "Platform/Dispatch.h"

namespace {

// Where the incoming page starts, as a fraction of the container's size; the outgoing page leaves the
// opposite way. slideForward and slideBackward contain the bits of slideLeft and slideRight, so they are
// tested first.
QPoint entryOffset(MainTabViewController::TransitionOptions options, const QSize& size) {
  using Option = MainTabViewController::TransitionOption;
  const auto has = [&](Option option) { return (options & option) == option; };
  if (has(Option::slideForward)) return {size.width(), 0};
  if (has(Option::slideBackward)) return {-size.width(), 0};
  if (has(Option::slideLeft)) return {size.width(), 0};
  if (has(Option::slideRight)) return {-size.width(), 0};
  if (has(Option::slideUp)) return {0, size.height()};
  if (has(Option::slideDown)) return {0, -size.height()};
  return {};
}

}  // namespace

MainTabViewController::MainTabViewController(QWidget* parent) : QStackedWidget(parent) {}

bool MainTabViewController::isTransitioning() const {
  return animation_ != nullptr;
}

void MainTabViewController::transition(int from, int to, TransitionOptions options,
                                       std::function<void(int)> completion) {
  // A second request while pages move ends the first movement where it was going.
  if (animation_) {
    animation_->stop();
    finishTransition();
  }
  QWidget* source = widget(from);
  QWidget* target = widget(to);
  if (!source || !target) return;
  // Only the page on show is in the window; asking to leave any other is a stale request.
  if (source != currentWidget()) return;

  target_ = to;
  completion_ = std::move(completion);
  const QPoint offset = entryOffset(options, size());
  auto* group = new QParallelAnimationGroup(this);
  if (source != target && !offset.isNull()) {
    target->setGeometry(QRect(QPoint(0, 0) + offset, size()));
    target->show();
    target->raise();
    auto* leave = new QPropertyAnimation(source, "pos", group);
    leave->setDuration(kDurationMs);
    leave->setStartValue(QPoint(0, 0));
    leave->setEndValue(QPoint(0, 0) - offset);
    leave->setEasingCurve(QEasingCurve::InOutQuad);
    auto* enter = new QPropertyAnimation(target, "pos", group);
    enter->setDuration(kDurationMs);
    enter->setStartValue(offset);
    enter->setEndValue(QPoint(0, 0));
    enter->setEasingCurve(QEasingCurve::InOutQuad);
  } else {
    // Nothing moves, but the switch still happens from the event loop, as after a movement: a group of
    // length 0 would end inside start().
    new QPauseAnimation(1, group);
  }
  animation_ = group;
  connect(group, &QAbstractAnimation::finished, this, [this, group] {
    if (animation_ == group) finishTransition();
  });
  group->start();
}

void MainTabViewController::finishTransition() {
  QParallelAnimationGroup* group = animation_;
  animation_ = nullptr;
  if (group) group->deleteLater();
  const int to = target_;
  target_ = -1;
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (to < 0) return;

  for (int i = 0; i < count(); ++i) widget(i)->move(0, 0);
  setCurrentIndex(to);
  if (completion) {
    QPointer<MainTabViewController> self(this);
    Dispatch::main().async([self, completion, to] {
      if (self) completion(to);
    });
  }
}

void MainTabViewController::driveSwitch(HomeTabSwitch* tabSwitch, int index) {
  if (!tabSwitch) return;
  tabSwitch->switchTo(
      currentIndex(), index, kDurationMs, [this](int from, int to, std::function<void(int)> arrived) {
        transition(from, to, to == 0 ? TransitionOption::slideBackward : TransitionOption::slideForward,
                   std::move(arrived));
      });
}
