#pragma once

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "Platform/FreedMemory.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/TestEnvironment.h"

// What the benchmarks of the two record lists (finished downloads, converted files) time alike: a load
// from the call to the records on screen, and a delete from the user's answer to its last completion with
// the main thread's longest stall meanwhile. Every run is timed by hand (wall clock) and reports the median
// and the maximum of its repetitions. Main thread only.
namespace ListTiming {

inline double seconds(const QElapsedTimer& timer) {
  return double(timer.nsecsElapsed()) / 1e9;
}

inline double maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Lets the main thread finish what the change queued: layout and painting.
inline void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Shows the screen (its first time) or runs loadAgain, and returns when loaded was emitted and the main
// thread has drawn what it brought.
template <class Screen, class Signal>
void load(Screen& screen, Signal loaded, const std::function<void()>& loadAgain) {
  QEventLoop loop;
  QObject::connect(&screen, loaded, &loop, &QEventLoop::quit);
  if (screen.isVisible()) {
    loadAgain();
  } else {
    screen.show();
  }
  loop.exec();
  settle();
}

// One whole load after the pool has freed the records the last one replaced: the tab is not shown twice in
// a row, and a load sharing the cores with that freeing would time both.
inline void timeWholeLoad(benchmark::State& state, const std::function<void()>& load) {
  QThread::msleep(500);
  QElapsedTimer timer;
  timer.start();
  load();
  state.SetIterationTime(seconds(timer));
}

// One wheel notch (three single steps) down the list, from a third of the way down; the list goes back to
// its top at the end.
inline void timeScrollSteps(benchmark::State& state, QScrollBar* bar) {
  bar->setValue(bar->maximum() / 3);
  settle();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() + 3 * bar->singleStep());
    settle();
    state.SetIterationTime(seconds(timer));
  }
  bar->setValue(0);
  settle();
}

// Entered and left with the timing paused. Runs ask, which puts up the delete question; answers it with the
// button titled by the localised buttonKey, and waits until finished is emitted and drawn. The iteration's
// time runs from the answer; answers the main thread's longest stall meanwhile, in milliseconds (the goal
// is one frame, 16 ms).
template <class Screen, class Signal>
double timeAnsweredDelete(benchmark::State& state, Screen& screen, Signal finished, const char* buttonKey,
                          const std::function<void()>& ask) {
  const QString button = SwitchLanguageUtil::localizedString(QString::fromLatin1(buttonKey));
  QElapsedTimer sinceAnswer;
  QTimer answerer;
  answerer.setInterval(1);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == button) {
        answerer.stop();
        sinceAnswer.start();
        b->click();
        return;
      }
    }
  });
  answerer.start();
  QElapsedTimer beat;
  double stall = 0;
  QTimer heartbeat;
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    if (sinceAnswer.isValid()) stall = std::max(stall, double(beat.nsecsElapsed()) / 1e6);
    beat.restart();
  });
  QEventLoop loop;
  QObject::connect(&screen, finished, &loop, &QEventLoop::quit);
  state.ResumeTiming();
  ask();
  beat.start();
  heartbeat.start();
  loop.exec();
  // The last completion's own step, and the repaint it asked for.
  settle();
  state.SetIterationTime(seconds(sinceAnswer));
  heartbeat.stop();
  state.PauseTiming();
  return stall;
}

// Timed by hand, one iteration a repetition, the median and the maximum reported.
inline void medianAndMax(benchmark::internal::Benchmark* b, int repetitions) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("max", maximum);
}

// Fifteen repetitions for what is quick to run again; five for what must be put back between runs.
inline void fifteen(benchmark::internal::Benchmark* b) {
  medianAndMax(b, 15);
}
inline void five(benchmark::internal::Benchmark* b) {
  medianAndMax(b, 5);
}

// A list benchmark's whole run, offscreen in a home of its own: setUp makes the rows and the first load,
// outside every timing; tearDown lets go of the screen before the application goes (a screen outliving it
// would crash at exit).
inline int runAll(int argc, char** argv, const std::function<void()>& setUp,
                  const std::function<void()>& tearDown) {
  // As the program's main does, before any thread starts.
  FreedMemory::shareFewHeaps();
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tearDown();
  return 0;
}

}  // namespace ListTiming
