/*
 * LayerHost is a child QObject of a widget, created only by ensureLayer() or setLayer() when of()
 * finds none under its object name. As the widget's event filter, it paints the layer before the
 * widget paints itself and keeps the layer's frame at the widget's size. It also recomputes the
 * rounded mask when child widgets come or go. layerChanged() is reached through
 * Layer::setNeedsDisplay(); it reapplies the graphics effect and mask and schedules a repaint.
 */
#include "OrnUITools/LayerHost.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRegion>
#include <cmath>

namespace {

// kHostName lets of() find the host again. kEffectName marks the effects made here, and its prefix
// is what isOurEffect() tests.
constexpr char kHostName[] = "_ornLayerHost";
constexpr char kEffectName[] = "_ornLayerEffect";

bool isOurEffect(const QGraphicsEffect* effect) {
  return effect && effect->objectName().startsWith(QLatin1String("_orn"));
}

}  // namespace

// As the widget's child, the host is deleted with it. The filter is installed at once but does
// nothing until a layer is attached.
LayerHost::LayerHost(QWidget* widget) : QObject(widget), widget_(widget) {
  setObjectName(QLatin1String(kHostName));
  widget->installEventFilter(this);
}

LayerHost* LayerHost::of(const QWidget* widget) {
  if (!widget) return nullptr;
  // Only direct children are searched, so a child widget's host is never taken for this widget's.
  return widget->findChild<LayerHost*>(QLatin1String(kHostName), Qt::FindDirectChildrenOnly);
}

std::shared_ptr<Layer> LayerHost::layer(const QWidget* widget) {
  LayerHost* host = of(widget);
  return host ? host->layer_ : nullptr;
}

std::shared_ptr<Layer> LayerHost::ensureLayer(QWidget* widget) {
  if (!widget) return nullptr;
  LayerHost* host = of(widget);
  if (!host) host = new LayerHost(widget);
  if (!host->layer_) host->attach(std::make_shared<Layer>());
  return host->layer_;
}

void LayerHost::setLayer(QWidget* widget, const std::shared_ptr<Layer>& layer) {
  if (!widget || !layer) return;
  LayerHost* host = of(widget);
  if (!host) host = new LayerHost(widget);
  host->attach(layer);
}

void LayerHost::attach(const std::shared_ptr<Layer>& layer) {
  // The previous layer's host_ is cleared, so its later setters no longer repaint this widget.
  if (layer_ == layer) return;
  if (layer_) layer_->host_ = nullptr;
  // The layer is detached from any superlayer, because setNeedsDisplay() climbs to the top root
  // and would otherwise never reach this host.
  layer->removeFromSuperlayer();
  layer_ = layer;
  layer_->host_ = this;
  layer_->frame_ = QRectF(QPointF(0, 0), widget_->size());
  layerChanged();
}

void LayerHost::layerChanged() {
  // A call arriving while an update is running returns at once, so requests made during the update
  // do not restart it.
  if (inUpdate_) return;
  inUpdate_ = true;
  updateEffects();
  updateMask();
  widget_->update();
  inUpdate_ = false;
}

void LayerHost::updateEffects() {
  QGraphicsEffect* current = widget_->graphicsEffect();
  // A widget holds one graphics effect, so an effect installed elsewhere blocks shadow and opacity
  // entirely.
  if (current && !isOurEffect(current)) {
    return;  // someone else's effect stays
  }
  const QColor shadowColor = layer_->shadowColor();
  const double shadowOpacity =
      std::clamp(layer_->shownDouble(QStringLiteral("shadowOpacity"), layer_->shadowOpacity()), 0.0, 1.0);
  const double opacity =
      std::clamp(layer_->shownDouble(QStringLiteral("opacity"), layer_->opacity()), 0.0, 1.0);
  // The shadow takes precedence: with shadow opacity 0.3 and opacity 0.5, the drop shadow is
  // installed and no fade is applied.
  if (shadowOpacity > 0 && shadowColor.isValid() && shadowColor.alphaF() > 0) {
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(current);
    // An effect of ours is reused only if it is the right kind. Otherwise a new one is installed,
    // and Qt deletes the effect it replaces.
    if (!shadow || current->objectName() != QLatin1String(kEffectName)) {
      shadow = new QGraphicsDropShadowEffect;
      shadow->setObjectName(QLatin1String(kEffectName));
      widget_->setGraphicsEffect(shadow);
    }
    QColor color = paintableColor(shadowColor);
    // The colour's own alpha is multiplied by the shadow opacity: 0.8 × 0.5 gives 0.4.
    color.setAlphaF(float(color.alphaF() * shadowOpacity));
    shadow->setColor(color);
    // The layer's radius is a spread; Qt's blur radius is the whole width of the blur.
    shadow->setBlurRadius(
        2 * std::max(0.0, layer_->shownDouble(QStringLiteral("shadowRadius"), layer_->shadowRadius())));
    // The y-up offset is flipped, so the default (0,-3) becomes a Qt offset of (0,3), 3 pixels
    // down.
    shadow->setOffset(layer_->shadowOffset().width(), -layer_->shadowOffset().height());
    return;
  }
  if (opacity < 1.0) {
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(current);
    if (!fade || current->objectName() != QLatin1String(kEffectName)) {
      fade = new QGraphicsOpacityEffect;
      fade->setObjectName(QLatin1String(kEffectName));
      widget_->setGraphicsEffect(fade);
    }
    fade->setOpacity(opacity);
    return;
  }
  // When neither effect is needed, only an effect made here is removed.
  if (current && current->objectName() == QLatin1String(kEffectName)) {
    widget_->setGraphicsEffect(nullptr);
  }
}

void LayerHost::updateMask() {
  // A mask is used only when there are child widgets, because render() already clips the layer's
  // own painting.
  bool hasChildWidgets = false;
  for (QObject* child : widget_->children()) {
    if (child->isWidgetType()) {
      hasChildWidgets = true;
      break;
    }
  }
  const double radius = layer_->cornerRadius();
  // This uses the model corner radius, not an animated one.
  if (layer_->masksToBounds() && radius > 0 && hasChildWidgets) {
    const QPainterPath outline = Layer::roundedOutline(QRectF(widget_->rect()), radius);
    // The outline is flattened to an integer polygon, so the mask's curve is stepped.
    widget_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    maskSet_ = true;
  } else if (maskSet_) {
    widget_->clearMask();
    maskSet_ = false;
  }
}

bool LayerHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_ || !layer_) {
    return QObject::eventFilter(watched, event);
  }
  switch (event->type()) {
    // The filter runs before the widget's paintEvent, so the layer lies beneath the widget's own
    // painting; the painter ends with this block.
    case QEvent::Paint: {
      QPainter painter(widget_);
      painter.setRenderHint(QPainter::Antialiasing);
      layer_->render(painter, QRectF(widget_->rect()), true);
      break;
    }
    case QEvent::Resize:
      // The frame follows the widget's size, so the sublayers' y-up frames stay measured from its
      // bottom edge.
      layer_->frame_ = QRectF(QPointF(0, 0), widget_->size());
      updateMask();
      break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
      if (static_cast<QChildEvent*>(event)->child()->isWidgetType()) updateMask();
      break;
    default:
      break;
  }
  // Events are never consumed, so the widget still paints and resizes normally.
  return QObject::eventFilter(watched, event);
}
