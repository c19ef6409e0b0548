/*
 * Keeps all of Qt's scroll-bar behaviour and replaces only its painting with a rounded grey knob.
 * The style is asked where the slider sits, so dragging and clicking still match what is drawn.
 */
#include "Components/LScroller.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace {
constexpr int kThickness = 8;
}

LScroller::LScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // The scroller is not opaque, so whatever lies under the undrawn track shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize LScroller::sizeHint() const {
  const QSize base = QScrollBar::sizeHint();
  return orientation() == Qt::Vertical ? QSize(kThickness, base.height()) : QSize(base.width(), kThickness);
}

QRect LScroller::knobRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void LScroller::paintEvent(QPaintEvent*) {
  const QRect knob = knobRect();
  // Nothing is drawn when the range is empty, that is, when all of the content fits.
  if (knob.isEmpty() || maximum() <= minimum()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A knob that reads on light and dark lists alike.
  const QRectF shape = QRectF(knob).adjusted(1.5, 1, -1.5, -1);
  // An 8-wide, 40-tall knob gives a 5 by 38 shape and a radius of 2.5, so both ends are fully
  // round.
  const double radius = std::min(shape.width(), shape.height()) / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(160, 160, 160, 200));
  painter.drawRoundedRect(shape, radius, radius);
}
