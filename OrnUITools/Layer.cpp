/*
 * Holds a widget's style values and paints them. Each setter stores a value and asks the root
 * layer's host to repaint, and the key-path accessors map names to fields. Animations are
 * QVariantAnimation objects filed under a key. While one exists for a key path, its current value
 * is painted in place of the model value, and the model value is never written. render() paints
 * the background, then contents and sublayers, then the border. It turns each sublayer's y-up
 * frame into a Qt rectangle inside its parent's bounds.
 */
#include "OrnUITools/Layer.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "OrnUITools/LayerHost.h"

// One animation in flight: keyPath names the value it overrides, and the unique_ptr makes the
// QVariantAnimation live exactly as long as this entry.
struct Layer::Running {
  QString keyPath;
  std::unique_ptr<QVariantAnimation> animation;
};

namespace {

// QVariantAnimation interpolates only between values of one type; numbers all become doubles.
QVariant animatable(const QVariant& v) {
  // For example, from Int 0 to Double 0.5 becomes 0.0 to 0.5, and Bool true becomes 1.0; colours
  // and other types pass through unchanged.
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Bool:
      return QVariant(v.toDouble());
    default:
      return v;
  }
}

}  // namespace

// Invalid colours come back as they are, so callers still see "none". NaN becomes 0 and each
// component is clamped, so an extended red of 1.2 paints as 1.0 and -0.1 as 0.
QColor paintableColor(const QColor& color) {
  if (!color.isValid()) return color;
  const auto clamp = [](float c) { return std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f); };
  return QColor::fromRgbF(clamp(color.redF()), clamp(color.greenF()), clamp(color.blueF()),
                          clamp(color.alphaF()));
}

Layer::Layer() = default;

// Each animation is stopped before the members are destroyed, because their valueChanged
// connections call back into this layer.
Layer::~Layer() {
  for (auto& [key, running] : animations_) {
    running->animation->stop();
  }
}

// All setters follow one pattern: store the value unchecked, then setNeedsDisplay(). Clamping and
// validity checks happen only at paint time.
void Layer::setFrame(const QRectF& frame) {
  frame_ = frame;
  setNeedsDisplay();
}

void Layer::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  setNeedsDisplay();
}

void Layer::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  setNeedsDisplay();
}

void Layer::setMasksToBounds(bool masks) {
  masksToBounds_ = masks;
  setNeedsDisplay();
}

void Layer::setBorderWidth(double width) {
  borderWidth_ = width;
  setNeedsDisplay();
}

void Layer::setBorderColor(const QColor& color) {
  borderColor_ = color;
  setNeedsDisplay();
}

void Layer::setOpacity(double opacity) {
  opacity_ = opacity;
  setNeedsDisplay();
}

void Layer::setShadowColor(const QColor& color) {
  shadowColor_ = color;
  setNeedsDisplay();
}

void Layer::setShadowOpacity(double opacity) {
  shadowOpacity_ = opacity;
  setNeedsDisplay();
}

void Layer::setShadowOffset(const QSizeF& offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Layer::setShadowRadius(double radius) {
  shadowRadius_ = radius;
  setNeedsDisplay();
}

void Layer::setShadowPath(const std::optional<QPainterPath>& path) {
  shadowPath_ = path;
  setNeedsDisplay();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  // Inserting at the current count appends, so the new layer paints last, over its siblings.
  insertSublayer(layer, int(sublayers_.size()));
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, int index) {
  // A null layer, or the layer itself, is ignored.
  if (!layer || layer.get() == this) return;
  // Detaching first keeps a layer in at most one sublayer list, so adding it again to the same
  // parent moves it rather than duplicating it.
  layer->removeFromSuperlayer();
  layer->superlayer_ = weak_from_this();
  // Out-of-range indices are clamped: -3 inserts at the front, and 99 in a list of two appends at
  // position 2.
  sublayers_.insert(std::clamp<qsizetype>(index, 0, sublayers_.size()), layer);
  setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
  // The parent is locked and held before the link is cleared, so it stays alive for the removal.
  // With no live parent, only the link is cleared.
  const std::shared_ptr<Layer> parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  parent->sublayers_.removeIf([this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
  parent->setNeedsDisplay();
}

// Any other key path, shadowColor and shadowOffset among them, yields an invalid QVariant.
QVariant Layer::value(const QString& keyPath) const {
  if (keyPath == QLatin1String("opacity")) return opacity_;
  if (keyPath == QLatin1String("backgroundColor")) return backgroundColor_;
  if (keyPath == QLatin1String("cornerRadius")) return cornerRadius_;
  if (keyPath == QLatin1String("borderWidth")) return borderWidth_;
  if (keyPath == QLatin1String("borderColor")) return borderColor_;
  if (keyPath == QLatin1String("shadowOpacity")) return shadowOpacity_;
  if (keyPath == QLatin1String("shadowRadius")) return shadowRadius_;
  return {};
}

bool Layer::setValue(const QString& keyPath, const QVariant& value) {
  // A string such as "0.5" would convert but is refused, so only numeric variants, bool included,
  // set number properties.
  const bool isNumber = value.canConvert<double>() && value.typeId() != QMetaType::QString;
  // Each line calls the setter and yields true through the comma operator.
  if (keyPath == QLatin1String("opacity") && isNumber) return setOpacity(value.toDouble()), true;
  if (keyPath == QLatin1String("cornerRadius") && isNumber) return setCornerRadius(value.toDouble()), true;
  if (keyPath == QLatin1String("borderWidth") && isNumber) return setBorderWidth(value.toDouble()), true;
  if (keyPath == QLatin1String("shadowOpacity") && isNumber) return setShadowOpacity(value.toDouble()), true;
  if (keyPath == QLatin1String("shadowRadius") && isNumber) return setShadowRadius(value.toDouble()), true;
  // Colours must be real QColor variants; a colour name given as a string falls through to false
  // and leaves the layer unchanged.
  if (value.typeId() == QMetaType::QColor) {
    if (keyPath == QLatin1String("backgroundColor")) return setBackgroundColor(value.value<QColor>()), true;
    if (keyPath == QLatin1String("borderColor")) return setBorderColor(value.value<QColor>()), true;
  }
  return false;
}

void Layer::addAnimation(const QString& keyPath, const QVariant& from, const QVariant& to, double seconds,
                         TimingFunctionName timing, const QString& key) {
  // Replacing by key stops the old animation first, so at most one animation exists under a key.
  removeAnimation(key);
  auto running = std::make_shared<Running>();
  running->keyPath = keyPath;
  running->animation = std::make_unique<QVariantAnimation>();
  QVariantAnimation* animation = running->animation.get();
  animation->setStartValue(animatable(from));
  animation->setEndValue(animatable(to));
  // Seconds become whole milliseconds: 0.24 gives 240, 0.0004 gives 0, and negative times give 0.
  animation->setDuration(std::max(0, int(std::lround(seconds * 1000.0))));
  animation->setEasingCurve(easingCurve(timing));
  // The animation belongs to this layer and dies with it, so the connection cannot outlive the layer.
  QObject::connect(animation, &QVariantAnimation::valueChanged, [this] { setNeedsDisplay(); });
  // The newest entry goes last, and the presentation lookups search from the end.
  animations_.append({key, running});
  // Nothing removes the entry when the animation finishes. Its currentValue stays at the end
  // value, which is how the end value keeps showing.
  animation->start();
  setNeedsDisplay();
}

// Only the first entry with the key is removed. An unknown key changes nothing and asks for no
// repaint.
void Layer::removeAnimation(const QString& key) {
  for (qsizetype i = 0; i < animations_.size(); ++i) {
    if (animations_[i].first == key) {
      animations_[i].second->animation->stop();
      animations_.removeAt(i);
      setNeedsDisplay();
      return;
    }
  }
}

// A non-owning pointer, valid until the entry is removed or replaced under the same key.
QVariantAnimation* Layer::animation(const QString& key) const {
  for (const auto& [k, running] : animations_) {
    if (k == key) return running->animation.get();
  }
  return nullptr;
}

QString Layer::animationKeyPath(const QString& key) const {
  for (const auto& [k, running] : animations_) {
    if (k == key) return running->keyPath;
  }
  return {};
}

// Newest first: if "opacity" runs under key "a" and then under key "b", the value from "b" is
// shown.
QVariant Layer::presentationValue(const QString& keyPath) const {
  for (auto it = animations_.crbegin(); it != animations_.crend(); ++it) {
    if (it->second->keyPath == keyPath) return it->second->animation->currentValue();
  }
  return value(keyPath);
}

// Like presentationValue, but an animation whose current value does not convert to double is
// passed over in favour of older ones, then the model value.
double Layer::shownDouble(const QString& keyPath, double model) const {
  for (auto it = animations_.crbegin(); it != animations_.crend(); ++it) {
    if (it->second->keyPath == keyPath) {
      const QVariant v = it->second->animation->currentValue();
      if (v.canConvert<double>()) return v.toDouble();
    }
  }
  return model;
}

// Only QColor values count here; other animations on the key path are passed over.
QColor Layer::shownColor(const QString& keyPath, const QColor& model) const {
  for (auto it = animations_.crbegin(); it != animations_.crend(); ++it) {
    if (it->second->keyPath == keyPath) {
      const QVariant v = it->second->animation->currentValue();
      if (v.typeId() == QMetaType::QColor) return v.value<QColor>();
    }
  }
  return model;
}

QPainterPath Layer::roundedOutline(const QRectF& bounds, double radius) {
  QPainterPath path;
  // NaN and negative radii become 0, and large radii are capped. For bounds of 100×30, a radius of
  // 40 becomes 15, giving a full capsule.
  const double r =
      std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, std::min(bounds.width(), bounds.height()) / 2);
  if (r > 0) {
    path.addRoundedRect(bounds, r, r);
  } else {
    path.addRect(bounds);
  }
  return path;
}

// A plain layer draws nothing over its background.
void Layer::paintContents(QPainter&, const QRectF&) const {}

void Layer::render(QPainter& painter, const QRectF& bounds, bool isRoot) const {
  painter.save();
  // The root's opacity is applied by its host as a graphics effect, so applying it here would fade
  // the widget twice. Opacities multiply down the tree: 0.5 inside 0.5 paints at 0.25.
  if (!isRoot) {
    painter.setOpacity(painter.opacity() *
                       std::clamp(shownDouble(QStringLiteral("opacity"), opacity_), 0.0, 1.0));
  }
  const QPainterPath outline =
      roundedOutline(bounds, shownDouble(QStringLiteral("cornerRadius"), cornerRadius_));
  const QColor background = shownColor(QStringLiteral("backgroundColor"), backgroundColor_);
  if (background.isValid()) {
    painter.fillPath(outline, paintableColor(background));
  }
  // The inner save limits the clip to contents and sublayers; after restore the border is stroked
  // unclipped.
  painter.save();
  if (masksToBounds_) {
    painter.setClipPath(outline, Qt::IntersectClip);
  }
  paintContents(painter, bounds);
  for (const std::shared_ptr<Layer>& sub : sublayers_) {
    // With bounds (0,0,100,40) and a frame of (10,5,20,10), the y is 0+40-5-10 = 25. The sublayer
    // is painted at (10,25,20,10), 5 above the bottom edge.
    const QRectF f = sub->frame();
    // y-up frame within this layer's bounds.
    const QRectF subBounds(bounds.x() + f.x(), bounds.y() + bounds.height() - f.y() - f.height(), f.width(),
                           f.height());
    sub->render(painter, subBounds);
  }
  painter.restore();
  const double border = shownDouble(QStringLiteral("borderWidth"), borderWidth_);
  const QColor borderColor = shownColor(QStringLiteral("borderColor"), borderColor_);
  if (border > 0 && borderColor.isValid()) {
    // The border lies inside the bounds, over contents and sublayers.
    const QRectF inner = bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Reducing the radius by half the width makes the stroke's outer curve match the background:
    // radius 10 with width 4 gives 8.
    const double radius =
        std::max(0.0, shownDouble(QStringLiteral("cornerRadius"), cornerRadius_) - border / 2);
    painter.strokePath(roundedOutline(inner, radius), QPen(paintableColor(borderColor), border));
  }
  painter.restore();
}

// Walks up the weak superlayer links to the root. Only the root's host is asked, so a tree not
// attached to a widget just keeps its new values.
void Layer::setNeedsDisplay() const {
  const Layer* root = this;
  std::shared_ptr<Layer> parent = root->superlayer_.lock();
  while (parent) {
    root = parent.get();
    parent = root->superlayer_.lock();
  }
  if (root->host_) {
    root->host_->layerChanged();
  }
}
