/*
 * Holds an outline that is filled and, optionally, stroked. Each setter stores its value and asks
 * for a repaint. The key-path accessors expose the two colours and the line width by name, so code
 * going through value/setValue reaches the same fields, and any other key falls back to Layer.
 * Painting maps the path into widget coordinates, then draws the fill and then the stroke. Each
 * uses the value shownColor/shownDouble give for its key, with the stored field passed along.
 */
#include "OrnUITools/ShapeLayer.h"

#include <QPainter>
#include <QTransform>

void ShapeLayer::setPath(const QPainterPath& path) {
  path_ = path;
  setNeedsDisplay();
}

void ShapeLayer::setFillColor(const QColor& color) {
  fillColor_ = color;
  setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(const QColor& color) {
  strokeColor_ = color;
  setNeedsDisplay();
}

void ShapeLayer::setLineWidth(double width) {
  lineWidth_ = width;
  setNeedsDisplay();
}

QVariant ShapeLayer::value(const QString& keyPath) const {
  if (keyPath == QLatin1String("fillColor")) return fillColor_;
  if (keyPath == QLatin1String("strokeColor")) return strokeColor_;
  if (keyPath == QLatin1String("lineWidth")) return lineWidth_;
  return Layer::value(keyPath);
}

bool ShapeLayer::setValue(const QString& keyPath, const QVariant& value) {
  // A colour is taken only when the variant already holds a QColor; a colour name given as a
  // string falls through to Layer::setValue.
  if (value.typeId() == QMetaType::QColor) {
    if (keyPath == QLatin1String("fillColor")) return setFillColor(value.value<QColor>()), true;
    if (keyPath == QLatin1String("strokeColor")) return setStrokeColor(value.value<QColor>()), true;
  }
  // Strings are refused even though they convert to double, so "2" is not taken as a width.
  if (keyPath == QLatin1String("lineWidth") && value.canConvert<double>() &&
      value.typeId() != QMetaType::QString) {
    setLineWidth(value.toDouble());
    return true;
  }
  return Layer::setValue(keyPath, value);
}

void ShapeLayer::paintContents(QPainter& painter, const QRectF& bounds) const {
  // An empty path draws nothing, neither fill nor stroke.
  if (path_.isEmpty()) return;
  // y-up layer coordinates to the widget's y-down ones.
  const QTransform flip =
      QTransform(1, 0, 0, -1, 0, bounds.height()) * QTransform::fromTranslate(bounds.x(), bounds.y());
  // y becomes height − y, then the bounds origin is added: in bounds (10, 20, 100, 50) the path
  // point (0, 0) lands at (10, 70), the bottom-left corner.
  const QPainterPath shown = flip.map(path_);
  const QColor fill = shownColor(QStringLiteral("fillColor"), fillColor_);
  if (fill.isValid()) {
    painter.fillPath(shown, paintableColor(fill));
  }
  const QColor stroke = shownColor(QStringLiteral("strokeColor"), strokeColor_);
  const double width = shownDouble(QStringLiteral("lineWidth"), lineWidth_);
  // A stroke needs both a valid colour and a positive width; strokeColor_ starts invalid, so a new
  // layer only fills.
  if (stroke.isValid() && width > 0) {
    painter.strokePath(shown, QPen(paintableColor(stroke), width));
  }
}
