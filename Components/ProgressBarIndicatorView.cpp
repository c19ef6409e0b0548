/*
 * Paints one rounded bar in the stored colour. It takes no mouse input, and setColor repaints at
 * once.
 */
#include "Components/ProgressBarIndicatorView.h"

#include <QPainter>

#include "OrnUITools/Layer.h"

ProgressBarIndicatorView::ProgressBarIndicatorView(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressBarIndicatorView::setColor(const QColor& color) {
  color_ = color;
  update();
}

void ProgressBarIndicatorView::paintEvent(QPaintEvent*) {
  // An empty rect paints nothing. At height 12 the corner radius is 4.
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(Layer::roundedOutline(bounds, bounds.height() / 3), paintableColor(color_));
}
