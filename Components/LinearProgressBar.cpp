#include "Components/LinearProgressBar.h"

#include <QPainter>
#include <QTimeLine>
#include <algorithm>
#include <cmath>

#include "Components/ProgressBarIndicatorView.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Layer.h"
#include "OrnUITools/TimingFunction.h"

namespace {

constexpr int kMoveMilliseconds = 250;
// The indicator takes a new width at most every kStepMilliseconds of a move, and the move wakes the main
// thread only every kTickMilliseconds (at its start, after 125 ms and at its end) instead of at every frame
// of the screen: a width that could not be shown costs nothing.
constexpr int kStepMilliseconds = 100;
constexpr int kTickMilliseconds = 125;

double sanitized(double fraction) {
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace

LinearProgressBar::LinearProgressBar(QWidget* parent)
    : QWidget(parent),
      backgroundProgressBarColor_(QColor::fromRgbF(0.73f, 0.87f, 0.98f, 1.0f)),
      progressBarColor_(getColor("TextColor#2")),
      secondProgressBarColor_(getColor("TextColor#4")) {}

void LinearProgressBar::setBackgroundProgressBarColor(const QColor& color) {
  backgroundProgressBarColor_ = color;
  update();
}

void LinearProgressBar::awakeFromNib() {
  setupLayers();
  isFirst_ = true;
  resetIndicators();
}

void LinearProgressBar::setupLayers() {
  for (Move& move : moves_) {
    delete move.timeLine.data();
  }
  delete progressBarIndicator_.data();
  delete secondProgressBarIndicator_.data();
  fractions_[0] = fractions_[1] = 0;
  progressBarIndicator_ = new ProgressBarIndicatorView(progressBarColor_, this);
  progressBarIndicator_->setGeometry(0, 0, 0, height());
  progressBarIndicator_->show();
  secondProgressBarIndicator_ = new ProgressBarIndicatorView(secondProgressBarColor_, this);
  secondProgressBarIndicator_->setGeometry(0, 0, 0, height());
  secondProgressBarIndicator_->show();
  update();
}

QSize LinearProgressBar::indicatorSize(int index) const {
  return QSize(int(std::lround(width() * fractions_[index])), height());
}

void LinearProgressBar::setProgress(double fraction) {
  const int index = isFirst_ ? 0 : 1;
  QWidget* indicator = index == 0 ? progressBarIndicator_.data() : secondProgressBarIndicator_.data();
  if (!indicator) return;
  fractions_[index] = sanitized(fraction);
  Move& move = moves_[index];
  if (move.timeLine && move.timeLine->state() == QTimeLine::Running) {
    move.to = indicatorSize(index);
    return;
  }
  if (!move.timeLine) {
    move.timeLine = new QTimeLine(kMoveMilliseconds, this);
    move.timeLine->setUpdateInterval(kTickMilliseconds);
    move.timeLine->setEasingCurve(easingCurve(TimingFunctionName::systemDefault));
    connect(move.timeLine, &QTimeLine::valueChanged, this,
            [this, index](qreal value) { step(index, value); });
  }
  move.from = indicator->size();
  move.to = indicatorSize(index);
  move.shownAt = -1;
  move.timeLine->start();
}

void LinearProgressBar::step(int index, qreal value) {
  Move& move = moves_[index];
  QWidget* indicator = index == 0 ? progressBarIndicator_.data() : secondProgressBarIndicator_.data();
  if (!indicator || !move.timeLine) return;
  // However finely the time line is wound, a new width comes at most once per step, and always at the end.
  const int now = move.timeLine->currentTime();
  const int end = move.timeLine->duration();
  if (move.shownAt >= 0 && now > move.shownAt && now < end && now - move.shownAt < kStepMilliseconds) {
    return;
  }
  move.shownAt = now;
  const auto between = [value](int from, int to) { return int(std::lround(from + (to - from) * value)); };
  indicator->resize(between(move.from.width(), move.to.width()),
                    between(move.from.height(), move.to.height()));
}

void LinearProgressBar::resetIndicators() {
  for (Move& move : moves_) {
    if (move.timeLine) move.timeLine->stop();
  }
  fractions_[0] = fractions_[1] = 0;
  if (progressBarIndicator_) progressBarIndicator_->resize(0, height());
  if (secondProgressBarIndicator_) secondProgressBarIndicator_->resize(0, height());
}

void LinearProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(Layer::roundedOutline(bounds, bounds.height() / 3),
                   paintableColor(backgroundProgressBarColor_));
}

void LinearProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Indicators follow the bar: a row is laid out after it was set up, and a moving indicator heads for
  // the new width.
  QWidget* indicators[2] = {progressBarIndicator_.data(), secondProgressBarIndicator_.data()};
  for (int i = 0; i < 2; ++i) {
    if (!indicators[i]) continue;
    if (moves_[i].timeLine && moves_[i].timeLine->state() == QTimeLine::Running) {
      moves_[i].to = indicatorSize(i);
    } else {
      indicators[i]->resize(indicatorSize(i));
    }
  }
}
