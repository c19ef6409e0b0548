#pragma once

#include <QColor>
#include <QList>
#include <QWidget>
#include <memory>

#include "OrnUITools/NibAwaking.h"

class QSequentialAnimationGroup;

// The endlessly sliding bar of the converter's loading sheet: a rounded track with a segment a third of
// its width gliding from one end to the other and back, one way per second. Each startAnimation() lays
// one more track and segment over what runs already; clearLayers() (or awakeFromNib()) removes them all.
// Drawn from the current size. Main thread only.
class IndetermineLinearProgressBar : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  explicit IndetermineLinearProgressBar(QWidget* parent = nullptr);
  ~IndetermineLinearProgressBar() override;

  QColor backgroundProgressBarColor() const { return backgroundProgressBarColor_; }
  void setBackgroundProgressBarColor(const QColor& color) { backgroundProgressBarColor_ = color; }
  QColor progressBarColor() const { return progressBarColor_; }
  void setProgressBarColor(const QColor& color) { progressBarColor_ = color; }

  // clearLayers().
  void awakeFromNib() override;
  virtual void clearLayers();
  virtual void startAnimation();

  // How many tracks run, and for each its segment's left edge now and its animation.
  int runCount() const { return int(runs_.size()); }
  double segmentX(int run) const;
  QSequentialAnimationGroup* animation(int run) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Run;

  QColor backgroundProgressBarColor_;
  QColor progressBarColor_;
  QList<std::shared_ptr<Run>> runs_;
};
