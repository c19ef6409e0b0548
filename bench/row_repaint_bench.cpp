// A downloading row in a shown window fed 200 progress lines a second for 10 seconds, as a fast download
// feeds it: the main thread's CPU over those seconds (parsing is on the feeding thread, as it is on
// Fetchora's; the row's updates, layout and painting are on the main thread) and how often the row and its
// bar were painted. Run on Qt's offscreen platform by default, or on a display with QT_QPA_PLATFORM=xcb.
//   row_repaint_bench [seconds] [lines per second]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "MainThreadCost.h"
#include "OffscreenDownloadingList.h"
#include "Services/DownloadProcessService.h"
#include "support/EventCounter.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int perSecond = argc > 2 ? std::max(1, atoi(argv[2])) : 200;

  OffscreenDownloadingList list(QSize(900, 400));
  DownloadingDetailDD* source = list.source;
  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = 1;
  task->title = QStringLiteral("A clip downloading fast");
  task->state = DownloaderTaskState::running;
  task->streamCount = 1;
  task->expectedSize = 130023420;
  source->reload({task});
  list.widget.show();
  if (!QTest::qWaitForWindowExposed(&list.widget)) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  DownloadingCellView* cell = source->rowCell.value(1).data();
  if (!cell) {
    std::fprintf(stderr, "no row\n");
    return 1;
  }
  EventCounter rowPaints(QEvent::Paint), barPaints(QEvent::Paint);
  cell->installEventFilter(&rowPaints);
  for (QWidget* part : cell->progressIndicator()->findChildren<QWidget*>())
    part->installEventFilter(&barPaints);
  cell->progressIndicator()->installEventFilter(&barPaints);
  const auto rows = std::make_shared<DownloadingRowPresenter>(source);
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, nullptr, rows);
  QTest::qWait(500);  // the first layout and paint are not what is measured

  const int total = seconds * perSecond;
  QThread* feeder = QThread::create([&] {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < total; ++i) {
      const double percent = 100.0 * i / total;
      job->analysisStringFunction(QStringLiteral("[download]  %1% of  124.00MiB at   12.21MiB/s ETA 00:%2")
                                      .arg(percent, 0, 'f', 1)
                                      .arg((total - i) / perSecond % 60, 2, 10, QLatin1Char('0')));
      const qint64 due = qint64(1000.0 * (i + 1) / perSecond);
      const qint64 wait = due - clock.elapsed();
      if (wait > 0) QThread::msleep(wait);
    }
  });
  QEventLoop loop;
  QObject::connect(feeder, &QThread::finished, &loop, &QEventLoop::quit);
  const double cpuBefore = threadCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  feeder->start();
  loop.exec();
  QTest::qWait(300);  // the last update and the bar's last frames
  const double cpu = threadCpuSeconds() - cpuBefore;
  const double elapsed = wall.elapsed() / 1000.0;
  feeder->wait();
  delete feeder;
  std::printf("platform %s, %d lines at %d a second over %.2f s\n",
              qPrintable(QGuiApplication::platformName()), total, perSecond, elapsed);
  std::printf("main thread CPU: %.3f s = %.2f %% of a core\n", cpu, 100.0 * cpu / elapsed);
  std::printf("row painted %d times (%.1f a second), its bar %d times (%.1f a second)\n", rowPaints.count,
              rowPaints.count / elapsed, barPaints.count, barPaints.count / elapsed);
  return 0;
}
