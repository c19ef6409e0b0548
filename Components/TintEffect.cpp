/*
 * Recolours the source pixmap with SourceIn, which keeps each pixel's alpha and replaces its
 * colour, then draws it back unscaled.
 */
#include "Components/TintEffect.h"

#include <QPainter>

TintEffect::TintEffect(const QColor& color, QObject* parent) : QGraphicsEffect(parent) {
  setColor(color);
}

void TintEffect::setColor(const QColor& color) {
  QColor opaque = color.toRgb();
  opaque.setAlphaF(1.0f);
  color_ = opaque;
  update();
}

void TintEffect::draw(QPainter* painter) {
  QPoint offset;
  QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
  if (pixmap.isNull()) return;
  {
    QPainter tinting(&pixmap);
    tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tinting.fillRect(pixmap.rect(), color_);
  }
  painter->save();
  // The pixmap is in device coordinates, so it is drawn at offset with no world transform.
  painter->setWorldTransform(QTransform());
  painter->drawPixmap(offset, pixmap);
  painter->restore();
}
