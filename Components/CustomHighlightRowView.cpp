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
  QPainter painter(this);
  // Source replaces the pixels: a transparent fill in the default mode would change nothing.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), selected_ ? paintableColor(tableSelectColor_) : QColor(Qt::transparent));
}
