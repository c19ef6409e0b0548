// The finished-downloads tab over 100,000 recorded downloads, opened offscreen as the program opens it:
// the load (its pool-thread part and its main-thread part apart, and the whole from the call to the
// records on screen), every keystroke of a search under two sort orders, each sort choice and type filter,
// select all, one scroll step, and a delete of 100 checked rows under each of the four orders (with the
// main thread's longest stall while it runs). Times are wall-clock per operation; each benchmark reports
// the median and the maximum of its repetitions. Run it on the two cores the goals name:
//   taskset -c 0,1 build/bin/finished_list_bench
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "Components/RowPoolListView.h"
#include "Controllers/Downloader/DownloadedDetailDD.h"
#include "Controllers/Downloader/DownloadedViewController.h"
#include "HistoryRecords.h"
#include "ListTiming.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "Services/Models/DownloadedMetaInfoTableRow.h"
#include "Services/Support/DataFolder.h"

namespace {

using namespace ListTiming;

constexpr int kRows = 100000;

// A title of 20 to 80 characters, Latin or Japanese words or both.
QString title(std::mt19937& random) {
  return HistoryRecords::title(random, 20, 80);
}

void fill(SQLite::Database& db, int from, int count, std::mt19937& random) {
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(
      db,
      "INSERT INTO DownloadedInfo (coverImage, downloadWebIcon, title, type, url, duration, "
      "fileSize, resolution) VALUES (?, ?, ?, ?, ?, ?, ?, '1080p,128kbps,')");
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<qint64> size(1000000, 4000000000LL);
  std::uniform_int_distribution<qint64> seconds(10, 7200);
  for (int i = from; i < from + count; ++i) {
    const std::string n = std::to_string(i);
    insert.bind(1, "/home/user/Videos/Harrowgate/Downloaded/.thumbnail/" + n + "-cover.png");
    insert.bind(2, "/home/user/Videos/Harrowgate/Downloaded/.thumbnail/" + n + "-webIcon.png");
    insert.bind(3, title(random).toStdString());
    insert.bind(4, i % 5 == 0 ? "Audio" : "Video");
    insert.bind(5, "/home/user/Videos/Harrowgate/Downloaded/clip " + n + ".mp4");
    insert.bind(6, static_cast<int64_t>(percent(random) < 10 ? -1 : seconds(random)));
    insert.bind(7, static_cast<int64_t>(percent(random) < 10 ? -1 : size(random)));
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

struct Screen {
  std::mt19937 random{20261214};
  std::unique_ptr<SQLite::Database> db;
  std::shared_ptr<DownloadedInfoTable> table;
  std::unique_ptr<DownloadedViewController> screen;
  long peakAfterLoadKiB = 0;

  Screen() {
    const QString file = DataFolder::path() + "/db.sqlite3";
    db = std::make_unique<SQLite::Database>(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec(DownloadedInfoTableRow::create);
    db->exec(DownloadedMetaInfoTableRow::create);
    fill(*db, 0, kRows, random);
    table = DownloadedViewController::sharedTable();
    screen = std::make_unique<DownloadedViewController>();
    screen->resize(960, 640);
    load();
    peakAfterLoadKiB = peakResidentKiB();
  }

  // Shows the screen (its first time) or loads again, and returns when the records are on screen.
  void load() {
    ListTiming::load(*screen, &DownloadedViewController::downloadedInfosLoaded,
                     [this] { screen->loadDownloadedInfos(); });
  }

  static long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
  }

  DownloadedDetailDD& source() { return *screen->finishDetailDD(); }

  void search(const QString& text) {
    source().keywords = text;
    screen->reloadList();
  }

  void sort(const QString& key, bool asc) {
    source().sortBy = key;
    source().asc = asc;
    screen->reloadList();
  }
};

// Made in main() and gone before the application is: a screen outliving QApplication would crash at exit.
std::unique_ptr<Screen> gScreen;

Screen& shared() {
  if (!gScreen) gScreen = std::make_unique<Screen>();
  return *gScreen;
}

// CPU time of every thread of the process so far, in milliseconds: on a shared machine the wall-clock
// times wait for other programs too, this does not.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The load's halves and the whole.
void BM_LoadPoolPart(benchmark::State& state) {
  auto& s = shared();
  for (auto _ : state) {
    const double cpuBefore = processCpuMs();
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<DownloadedRecords> rows = DownloadedViewController::readDownloadedRows(s.table);
    state.SetIterationTime(seconds(timer));
    state.counters["process_cpu_ms"] = processCpuMs() - cpuBefore;
    benchmark::DoNotOptimize(rows);
  }
}

void BM_LoadMainThreadPart(benchmark::State& state) {
  auto& s = shared();
  const std::shared_ptr<DownloadedRecords> rows = DownloadedViewController::readDownloadedRows(s.table);
  QList<int> every;
  for (int i = 0; i < rows->size(); ++i) every.append(i);
  for (auto _ : state) {
    // Records of their own each time, as a load hands over.
    auto copy = std::make_shared<DownloadedRecords>(rows->reordered(every));
    QElapsedTimer timer;
    timer.start();
    s.screen->didLoadDownloadedInfos(std::move(copy));
    settle();
    state.SetIterationTime(seconds(timer));
  }
  state.counters["VmHWM_after_load_MiB"] = double(s.peakAfterLoadKiB) / 1024.0;
}

void BM_LoadWhole(benchmark::State& state) {
  auto& s = shared();
  for (auto _ : state) {
    double cpuBefore = 0;
    ListTiming::timeWholeLoad(state, [&s, &cpuBefore] {
      cpuBefore = processCpuMs();
      s.load();
    });
    state.counters["process_cpu_ms"] = processCpuMs() - cpuBefore;
  }
}

// One keystroke: what the text field's edit runs, from the text before it.
const QStringList kTyping = {QStringLiteral("s"), QStringLiteral("so"), QStringLiteral("son"),
                             QStringLiteral("song"), QString()};

void BM_Keystroke(benchmark::State& state) {
  auto& s = shared();
  const QString key = state.range(0) == 0 ? QStringLiteral("Date") : QStringLiteral("Name");
  const int step = int(state.range(1));
  s.sort(key, false);
  for (auto _ : state) {
    // The text before this keystroke: typing forward, and the last backspace from "s" to nothing.
    s.search(step == 0 || step == 4 ? (step == 4 ? QStringLiteral("s") : QString()) : kTyping.at(step - 1));
    settle();
    QElapsedTimer timer;
    timer.start();
    s.search(kTyping.at(step));
    settle();
    state.SetIterationTime(seconds(timer));
  }
  state.SetLabel((key + " \"" + kTyping.at(step) + "\"").toStdString());
  s.search(QString());
}

// A sort choice in one direction, or a type filter, from another order (so that nothing is reused).
void BM_SortChoice(benchmark::State& state) {
  auto& s = shared();
  const QString key = DownloadedViewController::filter().at(int(state.range(0)));
  const bool asc = state.range(1) != 0;
  for (auto _ : state) {
    s.sort(key == QLatin1String("Duration") ? QStringLiteral("Size") : QStringLiteral("Duration"), true);
    settle();
    QElapsedTimer timer;
    timer.start();
    s.sort(key, asc);
    settle();
    state.SetIterationTime(seconds(timer));
  }
  state.SetLabel((key + (asc ? " ascending" : " descending")).toStdString());
  s.sort(QStringLiteral("Date"), false);
}

void BM_SelectAll(benchmark::State& state) {
  auto& s = shared();
  for (auto _ : state) {
    if (s.screen->isSelectAll) s.screen->selectAllAction();
    settle();
    QElapsedTimer timer;
    timer.start();
    s.screen->selectAllAction();
    settle();
    state.SetIterationTime(seconds(timer));
  }
  state.SetLabel(std::to_string(s.source().numberOfRowsInTableView()) + " rows");
  if (s.screen->isSelectAll) s.screen->selectAllAction();
}

// One wheel notch (three single steps) down the list.
void BM_ScrollStep(benchmark::State& state) {
  ListTiming::timeScrollSteps(state, shared().screen->tableView()->verticalScrollBar());
}

// Under one order, checks the first 100 rows, answers "only_remove_title" and times from the answer to the
// last completion, sampling the main thread's longest stall meanwhile (the goal is one frame, 16 ms). The
// rows are put back between runs.
void BM_DeleteHundredChecked(benchmark::State& state) {
  auto& s = shared();
  const QString key = DownloadedViewController::filter().at(int(state.range(0)));
  double longestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.search(QString());
    s.sort(key, false);
    settle();
    for (int row = 0; row < 100; ++row) s.screen->selectRow(row);
    const double stall =
        ListTiming::timeAnsweredDelete(state, *s.screen, &DownloadedViewController::deleteFinished,
                                       "only_remove_title", [&s] { s.screen->multiDeleteAction(); });
    longestStall = std::max(longestStall, stall);
    static int putBack = 0;
    fill(*s.db, kRows + 100 * ++putBack, 100, s.random);
    s.load();
    state.ResumeTiming();
  }
  state.counters["longest_main_thread_stall_ms"] = longestStall;
  state.SetLabel((key + " descending").toStdString());
  s.sort(QStringLiteral("Date"), false);
}

}  // namespace

BENCHMARK(BM_LoadPoolPart)->Apply(fifteen);
BENCHMARK(BM_LoadMainThreadPart)->Apply(fifteen);
BENCHMARK(BM_LoadWhole)->Apply(fifteen);
BENCHMARK(BM_Keystroke)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Apply(fifteen);
BENCHMARK(BM_SortChoice)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Apply(fifteen);
BENCHMARK(BM_SelectAll)->Apply(fifteen);
BENCHMARK(BM_ScrollStep)->Apply(fifteen);
BENCHMARK(BM_DeleteHundredChecked)->DenseRange(0, 3)->Apply(five);

int main(int argc, char** argv) {
  return ListTiming::runAll(
      argc, argv, [] { shared(); }, [] { gScreen.reset(); });
}
