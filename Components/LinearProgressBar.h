#pragma once

#include <QColor>
#include <QPointer>
#include <QTimeLine>
#include <QWidget>

#include "Components/ProgressBarIndicatorView.h"
#include "OrnUITools/NibAwaking.h"

// The two-stage progress bar of download and conversion rows: a track with a first-stage indicator
// (fetching) and a second one drawn above it (merging or converting the fetched streams). setProgress()
// moves the indicator that isFirst names, over 250 ms; a move that comes while the indicator is still
// moving retargets it rather than starting over. A moving indicator takes a new width at its start, after
// 125 ms and at its end, and its time line wakes the main thread only then, not at the screen's rate: a
// row fed a progress line a few times a second stays cheap.
// The indicators exist once awakeFromNib() (or setupLayers()) has run; until then setProgress() has nothing
// to move. Everything is painted from the current size, so a bar laid out after set-up keeps its proportions.
// Main thread only: callers on other threads go through Dispatch::main().async.
class LinearProgressBar : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  explicit LinearProgressBar(QWidget* parent = nullptr);

  ProgressBarIndicatorView* progressBarIndicator() const { return progressBarIndicator_; }
  ProgressBarIndicatorView* secondProgressBarIndicator() const { return secondProgressBarIndicator_; }

  QColor backgroundProgressBarColor() const { return backgroundProgressBarColor_; }
  void setBackgroundProgressBarColor(const QColor& color);
  QColor progressBarColor() const { return progressBarColor_; }
  void setProgressBarColor(const QColor& color) { progressBarColor_ = color; }
  QColor secondProgressBarColor() const { return secondProgressBarColor_; }
  void setSecondProgressBarColor(const QColor& color) { secondProgressBarColor_ = color; }

  // Which indicator setProgress() moves: the first (true) or the second.
  bool isFirst() const { return isFirst_; }
  void setIsFirst(bool first) { isFirst_ = first; }
  // The last fraction shown, as the callers record it; the bar never reads it.
  double progressValue() const { return progressValue_; }
  void setProgressValue(double value) { progressValue_ = value; }

  // setupLayers(), first stage, both indicators empty.
  void awakeFromNib() override;
  // Makes both indicators anew, in the current colours.
  virtual void setupLayers();
  // Animates the chosen indicator to fraction of the bar's width (clamped to 0..1, not-a-number as 0).
  virtual void setProgress(double fraction);
  // Stops both animations and empties both indicators at once, so that no running animation can
  // overwrite the reset.
  void resetIndicators();

  // The running or last move of each indicator (null before its first move); its time runs from 0 to 250.
  QTimeLine* progressBarAnimation() const { return moves_[0].timeLine; }
  QTimeLine* secondProgressBarAnimation() const { return moves_[1].timeLine; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize indicatorSize(int index) const;
  // Sizes the indicator of index at value (0 to 1, eased) of its move, at most once per step.
  void step(int index, qreal value);

  struct Move {
    QPointer<QTimeLine> timeLine;
    QSize from;
    QSize to;
    int shownAt = -1;  // the move's time at which the indicator last took a width
  };

  QPointer<ProgressBarIndicatorView> progressBarIndicator_;
  QPointer<ProgressBarIndicatorView> secondProgressBarIndicator_;
  QColor backgroundProgressBarColor_;
  QColor progressBarColor_;
  QColor secondProgressBarColor_;
  bool isFirst_ = true;
  double progressValue_ = 0;
  double fractions_[2] = {0, 0};
  Move moves_[2];
};
