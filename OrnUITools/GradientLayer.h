#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <optional>

#include "OrnUITools/Layer.h"

// A layer filled with a linear gradient between two points in its unit square (y-up: (0.5, 0) is the middle
// of the bottom edge). Colours and locations are kept as given; painting uses the locations only when there
// is one per colour, and spreads the colours evenly otherwise. Fewer than two colours paint nothing.
class GradientLayer : public Layer {
 public:
  QList<QColor> colors() const { return colors_; }
  void setColors(const QList<QColor>& colors);
  std::optional<QList<double>> locations() const { return locations_; }
  void setLocations(const std::optional<QList<double>>& locations);
  QPointF startPoint() const { return startPoint_; }
  void setStartPoint(const QPointF& point);
  QPointF endPoint() const { return endPoint_; }
  void setEndPoint(const QPointF& point);

 protected:
  void paintContents(QPainter& painter, const QRectF& bounds) const override;

 private:
  QList<QColor> colors_;
  std::optional<QList<double>> locations_;
  QPointF startPoint_ = QPointF(0.5, 0.0);
  QPointF endPoint_ = QPointF(0.5, 1.0);
};
