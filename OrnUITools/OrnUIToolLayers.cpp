// View styling of OrnUITool.
#include <QGraphicsDropShadowEffect>
#include <QWidget>
#include <cmath>

#include "OrnUITools/LayerHost.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/ShapeLayer.h"
#include "OrnUITools/UIInfo.h"

namespace {

// The system's orange, which marks a per-corner shape that no background was set on yet.
const QColor kSystemOrange = QColor::fromRgbF(1.0f, 0.584f, 0.0f, 1.0f);

// An arc in y-up coordinates, counter-clockwise from start to end degrees, joined to the path by a line.
void appendArc(QPainterPath& path, const QPointF& center, double radius, double startDegrees,
               double endDegrees) {
  // Keeps the sweep in 0 to 360 so the arc always turns counter-clockwise: from 350 to 10 degrees
  // the difference is -340, which becomes a 20-degree sweep.
  double sweep = endDegrees - startDegrees;
  while (sweep < 0) sweep += 360;
  const double startRadians = startDegrees * M_PI / 180.0;
  const QPointF start(center.x() + radius * std::cos(startRadians),
                      center.y() + radius * std::sin(startRadians));
  // The first arc opens the subpath. Later arcs are joined by a line from wherever the path
  // stands, so the whole outline stays one closed shape.
  if (path.elementCount() == 0) {
    path.moveTo(start);
  } else {
    path.lineTo(start);
  }
  // With a zero radius the start point is the corner itself, so the corner stays square and no arc
  // is drawn.
  if (radius <= 0) return;
  // Qt's arcs turn the other way in these y-up numbers: mirror the angles.
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  path.arcTo(box, -startDegrees, -sweep);
}

}  // namespace

void OrnUITool::setBackground(QWidget* view, const QColor& color, double radius) {
  if (!view) return;
  // A shape layer left by setCornerRadius only gets its fill changed, which keeps the per-corner
  // outline. The radius argument goes unused in that case.
  const std::shared_ptr<Layer> current = LayerHost::layer(view);
  if (current && current->isShapeLayer()) {
    static_cast<ShapeLayer*>(current.get())->setFillColor(color);
    return;
  }
  const std::shared_ptr<Layer> shown = LayerHost::ensureLayer(view);
  shown->setCornerRadius(radius);
  shown->setBackgroundColor(color);
  shown->setMasksToBounds(true);
}

void OrnUITool::setBackground(QWidget* view, const UIKey& color, double radius) {
  // The key is resolved to a color at full alpha, then handled as above.
  setBackground(view, UIInfo::defaultInfo().nsColor(color, 1.0), radius);
}

void OrnUITool::setRadius(QWidget* view, double radius) {
  const std::shared_ptr<Layer> shown = LayerHost::ensureLayer(view);
  // Without a layer from ensureLayer the view is left unchanged.
  if (!shown) return;
  shown->setCornerRadius(radius);
  shown->setMasksToBounds(true);
}

void OrnUITool::setCornerRadius(QWidget* view, double topLeft, double topRight, double bottomRight,
                                double bottomLeft) {
  if (!view) return;
  // The frame and the outline use the size at this call, so a later resize is not followed.
  const double w = view->width();
  const double h = view->height();
  auto shape = std::make_shared<ShapeLayer>();
  shape->setFrame(QRectF(0, 0, w, h));
  // Counter-clockwise from the bottom-left corner, y-up.
  QPainterPath outline;
  // With w=100, h=50 and every radius 10, this arc runs from (0,10) to (10,0). The line then runs
  // to (90,0), and the next arc from there to (100,10).
  appendArc(outline, QPointF(bottomLeft, bottomLeft), bottomLeft, 180, 270);
  outline.lineTo(w - bottomRight, 0);
  appendArc(outline, QPointF(w - bottomRight, bottomRight), bottomRight, 270, 360);
  outline.lineTo(w, h - topRight);
  appendArc(outline, QPointF(w - topRight, h - topRight), topRight, 0, 90);
  outline.lineTo(topLeft, h);
  appendArc(outline, QPointF(topLeft, h - topLeft), topLeft, 90, 180);
  outline.lineTo(0, bottomLeft);
  outline.closeSubpath();
  shape->setPath(outline);
  // The orange stays until setBackground is called, which finds this shape layer and sets its
  // fill.
  shape->setFillColor(kSystemOrange);
  LayerHost::ensureLayer(view);
  LayerHost::setLayer(view, shape);
  shape->setMasksToBounds(false);
}

void OrnUITool::setBorder(QWidget* view, double boderWidth, const QColor& borderColor, double radius) {
  const std::shared_ptr<Layer> shown = LayerHost::ensureLayer(view);
  if (!shown) return;
  shown->setBorderWidth(boderWidth);
  shown->setBorderColor(borderColor);
  shown->setCornerRadius(radius);
  // A zero radius leaves masking as it was, so a clip set earlier by setRadius stays.
  if (radius != 0) shown->setMasksToBounds(true);
}

void OrnUITool::addShadow(QWidget* view, const QColor& shadowColor, double shadowBlur,
                          const QSizeF& shadowOffset) {
  if (!view) return;
  auto* shadow = new QGraphicsDropShadowEffect;
  shadow->setObjectName(QStringLiteral("_ornViewShadow"));
  shadow->setColor(shadowColor);
  shadow->setBlurRadius(shadowBlur);
  // The offset's height counts upward: (2,3) moves the shadow 2 right and 3 up in the widget's
  // y-down space.
  shadow->setOffset(shadowOffset.width(), -shadowOffset.height());
  // Qt deletes any effect the view had before and takes ownership of this one.
  view->setGraphicsEffect(shadow);
}

std::shared_ptr<GradientLayer> OrnUITool::getGradientLayer(const QRectF& frame, const QList<QColor>& colors,
                                                           const std::optional<QList<double>>& locations,
                                                           const QPointF& startPoint,
                                                           const QPointF& endPoint) {
  // A new layer is returned on every call and is attached to no view.
  auto gradient = std::make_shared<GradientLayer>();
  gradient->setFrame(frame);
  gradient->setColors(colors);
  gradient->setLocations(locations);
  gradient->setStartPoint(startPoint);
  gradient->setEndPoint(endPoint);
  return gradient;
}
