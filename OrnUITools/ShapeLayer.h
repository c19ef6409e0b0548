#pragma once

#include <QColor>
#include <QPainterPath>

#include "OrnUITools/Layer.h"

// A layer that fills an outline. Its path lies in the layer's own y-up coordinates, so outlines built for
// the original's bottom-left origin draw the right way up.
class ShapeLayer : public Layer {
 public:
  bool isShapeLayer() const override { return true; }

  QPainterPath path() const { return path_; }
  void setPath(const QPainterPath& path);
  // Opaque black at first; invalid means no fill.
  QColor fillColor() const { return fillColor_; }
  void setFillColor(const QColor& color);
  // Invalid (none) at first.
  QColor strokeColor() const { return strokeColor_; }
  void setStrokeColor(const QColor& color);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width);

  QVariant value(const QString& keyPath) const override;
  bool setValue(const QString& keyPath, const QVariant& value) override;

 protected:
  void paintContents(QPainter& painter, const QRectF& bounds) const override;

 private:
  QPainterPath path_;
  QColor fillColor_ = QColor(0, 0, 0);
  QColor strokeColor_;
  double lineWidth_ = 1;
};
