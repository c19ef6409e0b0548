/*
 * Widget helpers for the screens. tint() reuses an existing TintEffect rather than making another,
 * the subview functions walk direct children, and the factories preset flat buttons and plain
 * labels.
 */
#include "Components/ViewHelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Components/TintEffect.h"

void tint(QWidget* view, const QColor& color) {
  if (!view) return;
  auto* current = qobject_cast<TintEffect*>(view->graphicsEffect());
  if (!color.isValid()) {
    // An invalid colour removes only a TintEffect. A valid one, by contrast, replaces any other
    // effect on the view.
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

}  // namespace

void removeAllSubviews(QWidget* view) {
  if (!view) return;
  for (QWidget* child : directChildren(view)) {
    // Unparenting takes the child out of view's children at once, though deletion waits for the
    // event loop.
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
  // All direct children come before any deeper widget. For children A and B with A1 under A, the
  // result is A, B, A1.
  for (const QWidget* child : children) all += allSubviews(child);
  return all;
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
