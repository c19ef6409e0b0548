#pragma once

#include <time.h>

#include <QEvent>
#include <QObject>

// What the main thread spends on a shown window: its own CPU time, and how often the widgets a counter
// watches are painted.

// The calling thread's CPU time, in seconds.
inline double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Counts the paints of each widget it is installed on as an event filter.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};
