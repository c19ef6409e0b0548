// Resident memory while work finishes, in the program's own windows as a user moves through them: the start
// window first, then the downloader window, where the link of each download (a 4-second loopback clip) is
// put into the analyse bar, analysed, given its stream in the option sheet and downloaded into the
// downloading tab's rows; then the converter window (the downloader window closed, as the program leaves
// it), where the files are added and converted, each recorded in the database as the program records
// them. Reports the resident size after the first and after the last of each (and with the files listed,
// before they convert), each split into heap in use, heap held free and mapped files, and the whole rise
// from the first download to the last conversion. The windows are real top-level windows on the platform
// the process runs on (offscreen unless QT_QPA_PLATFORM says otherwise).
//   memory_bench [downloads] [conversions]
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include "App/AppDelegate.h"
#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/ConverterScreenFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "MemoryLevels.h"
#include "Platform/FreedMemory.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

using namespace MemoryLevels;

// One download as a user makes it: the link pasted into the analyse bar, analyse, the first stream chosen in
// the option sheet, download. Answers the task, or null when the sheet did not come.
std::shared_ptr<DownloaderInfo> download(DownloadingViewController* tab, const QString& link) {
  tab->analyzeLinkTextField()->setText(link);
  QTest::mouseClick(tab->analyzeButton(), Qt::LeftButton);
  if (!waitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, 60000, "the option sheet"))
    return nullptr;
  DownloadClipViewController* sheet = tab->clipViewController();
  DownloadClipDD* streams = sheet->clipDD();
  if (!streams || !streams->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return nullptr;
  }
  const std::shared_ptr<DownloaderInfo> task = sheet->downloaderInfo;
  ClipSheetFixture::click(streams->cellForRow(0));
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  if (tab->clipSheet()) {
    std::fprintf(stderr, "the option sheet stayed after download\n");
    return nullptr;
  }
  return task;
}

}  // namespace

int main(int argc, char** argv) {
  Process process(argc, argv);
  const int downloads = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  const int conversions = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

  const QString served = TestEnvironment::makeFolder("served");
  ClipMaker::make(served + "/clip.mp4");  // 4 s
  LoopbackServer server(served);
  if (!server.start()) return 1;

  // The program's launch: its folders, tools (the bundled yt-dlp and ffmpeg beside this program), log,
  // menu and the start window; then the downloader tile, which shows the downloader window and closes the
  // start window.
  AppDelegate delegate;
  DownloaderViewController* downloader = launchDownloader(delegate);
  if (!downloader) return 1;
  DownloadingViewController* tab = downloader->downloadingViewController();

  double afterFirstDownload = 0;
  double afterDownloads = 0;
  int recorded = 0;
  for (int i = 0; i < downloads; ++i) {
    const auto task = download(tab, server.url("/clip.mp4"));
    if (!task) {
      std::fprintf(stderr, "download %d did not start\n", i + 1);
      return 1;
    }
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
  // The converter button: the converter window comes, the downloader window closes.
  QTest::mouseClick(downloader->toConverterButton(), Qt::LeftButton);
  auto* converter = shownScreen<ConverterViewController>(ConverterWindowController::shared(), "converter");
  if (!converter) return 1;
  if (downloader->window()->isVisible()) {
    std::fprintf(stderr, "the downloader window stayed open\n");
    return 1;
  }
  ConvertingViewController& converting = *converter->convertingViewController();
  converting.handleURL(files);
  if (!waitFor(
          [&] {
            return !converting.isLoadingSheetShown() &&
                   converting.converterMetaInfoArray().size() == conversions;
          },
          120000, "the files to be listed")) {
    return 1;
  }
  quiet();
  describe("with the files listed");
  QTest::mouseClick(converting.convertAllButton, Qt::LeftButton);
  double afterFirstConversion = 0;
  const bool ended = waitFor(
      [&] {
        const auto jobs = converting.converterMetaInfoArray();
        if (afterFirstConversion == 0 && !jobs.isEmpty() &&
            jobs.first()->convertStatus() == ConverterStatus::converted) {
          afterFirstConversion = residentMegabytes();
          describe("after the first conversion");
        }
        return ConverterScreen::allRunsEnded(converting);
      },
      600000, "the conversions to end");
  if (!ended) return 1;
  quiet();
  const double afterConversions = residentMegabytes();
  describe("after the last conversion");
  int converted = 0;
  for (const auto& job : converting.converterMetaInfoArray())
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
