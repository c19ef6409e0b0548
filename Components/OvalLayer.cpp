/*
 * Draws a dot whose outline is rebuilt from ovalRect() each time a running animation changes
 * value. expand() replaces any earlier grow animation, while each wobble() call adds a new
 * two-loop group to wobbles_, which its finished handler later removes and deletes. ovalRect()
 * takes the newest running wobble first, then the grow animation's current value, and otherwise
 * the point held in modelRect_.
 */
#include "Components/OvalLayer.h"

#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <cmath>

namespace {

QPainterPath ovalIn(const QRectF& rect) {
  QPainterPath path;
  path.addEllipse(rect);
  return path;
}

const QRectF kPoint(5, 5, 0, 0);
const QRectF kRound(0, 0, 8, 8);
// Consecutive pairs of these five rectangles form the wobble's four parts: round, flattened,
// shrunk, flattened, round again.
const QRectF kWobbleSteps[] = {kRound, QRectF(0, 1, 8, 7), QRectF(1, 0, 7, 6), QRectF(0, 1, 8, 7), kRound};

QVariantAnimation* rectAnimation(const QRectF& from, const QRectF& to, int milliseconds) {
  auto* animation = new QVariantAnimation;
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(milliseconds);
  return animation;
}

}  // namespace

OvalLayer::OvalLayer() : modelRect_(kPoint) {
  // The system's pink.
  setFillColor(QColor(255, 45, 85));
  setPath(ovalIn(modelRect_));
}

OvalLayer::~OvalLayer() {
  for (QSequentialAnimationGroup* group : wobbles_) {
    // The group is disconnected before it is stopped, so its finished handler cannot edit wobbles_
    // while this loop walks it or touch a half-destroyed layer.
    QObject::disconnect(group, nullptr, nullptr, nullptr);
    group->stop();
    delete group;
  }
  delete expand_;
}

void OvalLayer::expand() {
  // animationDuration is in seconds. The default 0.3 gives 300 ms per part, so a wobble lasts 4 ×
  // 300 × 2 loops = 2.4 s.
  const int step = int(std::lround(animationDuration * 1000));
  if (expand_) {
    expand_->stop();
    delete expand_;
  }
  // Only one grow animation exists at a time. Once it finishes, its current value stays at kRound,
  // so the grown size holds.
  expand_ = rectAnimation(kPoint, kRound, step);
  QObject::connect(expand_, &QVariantAnimation::valueChanged, [this] { showCurrent(); });
  expand_->start();
  // Paints the starting shape at once, before the first valueChanged arrives.
  showCurrent();
}

void OvalLayer::wobble() {
  const int step = int(std::lround(animationDuration * 1000));
  auto* group = new QSequentialAnimationGroup;
  for (int i = 0; i < 4; ++i) {
    QVariantAnimation* part = rectAnimation(kWobbleSteps[i], kWobbleSteps[i + 1], step);
    QObject::connect(part, &QVariantAnimation::valueChanged, [this] { showCurrent(); });
    group->addAnimation(part);
  }
  group->setLoopCount(2);
  // A finished wobble goes, and the held shape shows again.
  QObject::connect(group, &QAbstractAnimation::finished, group, [this, group] {
    wobbles_.removeOne(group);
    group->deleteLater();
    showCurrent();
  });
  wobbles_.append(group);
  group->start();
  showCurrent();
}

QRectF OvalLayer::ovalRect() const {
  // Newest first, so that when several wobbles overlap, the most recent one decides the shape.
  for (auto it = wobbles_.crbegin(); it != wobbles_.crend(); ++it) {
    if ((*it)->state() == QAbstractAnimation::Running) {
      auto* part = qobject_cast<QVariantAnimation*>((*it)->currentAnimation());
      if (part) return part->currentValue().toRectF();
    }
  }
  if (expand_) return expand_->currentValue().toRectF();
  return modelRect_;
}

void OvalLayer::showCurrent() {
  setPath(ovalIn(ovalRect()));
}
