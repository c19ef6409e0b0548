#pragma once

#include <time.h>

// What the main thread spends on a shown window: its own CPU time (the paints of the widgets it draws are
// counted with support/EventCounter.h).

// The calling thread's CPU time, in seconds.
inline double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}
