#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "OrnUITools/TimingFunction.h"

class LayerHost;
class QPainter;
class QVariantAnimation;

// A widget's style record in the manner of a backing layer: background, corner radius, clipping, border,
// shadow, opacity and sublayers, painted under the widget's own painting by its LayerHost. Coordinates are
// y-up, with the origin at the bottom-left of the layer, as the styling code was designed around; painting
// maps them to Qt's y-down space. Shared by pointer: whoever holds it may keep changing it.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  virtual bool isShapeLayer() const { return false; }

  // In the superlayer's y-up coordinates; a widget's own layer follows the widget's size.
  QRectF frame() const { return frame_; }
  void setFrame(const QRectF& frame);

  // Invalid means none.
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);

  QColor shadowColor() const { return shadowColor_; }
  void setShadowColor(const QColor& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  // y-up: a negative height puts the shadow below.
  QSizeF shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(const QSizeF& offset);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  std::optional<QPainterPath> shadowPath() const { return shadowPath_; }
  void setShadowPath(const std::optional<QPainterPath>& path);

  QList<std::shared_ptr<Layer>> sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, int index);
  void removeFromSuperlayer();
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }

  // Animatable values by key path ("opacity", "backgroundColor", "cornerRadius", "borderWidth",
  // "borderColor", "shadowOpacity", "shadowRadius", and for shape layers "fillColor", "strokeColor",
  // "lineWidth").
  virtual QVariant value(const QString& keyPath) const;
  virtual bool setValue(const QString& keyPath, const QVariant& value);

  // Runs an animation of keyPath from one value to another and keeps its end value shown afterwards; the
  // model value itself is not changed. A second animation under the same key replaces the first at once.
  void addAnimation(const QString& keyPath, const QVariant& from, const QVariant& to, double seconds,
                    TimingFunctionName timing, const QString& key);
  void removeAnimation(const QString& key);
  QVariantAnimation* animation(const QString& key) const;
  QString animationKeyPath(const QString& key) const;
  // What is shown for keyPath now: the newest animation's current value, else the model value.
  QVariant presentationValue(const QString& keyPath) const;

  // Paints this layer and its sublayers into bounds (Qt coordinates). A widget's own layer leaves opacity and
  // shadow to its host, which turns them into graphics effects.
  void render(QPainter& painter, const QRectF& bounds, bool isRoot = false) const;

  // The outline of the bounds with the corner radius, limited to half the shorter side.
  static QPainterPath roundedOutline(const QRectF& bounds, double radius);

  // Asks the widget showing this layer tree to repaint.
  void setNeedsDisplay() const;

 protected:
  // What a kind of layer draws over its background.
  virtual void paintContents(QPainter& painter, const QRectF& bounds) const;
  double shownDouble(const QString& keyPath, double model) const;
  QColor shownColor(const QString& keyPath, const QColor& model) const;

 private:
  friend class LayerHost;
  struct Running;

  QRectF frame_;
  QColor backgroundColor_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  QColor borderColor_ = QColor(0, 0, 0);
  double opacity_ = 1;
  QColor shadowColor_ = QColor(0, 0, 0);
  double shadowOpacity_ = 0;
  QSizeF shadowOffset_ = QSizeF(0, -3);
  double shadowRadius_ = 3;
  std::optional<QPainterPath> shadowPath_;
  QList<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  QPointer<LayerHost> host_;
  QList<std::pair<QString, std::shared_ptr<Running>>> animations_;  // oldest first
};

// A colour the painter can use: extended components clamped to 0..1.
QColor paintableColor(const QColor& color);
