#pragma once

#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include "App/AppDelegate.h"
#include "App/DownloaderWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Platform/FreedMemory.h"
#include "support/TestEnvironment.h"

// What the resident-memory benchmarks share: reading a level from the kernel's account of the process,
// saying where the memory is, waiting for the program in the event loop, and finding a window's screen
// once it shows. Main thread only.
namespace MemoryLevels {

// The process as the program's main sets it up (heaps shared before any thread starts, C number format,
// the application's name, staying when its last window closes), in a home of its own. Made first in main.
class Process {
 public:
  Process(int& argc, char** argv)
      : home_((FreedMemory::shareFewHeaps(), QDir::tempPath() + "/quillon-bench-XXXXXX")),
        prepared_((TestEnvironment::prepare(home_.path()), true)),
        app_(argc, argv) {
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setQuitOnLastWindowClosed(false);
  }

 private:
  QTemporaryDir home_;
  bool prepared_;
  QApplication app_;
};

// A field of /proc/self/status (VmRSS, RssAnon, RssFile, …) in megabytes; -1 when it is not there.
inline double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string head = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(head, 0) == 0) return std::stod(line.substr(head.size())) / 1024.0;
  }
  return -1;
}

inline double residentMegabytes() {
  return statusMegabytes("VmRSS");
}

// The kernel's high-water mark of the process's resident size: the peak, whatever thread made it, however
// briefly.
inline double peakMegabytes() {
  return statusMegabytes("VmHWM");
}

// Sets the high-water mark to what the process holds now (Linux 4.0 and later); false when it cannot.
inline bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// Where the resident memory is: the allocator's blocks in use, what it holds free without handing it back,
// and the mapped files (libraries, fonts).
inline void describe(const char* when) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("  %-28s resident %.1f MB: anonymous %.1f, files %.1f; heap in use %.1f, held free %.1f\n",
              when, residentMegabytes(), statusMegabytes("RssAnon"), statusMegabytes("RssFile"),
              (heap.uordblks + heap.hblkhd) / 1048576.0, heap.fordblks / 1048576.0);
  std::fflush(stdout);
}

// Waits in the event loop; a wait that runs out says what it waited for.
template <class Done>
bool waitFor(Done done, int ms, const char* what) {
  if (QTest::qWaitFor(done, ms)) return true;
  std::fprintf(stderr, "gave up after %d s waiting for %s\n", ms / 1000, what);
  return false;
}

// Lets the program run for ms, then deletes what it let go of.
inline void settle(int ms = 300) {
  QTest::qWait(ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A level is read once the program has done what it does after a change (lists reloading, rows deleted
// later, freed memory handed back); it waits a moment for more to end first.
inline void quiet() {
  settle(2500);
}

// The screen a window controller shows, once its window is on the screen.
template <class Screen, class Controller>
Screen* shownScreen(Controller* controller, const char* what) {
  if (!controller || !controller->window() || !QTest::qWaitForWindowExposed(controller->window())) {
    std::fprintf(stderr, "the %s window did not show\n", what);
    return nullptr;
  }
  return qobject_cast<Screen*>(controller->contentViewController());
}

// The program launched as it ships, but staying when its last window closes: its start screen once shown.
inline WelcomeViewController* launch(AppDelegate& delegate) {
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  return shownScreen<WelcomeViewController>(WelcomeWindowController::shared(), "start");
}

// The program launched, then its downloader tile pressed, which shows the downloader window and closes
// the start window: the downloader's home once shown.
inline DownloaderViewController* launchDownloader(AppDelegate& delegate) {
  WelcomeViewController* welcome = launch(delegate);
  if (!welcome) return nullptr;
  welcome->toDownloaderAction();
  return shownScreen<DownloaderViewController>(DownloaderWindowController::shared(), "downloader");
}

}  // namespace MemoryLevels
