// Resident memory while work finishes: download jobs of a 4-second loopback clip through Fetchora and the
// download job with its row (offscreen), then conversions through the converting tab, each recorded in the
// database as the program records them. Reports the resident size after the first and after the last of
// each (and with the files listed, before they convert), each split into heap in use, heap held free and
// mapped files, and the whole rise from the first download to the last conversion.
//   memory_bench [downloads] [conversions]
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>
#include <string>

#include "App/Support/DataFolder.h"
#include "Controllers/ConverterScreenFixture.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Fetchora/ConverterService.h"
#include "Fetchora/DownloaderInfo.h"
#include "Fetchora/DownloaderService.h"
#include "Models/DownloadedInfoTable.h"
#include "Platform/FreedMemory.h"
#include "Services/DownloadProcessService.h"
#include "bench/OffscreenDownloadingList.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string head = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(head, 0) == 0) return std::stod(line.substr(head.size())) / 1024.0;
  }
  return -1;
}

double residentMegabytes() {
  return statusMegabytes("VmRSS");
}

// Where the resident memory is: the allocator's blocks in use, what it holds free without handing it back,
// and the mapped files (libraries, fonts).
void describe(const char* when) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("  %-28s resident %.1f MB: anonymous %.1f, files %.1f; heap in use %.1f, held free %.1f\n",
              when, residentMegabytes(), statusMegabytes("RssAnon"), statusMegabytes("RssFile"),
              (heap.uordblks + heap.hblkhd) / 1048576.0, heap.fordblks / 1048576.0);
}

// Waits in the event loop; a wait that runs out says what it waited for.
template <class Done>
bool waitFor(Done done, int ms, const char* what) {
  if (QTest::qWaitFor(done, ms)) return true;
  std::fprintf(stderr, "gave up after %d s waiting for %s\n", ms / 1000, what);
  return false;
}

void settle(int ms = 300) {
  QTest::qWait(ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A level is read once the program has done what it does after a job ends, freed memory handed back
// included (it waits a moment for more jobs to end first).
void quiet() {
  settle(2500);
}

QString ytDlp() {
  const QString bundled = QStringLiteral(QUILLON_BUILD_BIN) + "/Resources/youtube-dl";
  const QString path = QFileInfo(bundled).isExecutable() ? bundled : QStandardPaths::findExecutable("yt-dlp");
  return QFileInfo(path).canonicalFilePath();
}

std::shared_ptr<DownloaderInfo> analyse(const QString& link) {
  std::optional<qint64> id;
  bool answered = false;
  DownloaderService::addToDownloadering(link, nullptr, [&](std::optional<qint64> result) {
    id = result;
    answered = true;
  });
  if (!waitFor([&] { return answered; }, 60000, "an analysis")) return nullptr;
  for (const auto& info : DownloaderService::DownloaderingList()) {
    if (id && info->taskID == *id) return info;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's main does, before any thread starts.
  FreedMemory::shareFewHeaps();
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  QApplication app(argc, argv);
  const int downloads = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  const int conversions = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

  const QString served = TestEnvironment::makeFolder("served");
  ClipMaker::make(served + "/clip.mp4");  // 4 s
  LoopbackServer server(served);
  if (!server.start()) return 1;
  const QString downloadFolder = TestEnvironment::makeFolder("downloads");
  DownloaderService::initService(ytDlp());
  DownloaderService::setDataFolder(DataFolder::path());
  DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(downloadFolder));
  ConverterScreen::useRealFfmpeg();
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(DataFolder::path()), DataFolder::path());

  OffscreenDownloadingList list(QSize(900, 600));
  DownloadingDetailDD* source = list.source;
  const auto rows = std::make_shared<DownloadingRowPresenter>(source);
  list.widget.show();

  double afterFirstDownload = 0;
  double afterDownloads = 0;
  int recorded = 0;
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  for (int i = 0; i < downloads; ++i) {
    const auto task = analyse(server.url("/clip.mp4"));
    if (!task) {
      std::fprintf(stderr, "analysis %d failed\n", i + 1);
      return 1;
    }
    task->formatCodes = "mp4";
    task->videoQualityText = "240p";
    task->targetExtension = "mp4";
    tasks.append(task);
    source->reload(tasks);
    const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table, rows);
    DownloadProcessService::bind(job);
    DownloaderService::fileFormatDownload(task);
    if (!waitFor(
            [&] {
              const auto state = task->state.load();
              return state == DownloaderTaskState::done || state == DownloaderTaskState::failed;
            },
            120000, "a download to end")) {
      return 1;
    }
    recorded += task->state.load() == DownloaderTaskState::done ? 1 : 0;
    settle();
    if (i == 0) {
      quiet();
      afterFirstDownload = residentMegabytes();
      describe("after the first download");
    }
  }
  quiet();
  afterDownloads = residentMegabytes();
  describe("after the last download");

  const QString sources = TestEnvironment::makeFolder("sources");
  QList<QUrl> files;
  for (int i = 0; i < conversions; ++i) {
    const QString path = QStringLiteral("%1/source-%2.mp4").arg(sources).arg(i);
    QFile::copy(served + "/clip.mp4", path);
    files << QUrl::fromLocalFile(path);
  }
  ConvertingViewController tab;
  tab.resize(960, 560);
  tab.show();
  tab.handleURL(files);
  if (!waitFor(
          [&] { return !tab.isLoadingSheetShown() && tab.converterMetaInfoArray().size() == conversions; },
          120000, "the files to be listed")) {
    return 1;
  }
  quiet();
  describe("with the files listed");
  tab.convertAllAction();
  double afterFirstConversion = 0;
  const bool ended = waitFor(
      [&] {
        const auto jobs = tab.converterMetaInfoArray();
        if (afterFirstConversion == 0 && !jobs.isEmpty() &&
            jobs.first()->convertStatus() == ConverterStatus::converted) {
          afterFirstConversion = residentMegabytes();
          describe("after the first conversion");
        }
        return ConverterScreen::allRunsEnded(tab);
      },
      600000, "the conversions to end");
  if (!ended) return 1;
  quiet();
  const double afterConversions = residentMegabytes();
  describe("after the last conversion");
  int converted = 0;
  for (const auto& job : tab.converterMetaInfoArray())
    converted += job->convertStatus() == ConverterStatus::converted;

  std::printf("downloads recorded %d of %d, conversions done %d of %d\n", recorded, downloads, converted,
              conversions);
  std::printf("resident: after the first download %.1f MB, after download %d %.1f MB (+%.1f)\n",
              afterFirstDownload, downloads, afterDownloads, afterDownloads - afterFirstDownload);
  std::printf("resident: after the first conversion %.1f MB, after conversion %d %.1f MB (+%.1f)\n",
              afterFirstConversion, conversions, afterConversions, afterConversions - afterFirstConversion);
  std::printf("rise from the first download to the last conversion: %.1f MB\n",
              afterConversions - afterFirstDownload);
  return 0;
}
