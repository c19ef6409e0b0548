/*
 * Paints a linear gradient layer. Each setter stores its value and calls setNeedsDisplay, so the
 * next paint uses it. paintContents maps the unit-square end points into the bounds and builds
 * sorted, clamped stops.
 */
#include "OrnUITools/GradientLayer.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

void GradientLayer::setColors(const QList<QColor>& colors) {
  colors_ = colors;
  setNeedsDisplay();
}

void GradientLayer::setLocations(const std::optional<QList<double>>& locations) {
  locations_ = locations;
  setNeedsDisplay();
}

void GradientLayer::setStartPoint(const QPointF& point) {
  startPoint_ = point;
  setNeedsDisplay();
}

void GradientLayer::setEndPoint(const QPointF& point) {
  endPoint_ = point;
  setNeedsDisplay();
}

void GradientLayer::paintContents(QPainter& painter, const QRectF& bounds) const {
  // A stop-less QLinearGradient would paint black to white: nothing to paint is nothing painted.
  if (colors_.size() < 2) return;
  const auto toWidget = [&bounds](const QPointF& unit) {
    // Unit y is flipped. With bounds (0, 0, 100, 50), the default start (0.5, 0) maps to (50, 50)
    // and the end (0.5, 1) maps to (50, 0), so the gradient runs from bottom to top.
    return QPointF(bounds.x() + unit.x() * bounds.width(), bounds.y() + (1.0 - unit.y()) * bounds.height());
  };
  QLinearGradient gradient(toWidget(startPoint_), toWidget(endPoint_));
  // A locations list of any other length is ignored entirely, not truncated.
  const bool useLocations = locations_ && locations_->size() == colors_.size();
  QGradientStops stops;
  for (qsizetype i = 0; i < colors_.size(); ++i) {
    // Evenly spread when no locations are used: three colours sit at 0, 0.5 and 1.
    double at = useLocations ? (*locations_)[i] : double(i) / double(colors_.size() - 1);
    // NaN becomes 0 and out-of-range values are clamped, so locations -0.2 and 1.5 become 0 and 1.
    at = std::clamp(std::isnan(at) ? 0.0 : at, 0.0, 1.0);
    stops.append({at, paintableColor(colors_[i])});
  }
  // Qt wants ascending stops; equal locations keep their order.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });
  gradient.setStops(stops);
  painter.fillRect(bounds, gradient);
}
