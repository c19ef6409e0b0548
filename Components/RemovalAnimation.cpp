/*
 * Builds the row's exit as a parallel group of a position slide and an opacity fade, all owned by
 * the row. restore() undoes the visual part.
 */
#include "Components/RemovalAnimation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

namespace RemovalAnimation {

void run(QWidget* row, const std::function<void()>& completion) {
  auto* effect = new QGraphicsOpacityEffect(row);
  effect->setOpacity(1.0);
  row->setGraphicsEffect(effect);
  // Group, slide and effect are children of row, so deleting the row ends them. The group deletes
  // itself once it stops, finished included.
  auto* group = new QParallelAnimationGroup(row);
  auto* move = new QPropertyAnimation(row, "pos", group);
  move->setDuration(kDurationMs);
  move->setEasingCurve(QEasingCurve::InOutQuad);
  move->setStartValue(row->pos());
  move->setEndValue(QPoint(row->x() + row->width(), row->y()));
  auto* fade = new QPropertyAnimation(effect, "opacity", group);
  fade->setDuration(kDurationMs);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(1.0);
  fade->setEndValue(0.2);
  // With row as the context object, completion runs only while the row still exists.
  QObject::connect(group, &QParallelAnimationGroup::finished, row, [completion] {
    if (completion) completion();
  });
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void restore(QWidget* row) {
  if (!row) return;
  row->setGraphicsEffect(nullptr);
  // Relaying the parent's layout puts the row back where the slide moved it from.
  if (QWidget* list = row->parentWidget(); list && list->layout()) {
    list->layout()->invalidate();
    list->layout()->activate();
  }
}

}  // namespace RemovalAnimation
