// The converted-files tab over 100,000 conversion records, opened offscreen as the program opens it: the
// load (its pool-thread part and its main-thread part apart, and the whole from the call to the records on
// screen), a reload of records the rows already show, one scroll step, checking a row, and a delete of 100
// checked rows (from the answer to the last completion, with the main thread's longest stall meanwhile;
// the goal is one frame, 16 ms). Times are wall-clock per operation; each benchmark reports the median
// and the maximum of its repetitions. Run it on the two cores the goals name:
//   taskset -c 0,1 build/bin/converted_list_bench
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <memory>
#include <random>

#include "Components/RowPoolListView.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "HistoryRecords.h"
#include "ListTiming.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/DataFolder.h"

namespace {

using namespace ListTiming;

constexpr int kRows = 100000;

struct Tab {
  std::mt19937 random{20261215};
  std::unique_ptr<SQLite::Database> db;
  std::shared_ptr<ConvertedInfoTable> table;
  std::unique_ptr<ConvertedViewController> screen;
  int added = kRows;

  Tab() {
    db = std::make_unique<SQLite::Database>(DataFolder::filePath("db.sqlite3").toStdString(),
                                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    HistoryRecords::fillConversions(*db, 0, kRows, random);
    table = ConvertedInfoTable::sharedInDataFolder();
    screen = std::make_unique<ConvertedViewController>();
    screen->resize(900, 600);
    load();
  }

  // Shows the tab (its first time) or loads again, and returns when the records are on screen.
  void load() {
    ListTiming::load(*screen, &ConvertedViewController::convertedInfosLoaded, [this] { screen->loadData(); });
  }

  std::shared_ptr<ConvertedRecords> read() {
    std::optional<ConvertedRecords> records = table->readRecords();
    return std::make_shared<ConvertedRecords>(records ? std::move(*records) : ConvertedRecords());
  }
};

// Made in main() and gone before the application is.
std::unique_ptr<Tab> gTab;

Tab& shared() {
  if (!gTab) gTab = std::make_unique<Tab>();
  return *gTab;
}

void BM_LoadPoolPart(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<ConvertedRecords> rows = t.read();
    state.SetIterationTime(seconds(timer));
    benchmark::DoNotOptimize(rows);
  }
}

void BM_LoadMainThreadPart(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) {
    state.PauseTiming();
    // Records of their own each time, as a load hands over.
    std::shared_ptr<ConvertedRecords> rows = t.read();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    t.screen->convertedInfoArray = std::move(rows);
    t.screen->reloadList();
    settle();
    state.SetIterationTime(seconds(timer));
  }
}

void BM_LoadWhole(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) ListTiming::timeWholeLoad(state, [&t] { t.load(); });
}

// A reload of the records the rows show already (a new appearance with nothing changed).
void BM_Reload(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    t.screen->reloadList();
    settle();
    state.SetIterationTime(seconds(timer));
  }
}

// One wheel notch (three single steps) down the list.
void BM_ScrollStep(benchmark::State& state) {
  ListTiming::timeScrollSteps(state, shared().screen->tableView->verticalScrollBar());
}

// A click on a row: checked, then unchecked the next time.
void BM_CheckRow(benchmark::State& state) {
  auto& t = shared();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    t.screen->toggleCheck(1);
    settle();
    state.SetIterationTime(seconds(timer));
  }
  t.screen->multiSelectSet.clear();
  t.screen->updateDeleteButton();
}

// Checks the first 100 records, answers "only_remove_title" and times from the answer to the last
// completion, sampling the main thread's longest stall meanwhile. The rows are put back between runs.
void BM_DeleteHundredChecked(benchmark::State& state) {
  auto& t = shared();
  double longestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int row = 0; row < 100; ++row) t.screen->setRecordChecked(t.screen->tableDD()->idAt(row), true);
    settle();
    const double stall =
        ListTiming::timeAnsweredDelete(state, *t.screen, &ConvertedViewController::deletesFinished,
                                       "only_remove_title", [&t] { t.screen->deleteSelectedItems(); });
    longestStall = std::max(longestStall, stall);
    HistoryRecords::fillConversions(*t.db, t.added, 100, t.random);
    t.added += 100;
    t.load();
    state.ResumeTiming();
  }
  state.counters["longest_main_thread_stall_ms"] = longestStall;
}

}  // namespace

BENCHMARK(BM_LoadPoolPart)->Apply(fifteen);
BENCHMARK(BM_LoadMainThreadPart)->Apply(fifteen);
BENCHMARK(BM_LoadWhole)->Apply(fifteen);
BENCHMARK(BM_Reload)->Apply(fifteen);
BENCHMARK(BM_ScrollStep)->Apply(fifteen);
BENCHMARK(BM_CheckRow)->Apply(fifteen);
BENCHMARK(BM_DeleteHundredChecked)->Apply(five);

int main(int argc, char** argv) {
  return ListTiming::runAll(
      argc, argv,
      [] {
        QDir().mkpath(DataFolder::path());
        shared();
      },
      [] { gTab.reset(); });
}
