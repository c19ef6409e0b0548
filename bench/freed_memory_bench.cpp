// What handing freed heap memory back to the system (FreedMemory, malloc_trim) costs and what it gives, after
// loads of the finished-downloads tab over 100,000 recorded downloads, opened offscreen as the program opens
// it. Each round loads the list again and then watches the main thread for 3 s, in which the hand-back the
// load asked for runs on the utility pool; the main thread meanwhile ticks every millisecond and allocates a
// little on each tick, as painting and events do. Per round: the main thread's longest gap between ticks,
// how long the trim itself took and the resident size just before and after it, and the resident size
// after the load and after the 3 s.
//
// The trim is this program's own call to malloc_trim, caught here: "trim" lets it through, "none" drops it,
// everything else the same. Without an argument the bench runs both, each in a process of its own (what the
// heap holds depends on what it held before), and prints a summary line per mode:
//   taskset -c 0,1 build/bin/freed_memory_bench [trim|none] [rounds]
#include <SQLiteCpp/Database.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Controllers/Downloader/DownloadedViewController.h"
#include "HistoryRecords.h"
#include "Platform/FreedMemory.h"
#include "Services/Support/DataFolder.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kRows = 100000;
constexpr int kWatchMs = 3000;

std::atomic<bool> gLetTrimsThrough{true};
std::atomic<int> gTrims{0};
std::atomic<qint64> gTrimStartNs{0};
std::atomic<qint64> gTrimEndNs{0};
std::atomic<long> gResidentBeforeTrimKiB{0};
std::atomic<long> gResidentAfterTrimKiB{0};
std::atomic<char> gTouched{0};  // keeps the compiler from dropping what a tick allocates

QElapsedTimer& sinceStart() {
  static QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return started;
}

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/statm"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = status.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

}  // namespace

// The program's hand-back reaches the C library through this: the executable's definition comes first.
extern "C" int malloc_trim(size_t pad) {
  using Trim = int (*)(size_t);
  static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
  gResidentBeforeTrimKiB = residentKiB();
  gTrimStartNs = sinceStart().nsecsElapsed();
  const int given = gLetTrimsThrough.load() && real ? real(pad) : 0;
  gTrimEndNs = sinceStart().nsecsElapsed();
  gResidentAfterTrimKiB = residentKiB();
  ++gTrims;
  return given;
}

namespace {

struct Round {
  double longestGapMs = 0;
  double trimMs = 0;
  double residentAfterLoadMiB = 0;
  double residentBeforeTrimMiB = 0;
  double residentAfterTrimMiB = 0;
  double residentAfterWatchMiB = 0;
};

double mib(long kib) {
  return double(kib) / 1024.0;
}

Round runRound(DownloadedViewController& screen) {
  Round round;
  QEventLoop loaded;
  QObject::connect(&screen, &DownloadedViewController::downloadedInfosLoaded, &loaded, &QEventLoop::quit);
  if (screen.isVisible()) {
    screen.loadDownloadedInfos();
  } else {
    screen.show();
  }
  loaded.exec();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  round.residentAfterLoadMiB = mib(residentKiB());

  const int trimsBefore = gTrims.load();
  QElapsedTimer beat;
  beat.start();
  double longest = 0;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longest = std::max(longest, double(beat.nsecsElapsed()) / 1e6);
    beat.restart();
    // What an event or a paint allocates and frees.
    std::unique_ptr<char[]> some(new char[200]);
    some[0] = char(longest);
    gTouched = some[0];
  });
  ticks.start();
  QEventLoop watch;
  QTimer::singleShot(kWatchMs, &watch, &QEventLoop::quit);
  watch.exec();
  ticks.stop();
  round.longestGapMs = longest;
  round.residentAfterWatchMiB = mib(residentKiB());
  if (gTrims.load() != trimsBefore) {
    round.trimMs = double(gTrimEndNs.load() - gTrimStartNs.load()) / 1e6;
    round.residentBeforeTrimMiB = mib(gResidentBeforeTrimKiB.load());
    round.residentAfterTrimMiB = mib(gResidentAfterTrimKiB.load());
  }
  return round;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

int runMode(bool trim, int rounds, int argc, char** argv) {
  gLetTrimsThrough = trim;
  // As the program's main does, before any thread starts.
  FreedMemory::shareFewHeaps();
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  {
    std::mt19937 random(20261215);
    SQLite::Database db((DataFolder::path() + "/db.sqlite3").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    HistoryRecords::fillDownloads(db, 0, kRows, random);
  }
  auto screen = std::make_unique<DownloadedViewController>();
  screen->resize(960, 640);
  const char* mode = trim ? "trim" : "none";
  std::vector<double> gaps, trims, returned, afterLoad, afterWatch;
  // The first round makes what stays for the life of the process; it is shown, not summed.
  for (int i = 0; i <= rounds; ++i) {
    const Round r = runRound(*screen);
    std::printf(
        "%s round %d: longest_main_gap_ms=%.1f trim_ms=%.1f resident_after_load_mib=%.1f "
        "before_trim_mib=%.1f after_trim_mib=%.1f after_watch_mib=%.1f\n",
        mode, i, r.longestGapMs, r.trimMs, r.residentAfterLoadMiB, r.residentBeforeTrimMiB,
        r.residentAfterTrimMiB, r.residentAfterWatchMiB);
    if (i == 0) continue;
    gaps.push_back(r.longestGapMs);
    trims.push_back(r.trimMs);
    returned.push_back(r.residentBeforeTrimMiB - r.residentAfterTrimMiB);
    afterLoad.push_back(r.residentAfterLoadMiB);
    afterWatch.push_back(r.residentAfterWatchMiB);
  }
  std::printf(
      "%s summary over %d rounds: longest_main_gap_ms median=%.1f max=%.1f; trim_ms median=%.1f "
      "max=%.1f; returned_mib median=%.1f; resident_after_load_mib median=%.1f; "
      "resident_after_watch_mib median=%.1f\n",
      mode, rounds, median(gaps), maximum(gaps), median(trims), maximum(trims), median(returned),
      median(afterLoad), median(afterWatch));
  std::fflush(stdout);
  screen.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
  if (mode == QLatin1String("trim") || mode == QLatin1String("none")) {
    return runMode(mode == QLatin1String("trim"), rounds, argc, argv);
  }
  for (const char* each : {"none", "trim"}) {
    const std::string command = std::string("'") + argv[0] + "' " + each + " " + std::to_string(rounds);
    if (std::system(command.c_str()) != 0) return 1;
  }
  return 0;
}
