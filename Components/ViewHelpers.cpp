#include "Components/ViewHelpers.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

#include "Components/TintEffect.h"

void tint(QWidget* view, const QColor& color) {
  if (!view) return;
  auto* current = qobject_cast<TintEffect*>(view->graphicsEffect());
  if (!color.isValid()) {
    if (current) view->setGraphicsEffect(nullptr);
    return;
  }
  if (current) {
    current->setColor(color);
  } else {
    view->setGraphicsEffect(new TintEffect(color));
  }
}

namespace {

QList<QWidget*> directChildren(const QWidget* view) {
  return view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void describe(const QWidget* view, int depth) {
  const QRect g = view->geometry();
  std::printf("%*s%s \"%s\" (%d, %d, %d, %d)%s\n", depth * 2, "", view->metaObject()->className(),
              qPrintable(view->objectName()), g.x(), g.y(), g.width(), g.height(),
              view->isVisibleTo(view->parentWidget() ? view->parentWidget() : view) ? "" : " hidden");
  for (const QWidget* child : directChildren(view)) describe(child, depth + 1);
}

void trace(const QWidget* view, int depth) {
  const QSize hint = view->sizeHint();
  const QSize minimum = view->minimumSize();
  const QSize maximum = view->maximumSize();
  std::printf("%*s%s \"%s\" size (%d, %d) hint (%d, %d) min (%d, %d) max (%d, %d) layout %s\n", depth * 2, "",
              view->metaObject()->className(), qPrintable(view->objectName()), view->width(), view->height(),
              hint.width(), hint.height(), minimum.width(), minimum.height(), maximum.width(),
              maximum.height(), view->layout() ? view->layout()->metaObject()->className() : "none");
  for (const QWidget* child : directChildren(view)) trace(child, depth + 1);
}

}  // namespace

void removeAllSubviews(QWidget* view) {
  if (!view) return;
  for (QWidget* child : directChildren(view)) {
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
}

void addSubviews(QWidget* view, const QList<QWidget*>& subviews) {
  if (!view) return;
  for (QWidget* child : subviews) {
    if (!child) continue;
    child->setParent(view);
    child->show();
  }
}

QList<QWidget*> allSubviews(const QWidget* view) {
  if (!view) return {};
  const QList<QWidget*> children = directChildren(view);
  QList<QWidget*> all = children;
  for (const QWidget* child : children) all += allSubviews(child);
  return all;
}

void printSubtreeDescription(const QWidget* view) {
  if (!view) return;
  describe(view, 0);
  std::fflush(stdout);
}

QSizeF convertSizeToBacking(const QWidget* view, const QSizeF& size) {
  const qreal ratio = view ? view->devicePixelRatioF() : 1.0;
  return size * ratio;
}

QSizeF convertSizeFromBacking(const QWidget* view, const QSizeF& size) {
  const qreal ratio = view ? view->devicePixelRatioF() : 1.0;
  return ratio > 0 ? size / ratio : size;
}

void printAutolayoutTrace(const QWidget* view) {
  if (!view) return;
  trace(view, 0);
  std::fflush(stdout);
}

QPushButton* makeFlatButton(QWidget* parent, const QString& extraRules) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; %1}").arg(extraRules));
  return button;
}

QLabel* makePlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}
