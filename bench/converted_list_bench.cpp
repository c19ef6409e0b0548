// Costs of the converted-files tab's list for 1,000 records: the first showing, which makes a row widget
// per record, and a reload of records the rows already show (after a delete, or a new appearance with
// nothing changed), which only rebinds them. One widget per record: the first showing grows with the
// number of records, not with what fits on screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "Controllers/Converter/ConvertedViewController.h"
#include "support/TestEnvironment.h"

namespace {

QApplication& application() {
  static QTemporaryDir home{QDir::tempPath() + "/quillon-bench-XXXXXX"};
  static int argc = 1;
  static char name[] = "converted_list_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnvironment::prepare(home.path());
    return new QApplication(argc, argv);
  }();
  return *app;
}

QList<std::shared_ptr<ConvertedInfo>> records(int count) {
  QList<std::shared_ptr<ConvertedInfo>> rows;
  for (int i = 0; i < count; ++i) {
    rows << std::make_shared<ConvertedInfo>(
        i + 1, QStringLiteral("holiday %1").arg(i), QStringLiteral("Video"),
        QUrl::fromLocalFile(QStringLiteral("/home/user/Videos/Quillon/Converted/holiday %1.mp4").arg(i)), 215,
        48213007, 1920, 1080, std::nullopt);
  }
  return rows;
}

void FirstShowing(benchmark::State& state) {
  application();
  const auto rows = records(int(state.range(0)));
  for (auto _ : state) {
    ConvertedViewController tab;
    tab.resize(900, 600);
    tab.convertedInfoArray = rows;
    tab.reloadList();
  }
}

void Reload(benchmark::State& state) {
  application();
  ConvertedViewController tab;
  tab.resize(900, 600);
  tab.convertedInfoArray = records(int(state.range(0)));
  tab.reloadList();
  for (auto _ : state) tab.reloadList();
}

}  // namespace

BENCHMARK(FirstShowing)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Reload)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
