/*
 * Drives the tip's dot: startAnimation() attaches ovalLayer to the view's layer, grows it and
 * starts the half-second timer, whose every tick wobbles it.
 */
#include "Components/AnimateTipView.h"

#include <QHideEvent>
#include <QTimer>

#include "OrnUITools/Extensions/ViewExtensions.h"

namespace {
constexpr int kWobbleInterval = 500;
}

AnimateTipView::AnimateTipView(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(kWobbleInterval);
  connect(timer_, &QTimer::timeout, this, &AnimateTipView::wobbleOval);
}

void AnimateTipView::startAnimation() {
  setWantsLayer(this)->addSublayer(ovalLayer_);
  ovalLayer_->expand();
  timer_->start();
}

void AnimateTipView::wobbleOval() {
  // A dot taken off its layer ends the wobbling at the next tick, with no call from the home.
  if (!ovalLayer_->superlayer()) {
    timer_->stop();
    return;
  }
  ovalLayer_->wobble();
}

void AnimateTipView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}
