#pragma once

#include <QPushButton>
#include <QRect>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "OrnUITools/NibAwaking.h"
#include "OrnUITools/ShapeLayer.h"
#include "OrnUITools/TimingFunction.h"

class QEnterEvent;

// One installed hover area. Qt reports entering and leaving for the whole widget, so an area always covers
// the button's current bounds; what counts is how many are installed.
struct TrackingArea {
  bool activeAlways = true;
};

// A push button that reports the pointer entering (true) and leaving (false), and carries a shape layer for
// animated looks. Screens install the callback once with addHoverGestureRecognizer() and restyle the button
// inside it. The virtual members keep the order in which callers outside the library reach them.
class HoverButton : public QPushButton, public NibAwaking {
  Q_OBJECT

 public:
  explicit HoverButton(QWidget* parent = nullptr);
  explicit HoverButton(const QString& text, QWidget* parent = nullptr);
  ~HoverButton() override;

  virtual std::function<void(bool)> hoverAction() const;
  virtual void setHoverAction(const std::function<void(bool)>& action);
  virtual void modifyHoverAction(const std::function<void(std::function<void(bool)>&)>& change);
  virtual std::shared_ptr<TrackingArea> hoverTrackingArea() const;
  virtual void setHoverTrackingArea(const std::shared_ptr<TrackingArea>& area);
  virtual void modifyHoverTrackingArea(const std::function<void(std::shared_ptr<TrackingArea>&)>& change);
  virtual std::shared_ptr<ShapeLayer> animateLayer() const;
  virtual void setAnimateLayer(const std::shared_ptr<ShapeLayer>& layer);
  virtual void modifyAnimateLayer(const std::function<void(std::shared_ptr<ShapeLayer>&)>& change);

  // Stores the callback and installs one more area; each installed area reports each entry and exit.
  virtual void addHoverGestureRecognizer(const std::function<void(bool)>& action);
  // Forgets the callback and removes the last installed area.
  virtual void removeHoverGestureRecognizer();
  // Animates keyPath of animateLayer from one value to another and keeps the end value shown; a new call
  // replaces a running animation at once.
  virtual void addAnimationForLayer(const QString& keyPath, const QVariant& from, const QVariant& to,
                                    double withDuration = 0.24,
                                    TimingFunctionName timingFunction = TimingFunctionName::linear);

  // After an interface file set the button's properties: animateLayer takes over the button's layer.
  void awakeFromNib() override;

  // The installed areas, oldest first.
  QList<std::shared_ptr<TrackingArea>> trackingAreas() const { return trackingAreas_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void notifyHover(bool entered);

  std::function<void(bool)> hoverAction_;
  std::shared_ptr<TrackingArea> hoverTrackingArea_;
  std::shared_ptr<ShapeLayer> animateLayer_ = std::make_shared<ShapeLayer>();
  QList<std::shared_ptr<TrackingArea>> trackingAreas_;
};
