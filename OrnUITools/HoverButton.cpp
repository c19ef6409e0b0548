/*
 * A push button that reports pointer enter and leave to a hover action, can animate a swappable
 * shape layer, and paints its title with the alignment StyledTextChannel keeps for it.
 * addHoverGestureRecognizer stores the action and appends a tracking area, and notifyHover calls
 * the action once per stored area. awakeFromNib copies frame, background, radius and clipping from
 * the current layer into animateLayer_ and installs it, so the shape layer must be set before that
 * call. All animations share one key, so each new one replaces the previous.
 */
#include "OrnUITools/HoverButton.h"

#include <QEnterEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "OrnUITools/LayerHost.h"
#include "OrnUITools/StyledText.h"

namespace {
// One fixed key: addAnimationForLayer removes whatever runs under it before adding, so each call
// replaces the previous animation.
const QString kAnimationKey = QStringLiteral("AnimateLayerAnimation");
}

HoverButton::HoverButton(QWidget* parent) : QPushButton(parent) {}

HoverButton::HoverButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

HoverButton::~HoverButton() = default;

std::function<void(bool)> HoverButton::hoverAction() const {
  return hoverAction_;
}

void HoverButton::setHoverAction(const std::function<void(bool)>& action) {
  hoverAction_ = action;
}

void HoverButton::modifyHoverAction(const std::function<void(std::function<void(bool)>&)>& change) {
  change(hoverAction_);
}

std::shared_ptr<TrackingArea> HoverButton::hoverTrackingArea() const {
  return hoverTrackingArea_;
}

void HoverButton::setHoverTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  hoverTrackingArea_ = area;
}

void HoverButton::modifyHoverTrackingArea(const std::function<void(std::shared_ptr<TrackingArea>&)>& change) {
  change(hoverTrackingArea_);
}

std::shared_ptr<ShapeLayer> HoverButton::animateLayer() const {
  return animateLayer_;
}

void HoverButton::setAnimateLayer(const std::shared_ptr<ShapeLayer>& layer) {
  animateLayer_ = layer;
}

void HoverButton::modifyAnimateLayer(const std::function<void(std::shared_ptr<ShapeLayer>&)>& change) {
  change(animateLayer_);
}

void HoverButton::addHoverGestureRecognizer(const std::function<void(bool)>& action) {
  setHoverAction(action);
  // Each call appends another area. Adding twice without removing makes notifyHover report every
  // enter and leave twice.
  auto area = std::make_shared<TrackingArea>();
  setHoverTrackingArea(area);
  trackingAreas_.append(area);
}

void HoverButton::removeHoverGestureRecognizer() {
  // Clears the action and removes only the last stored area. Areas left from repeated adds stay in
  // the list, but with no action notifyHover returns at once.
  setHoverAction(nullptr);
  if (const std::shared_ptr<TrackingArea> area = hoverTrackingArea()) {
    trackingAreas_.removeOne(area);
  }
}

void HoverButton::addAnimationForLayer(const QString& keyPath, const QVariant& from, const QVariant& to,
                                       double withDuration, TimingFunctionName timingFunction) {
  const std::shared_ptr<ShapeLayer> target = animateLayer();
  // Without a shape layer there is nothing to animate, and the call is ignored.
  if (!target) return;
  target->removeAnimation(kAnimationKey);
  target->addAnimation(keyPath, from, to, withDuration, timingFunction, kAnimationKey);
}

void HoverButton::awakeFromNib() {
  const std::shared_ptr<Layer> current = LayerHost::ensureLayer(this);
  const std::shared_ptr<ShapeLayer> shape = animateLayer();
  // Nothing happens when no shape layer is set, or when it is already the installed layer, so the
  // copy is made only once.
  if (!shape || current == shape) return;
  shape->setFrame(current->frame());
  shape->setBackgroundColor(current->backgroundColor());
  shape->setCornerRadius(current->cornerRadius());
  shape->setMasksToBounds(current->masksToBounds());
  LayerHost::setLayer(this, shape);
}

void HoverButton::notifyHover(bool entered) {
  // Once per installed area, as the areas would each report the pointer.
  const qsizetype areas = trackingAreas_.size();
  for (qsizetype i = 0; i < areas; ++i) {
    // The action is re-read on each pass, so an action that clears itself stops the loop.
    const std::function<void(bool)> action = hoverAction();
    if (!action) return;
    action(entered);
  }
}

void HoverButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  notifyHover(true);
}

void HoverButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  notifyHover(false);
}

void HoverButton::paintEvent(QPaintEvent* event) {
  // Only the horizontal bits decide. A centred or empty title falls back to QPushButton's own
  // painting.
  const Qt::Alignment alignment = StyledTextChannel::titleAlignment(this) & Qt::AlignHorizontal_Mask;
  if (alignment == Qt::AlignHCenter || text().isEmpty()) {
    QPushButton::paintEvent(event);
    return;
  }
  // QPushButton always centres its title; a styled title keeps the alignment it was given.
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // The icon sits at the left of the content area, centred vertically, and the text starts 4
  // pixels after it. For example, with area left 8 and a 16-wide icon, the icon's right edge is 23
  // and the text starts at 27.
  if (!option.icon.isNull()) {
    const QSize iconSize = option.iconSize;
    const QRect iconRect(area.left(), area.center().y() - iconSize.height() / 2, iconSize.width(),
                         iconSize.height());
    option.icon.paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    area.setLeft(iconRect.right() + 4);
  }
  // A title wider than the remaining area is cut with an ellipsis on the right.
  const QString shown = option.fontMetrics.elidedText(option.text, Qt::ElideRight, area.width());
  // visualAlignment mirrors left and right under a right-to-left layout; vertical centring is
  // added to it.
  style()->drawItemText(&painter, area,
                        int(QStyle::visualAlignment(layoutDirection(), alignment) | Qt::AlignVCenter),
                        option.palette, isEnabled(), shown, QPalette::ButtonText);
}
