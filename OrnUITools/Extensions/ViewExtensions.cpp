/*
 * Free functions that pass widget styling on to LayerHost and OrnUITool. Only addShadow does its
 * own work: it makes the widget layer-backed, turns off clipping, and shapes the shadow to a
 * rounded outline built from the widget's rect and the layer's corner radius at call time.
 */
#include "OrnUITools/Extensions/ViewExtensions.h"

#include <QWidget>

#include "OrnUITools/AnimationContext.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/OrnUITool.h"

std::shared_ptr<Layer> layer(const QWidget* view) {
  return LayerHost::layer(view);
}

std::shared_ptr<Layer> setWantsLayer(QWidget* view) {
  return LayerHost::ensureLayer(view);
}

void setBackground(QWidget* view, const QColor& color, double cornerRadius) {
  OrnUITool::setBackground(view, color, cornerRadius);
}

void setCornerRadius(QWidget* view, double radius) {
  OrnUITool::setRadius(view, radius);
}

void setCornerRadius(QWidget* view, double topLeftRadius, double topRightRadius, double bottomRightRadius,
                     double bottomLeftRadius) {
  OrnUITool::setCornerRadius(view, topLeftRadius, topRightRadius, bottomRightRadius, bottomLeftRadius);
}

void setBorder(QWidget* view, double borderWidth, const QColor& borderColor, double radius) {
  OrnUITool::setBorder(view, borderWidth, borderColor, radius);
}

void addShadow(QWidget* view, const QColor& color, double blurRadius, const QSizeF& offset) {
  const std::shared_ptr<Layer> shown = LayerHost::ensureLayer(view);
  // Without a layer, the widget is left without a shadow.
  if (!shown) return;
  shown->setMasksToBounds(false);
  // The radius is read from the layer, so set the corner radius before adding the shadow if the
  // outline should match it.
  const double radius = shown->cornerRadius();
  shown->setShadowPath(Layer::roundedOutline(QRectF(view->rect()), radius));
  shown->setShadowColor(color);
  shown->setShadowOffset(offset);
  shown->setShadowRadius(blurRadius);
  // The opacity is taken from the colour's alpha: a colour at alpha 0.3 gives a shadow opacity of
  // 0.3.
  shown->setShadowOpacity(color.alphaF());
}

void animation(QWidget*, double seconds, TimingFunctionName timingFunction,
               const std::function<void()>& animations, const std::function<void()>& completion) {
  AnimationContext::runAnimationGroup(seconds, timingFunction, animations, completion);
}
