#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <atomic>
#include <functional>

#include "Components/Window/ClipSheetWindow.h"
#include "Fetchora/Download/LinkAnalysis.h"
#include "Fetchora/FetchoraLog.h"

// What the user waits for between an analysis and its sheet: from the end of the analysis's own process
// (the program's log line of it, written on Fetchora's thread) to the first paint of the option sheet (or of
// anything in it). Made once on the main thread, after the application object; it takes Fetchora's log.
class SheetTiming : public QObject {
 public:
  // every: also given each log line, with the ms since the start, when set.
  explicit SheetTiming(std::function<void(double ms, const QString& line)> every = {})
      : every_(std::move(every)) {
    clock_.start();
    Fetchora::setLogHandler([this](Fetchora::LogLevel, const QString& line) {
      if (line.startsWith(Fetchora::LinkAnalysis::processEndedLine())) analysisEndedAt_ = nowMs();
      if (every_) every_(nowMs(), line);
    });
    qApp->installEventFilter(this);
  }
  ~SheetTiming() override { Fetchora::setLogHandler(nullptr); }

  double nowMs() const { return clock_.nsecsElapsed() / 1e6; }
  // Before an analysis is asked for.
  void reset() {
    analysisEndedAt_ = -1;
    sheetPaintedAt_ = -1;
  }
  bool sheetPainted() const { return sheetPaintedAt_ >= 0; }
  // When the sheet was first painted (nowMs()); -1 before.
  double sheetPaintedAt() const { return sheetPaintedAt_; }
  double analysisEndedAt() const { return analysisEndedAt_.load(); }
  // The sheet's first paint after the analysis's process ended; -1 when either is not known.
  double sheetAfterAnalysisMs() const {
    return analysisEndedAt_.load() >= 0 && sheetPaintedAt_ >= 0 ? sheetPaintedAt_ - analysisEndedAt_.load()
                                                                : -1;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && sheetPaintedAt_ < 0) {
      if (auto* widget = qobject_cast<QWidget*>(watched);
          widget && qobject_cast<ClipSheetWindow*>(widget->window())) {
        sheetPaintedAt_ = nowMs();
      }
    }
    return false;
  }

 private:
  std::function<void(double, const QString&)> every_;
  QElapsedTimer clock_;
  std::atomic<double> analysisEndedAt_{-1};
  double sheetPaintedAt_ = -1;
};
