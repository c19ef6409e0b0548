// What the downloader window costs while it is open and nothing happens: the program launched as it ships,
// the downloader window shown (its analyse bar waiting for a link, its lists empty), then left alone. After
// a settling time (the caret blinks for a while after the last input), for a measured time, the main thread's
// own processor time and how often its event loop woke up, with every timer that fired and every event
// delivered, by what received it: an idle window should wake for nothing.
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb
//   build/bin/idle_window_bench [seconds]
// (60 s unless given; the last lines are idle_main_cpu_ms_per_min and idle_wakeups_per_min.)
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "App/AppDelegate.h"
#include "App/CaretBlinkLimit.h"
#include "MainThreadCost.h"
#include "MemoryLevels.h"

namespace {

// Counts what the main thread is given, by the class of what receives it (and its parent's).
class EventCount : public QObject {
 public:
  std::map<std::string, int> counts;
  bool on = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!on) return false;
    std::string what = std::to_string(int(event->type()));
    if (event->type() == QEvent::Timer) what = "timer";
    if (event->type() == QEvent::Paint) what = "paint";
    if (event->type() == QEvent::MetaCall) what = "queued call";
    std::string who = watched->metaObject()->className();
    if (watched->parent()) who += std::string(" in ") + watched->parent()->metaObject()->className();
    if (!watched->objectName().isEmpty()) who += " '" + watched->objectName().toStdString() + "'";
    ++counts[what + " -> " + who];
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  MemoryLevels::Process process(argc, argv);
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  AppDelegate delegate;
  if (!MemoryLevels::launchDownloader(delegate)) return 1;
  // What the launch and the window's first showing do is not idleness, nor the caret's blinking for a while
  // after the last input.
  QTest::qWait(CaretBlinkLimit::kIdleAfterMs + 5000);

  EventCount events;
  qApp->installEventFilter(&events);
  int wakeups = 0;
  bool counting = false;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
    if (counting) ++wakeups;
  });
  const double cpuBefore = threadCpuSeconds();
  QElapsedTimer clock;
  clock.start();
  counting = true;
  events.on = true;
  // Waits in the event loop without a timer of its own at work meanwhile, but the one that ends the wait.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  events.on = false;
  counting = false;
  const double minutes = clock.elapsed() / 60000.0;
  const double cpuMs = (threadCpuSeconds() - cpuBefore) * 1000;
  std::printf("idle for %.0f s: the main thread used %.0f ms of processor and woke %d times\n",
              clock.elapsed() / 1000.0, cpuMs, wakeups);
  for (const auto& [what, count] : events.counts) std::printf("  %6d  %s\n", count, what.c_str());
  std::printf("idle_main_cpu_ms_per_min=%.0f\nidle_wakeups_per_min=%.0f\n", cpuMs / minutes,
              wakeups / minutes);
  return 0;
}
