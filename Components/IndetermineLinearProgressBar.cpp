/*
 * Draws a segment that slides back and forth over a rounded track without end. Each startAnimation
 * builds a Run that holds the colours of that moment and a looping sequence of two eased
 * one-second legs, 0 to 1 and then 1 to 0. Each leg repaints the widget on every value change.
 * paintEvent draws every run in order and takes the segment's left edge from the value of the
 * current leg and the current width, so later runs are drawn over earlier ones. clearLayers
 * disconnects and stops each run before dropping it.
 */
#include "Components/IndetermineLinearProgressBar.h"

#include <QPainter>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Layer.h"
#include "OrnUITools/TimingFunction.h"

namespace {

constexpr int kOneWayMilliseconds = 1000;
// Gap in points kept between the segment's travel and either end of the track.
constexpr double kInset = 4;

QVariantAnimation* leg(double from, double to) {
  auto* animation = new QVariantAnimation;
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(kOneWayMilliseconds);
  animation->setEasingCurve(easingCurve(TimingFunctionName::easeInEaseOut));
  return animation;
}

}  // namespace

struct IndetermineLinearProgressBar::Run {
  QColor track;
  QColor segment;
  // Once the legs are added, the group owns them, so the raw leg pointers below stay valid as long
  // as the group lives.
  std::unique_ptr<QSequentialAnimationGroup> slide;
  QVariantAnimation* forward = nullptr;
  QVariantAnimation* back = nullptr;

  // How far along its way the segment is, 0 at the left end.
  double travel() const {
    if (!slide) return 0;
    // This reads the value of whichever leg is playing. The back leg runs from 1 to 0, so the
    // value rises and falls with no direction flag.
    auto* current = qobject_cast<QVariantAnimation*>(slide->currentAnimation());
    return current ? current->currentValue().toDouble() : 0;
  }
};

IndetermineLinearProgressBar::IndetermineLinearProgressBar(QWidget* parent)
    : QWidget(parent),
      // The system's dark grey.
      backgroundProgressBarColor_(85, 85, 85),
      progressBarColor_(getColor("TextColor#2")) {}

IndetermineLinearProgressBar::~IndetermineLinearProgressBar() {
  clearLayers();
}

void IndetermineLinearProgressBar::awakeFromNib() {
  clearLayers();
}

void IndetermineLinearProgressBar::clearLayers() {
  for (const std::shared_ptr<Run>& run : runs_) {
    QObject::disconnect(run->forward, nullptr, this, nullptr);
    QObject::disconnect(run->back, nullptr, this, nullptr);
    run->slide->stop();
  }
  runs_.clear();
  update();
}

void IndetermineLinearProgressBar::startAnimation() {
  auto run = std::make_shared<Run>();
  // The colours are copied into the run, so the colour setters affect only runs started
  // afterwards.
  run->track = backgroundProgressBarColor_;
  run->segment = progressBarColor_;
  run->slide = std::make_unique<QSequentialAnimationGroup>();
  run->forward = leg(0, 1);
  run->back = leg(1, 0);
  run->slide->addAnimation(run->forward);
  run->slide->addAnimation(run->back);
  // A loop count of -1 repeats for ever; only clearLayers stops the group.
  run->slide->setLoopCount(-1);
  for (QVariantAnimation* part : {run->forward, run->back}) {
    connect(part, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  runs_.append(run);
  run->slide->start();
  update();
}

double IndetermineLinearProgressBar::segmentX(int run) const {
  if (run < 0 || run >= runs_.size()) return 0;
  // Between kInset and two thirds of the width less kInset, wherever the bar's width now is.
  const double span = width() * 2.0 / 3.0 - 2 * kInset;
  return kInset + runs_[run]->travel() * span;
}

QSequentialAnimationGroup* IndetermineLinearProgressBar::animation(int run) const {
  if (run < 0 || run >= runs_.size()) return nullptr;
  return runs_[run]->slide.get();
}

void IndetermineLinearProgressBar::paintEvent(QPaintEvent*) {
  if (runs_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double h = height();
  for (int i = 0; i < runs_.size(); ++i) {
    // Each run fills the whole track again before its own segment, so it is drawn over the
    // segments of the runs before it.
    painter.fillPath(Layer::roundedOutline(QRectF(0, 0, w, h), h / 2), paintableColor(runs_[i]->track));
    painter.fillPath(Layer::roundedOutline(QRectF(segmentX(i), 0, w / 3, h), h / 2),
                     paintableColor(runs_[i]->segment));
  }
}
