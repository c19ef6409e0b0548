#include "Components/CustomHighlightRowView.h"

#include <QPaintEvent>
#include <QPainter>

#include "OrnUITools/Layer.h"

CustomHighlightRowView::CustomHighlightRowView(QWidget* parent) : QWidget(parent) {}

void CustomHighlightRowView::setTableSelectColor(const QColor& color) {
  tableSelectColor_ = color;
  update();
}

void CustomHighlightRowView::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void CustomHighlightRowView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // An unselected row adds nothing, so the list shows through it. Clearing its pixels instead would punch
  // through the list's background into the window, which shows black in an opaque window.
  if (!selected_ || !tableSelectColor_.isValid()) return;
  QPainter painter(this);
  painter.fillRect(event->rect(), paintableColor(tableSelectColor_));
}
