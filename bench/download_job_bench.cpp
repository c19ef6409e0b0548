// Cost of one downloader output line in the download job: parsing on the calling thread plus the row's view
// step on the main queue, with the task's row among 1, 100 or 1000 rows (the cost must not grow with the
// list).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Fetchora/DownloaderInfo.h"
#include "Services/DownloadProcessService.h"
#include "bench/OffscreenDownloadingList.h"
#include "support/TestEnvironment.h"

namespace {

void BM_ProgressLine(benchmark::State& state) {
  OffscreenDownloadingList list(QSize(900, 600));
  DownloadingDetailDD* source = list.source;
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  for (int i = 0; i < state.range(0); ++i) {
    auto task = std::make_shared<DownloaderInfo>();
    task->taskID = i + 1;
    task->title = QStringLiteral("Clip %1").arg(i);
    task->state = DownloaderTaskState::running;
    task->streamCount = 2;
    task->expectedSize = 13002342;
    tasks.append(task);
  }
  source->reload(tasks);
  const auto rows = std::make_shared<DownloadingRowPresenter>(source);
  const auto job = std::make_shared<DownloadProcessService>(tasks.last(), nullptr, nullptr, nullptr, rows);
  const QString line = QStringLiteral("[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05");
  for (auto _ : state) {
    job->analysisStringFunction(line);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLine)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
