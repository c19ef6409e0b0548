/*
 * Draws a wheel of twelve spokes that turns while an endless animation runs. The animation counts
 * from 0 to 12 once a second, and the handler turns that count into a step and repaints only when
 * the step changes, so the wheel redraws about twelve times a second. Because paintEvent draws
 * nothing once the animation has stopped, the repaint in stopAnimation clears the wheel.
 */
#include "Controllers/Others/LoadingIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kSpokes = 12;

}  // namespace

LoadingIndicator::LoadingIndicator(QWidget* parent) : QWidget(parent) {
  rotation_ = new QVariantAnimation(this);
  // One loop runs from 0 to kSpokes in 1000 ms, so each spoke leads for about 83 ms; a loop count
  // of -1 repeats it without end, and the end value 12 wraps to step 0 through the modulo.
  rotation_->setStartValue(0);
  rotation_->setEndValue(kSpokes);
  rotation_->setDuration(1000);
  rotation_->setLoopCount(-1);
  connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const int step = value.toInt() % kSpokes;
    if (step == step_) return;
    step_ = step;
    update();
  });
}

void LoadingIndicator::startAnimation() {
  if (rotation_->state() != QAbstractAnimation::Running) rotation_->start();
  update();
}

void LoadingIndicator::stopAnimation() {
  rotation_->stop();
  update();
}

bool LoadingIndicator::isAnimating() const {
  return rotation_->state() == QAbstractAnimation::Running;
}

void LoadingIndicator::paintEvent(QPaintEvent*) {
  if (!isAnimating()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = qMin(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  QPen pen(palette().color(QPalette::WindowText));
  pen.setWidthF(qMax(1.5, side / 10));
  pen.setCapStyle(Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is darkest; the ones behind it fade out.
    const int age = (step_ - i + kSpokes) % kSpokes;
    QColor color = pen.color();
    // Opacity falls in even steps with age: age 0 gives 1.0, age 11 gives 1.0 - 0.8 = 0.2.
    color.setAlphaF(1.0 - 0.8 * age / (kSpokes - 1));
    QPen spoke = pen;
    spoke.setColor(color);
    painter.setPen(spoke);
    painter.save();
    painter.rotate(360.0 * i / kSpokes);
    // Each spoke runs from 25% to 45% of the shorter side out from the centre, turned 30° further
    // than the one before.
    painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
    painter.restore();
  }
}
