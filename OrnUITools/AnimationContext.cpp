/*
 * Lets property animations join a group without naming it. runAnimationGroup() pushes an open
 * group with its duration and curve, runs changes, then pops the group, and each animate() call in
 * between joins the innermost open group. runningAnimations() maps each object and property pair
 * to its current animation. A newer animation of the same pair retires the old one first.
 */
#include "OrnUITools/AnimationContext.h"

#include <QHash>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <cmath>
#include <vector>

namespace {

struct OpenGroup {
  QParallelAnimationGroup* group;
  int milliseconds;
  QEasingCurve curve;
};

std::vector<OpenGroup>& openGroups() {
  // A stack, so an animate() call inside nested runAnimationGroup() calls takes the innermost
  // timing.
  static std::vector<OpenGroup> groups;
  return groups;
}

using PropertyKey = std::pair<const QObject*, QByteArray>;

QHash<PropertyKey, QPointer<QPropertyAnimation>>& runningAnimations() {
  static QHash<PropertyKey, QPointer<QPropertyAnimation>> running;
  return running;
}

void retire(QPropertyAnimation* animation) {
  if (!animation) return;
  // Taken out of its group first, so the group neither waits for it nor deletes it; then it is
  // stopped and deleted later.
  if (auto* group = qobject_cast<QAnimationGroup*>(animation->group())) {
    group->removeAnimation(animation);
  }
  animation->stop();
  animation->deleteLater();
}

}  // namespace

void AnimationContext::runAnimationGroup(double seconds, TimingFunctionName timing,
                                         const std::function<void()>& changes,
                                         const std::function<void()>& completion) {
  auto* group = new QParallelAnimationGroup;
  // Seconds are rounded to milliseconds, and negatives are clamped to 0: 0.3333 gives 333.
  openGroups().push_back({group, std::max(0, int(std::lround(seconds * 1000.0))), easingCurve(timing)});
  if (changes) changes();
  openGroups().pop_back();
  // When no animation joined, the group is deleted, and completion still runs on a later
  // event-loop turn, never before this call returns.
  if (group->animationCount() == 0) {
    delete group;
    if (completion) QTimer::singleShot(0, completion);
    return;
  }
  QObject::connect(group, &QAbstractAnimation::finished, group, [completion] {
    if (completion) completion();
  });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

QPropertyAnimation* AnimationContext::animate(QObject* target, const QByteArray& property,
                                              const QVariant& value) {
  if (!target) return nullptr;
  const PropertyKey key{target, property};
  retire(runningAnimations().value(key));

  auto* animation = new QPropertyAnimation(target, property);
  animation->setEndValue(value);
  runningAnimations().insert(key, animation);
  // The entry is erased only while it still points at this animation or has gone null, so a
  // replacement stored under the same key stays.
  QObject::connect(animation, &QObject::destroyed, [key, animation] {
    auto& running = runningAnimations();
    auto it = running.find(key);
    if (it != running.end() && (it->isNull() || it->data() == animation)) running.erase(it);
  });
  if (!openGroups().empty()) {
    const OpenGroup& open = openGroups().back();
    animation->setDuration(open.milliseconds);
    animation->setEasingCurve(open.curve);
    open.group->addAnimation(animation);
  } else {
    // Without an open group, the animation runs alone for 250 ms and deletes itself when it stops.
    animation->setDuration(250);
    animation->setEasingCurve(easingCurve(TimingFunctionName::systemDefault));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }
  return animation;
}
