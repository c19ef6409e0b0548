#include "Components/LinearProgressBar.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>

#include "Components/ProgressBarIndicatorView.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Layer.h"
#include "OrnUITools/TimingFunction.h"

namespace {

constexpr int kMoveMilliseconds = 250;
constexpr int kStepMilliseconds = 100;

// Sizes the indicator at its start, at most every kStepMilliseconds of the animation's time, and at its end.
class SteppedSizeAnimation : public QPropertyAnimation {
 public:
  using QPropertyAnimation::QPropertyAnimation;

 protected:
  void updateCurrentValue(const QVariant& value) override {
    const int now = currentTime();
    if (shownAt_ >= 0 && now > shownAt_ && now < duration() && now - shownAt_ < kStepMilliseconds) {
      return;
    }
    shownAt_ = now;
    QPropertyAnimation::updateCurrentValue(value);
  }

  void updateState(State newState, State oldState) override {
    if (newState == Running && oldState == Stopped) {
      shownAt_ = -1;
    }
    QPropertyAnimation::updateState(newState, oldState);
  }

 private:
  int shownAt_ = -1;
};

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
  for (QPointer<QPropertyAnimation>& animation : animations_) {
    delete animation.data();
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
  QPointer<QPropertyAnimation>& animation = animations_[index];
  if (animation && animation->state() == QAbstractAnimation::Running) {
    animation->setEndValue(indicatorSize(index));
    return;
  }
  if (!animation) {
    animation = new SteppedSizeAnimation(indicator, "size", this);
    animation->setDuration(kMoveMilliseconds);
    animation->setEasingCurve(easingCurve(TimingFunctionName::systemDefault));
  }
  animation->setStartValue(indicator->size());
  animation->setEndValue(indicatorSize(index));
  animation->start();
}

void LinearProgressBar::resetIndicators() {
  for (QPointer<QPropertyAnimation>& animation : animations_) {
    if (animation) animation->stop();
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
    if (animations_[i] && animations_[i]->state() == QAbstractAnimation::Running) {
      animations_[i]->setEndValue(indicatorSize(i));
    } else {
      indicators[i]->resize(indicatorSize(i));
    }
  }
}
