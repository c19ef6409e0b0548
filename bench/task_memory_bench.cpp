// Resident memory over many download tasks: whether a task leaves anything behind once it has ended. The
// program runs as it ships (its launch, the downloader window, ffmpeg, the database), but yt-dlp is a small
// script standing in for it, so that a thousand tasks take minutes and no network: it answers the analysis
// with one MP4 stream and "downloads" by copying a clip that ffmpeg made at start into the task's work
// folder. Each task goes the user's road: the link into the analyse bar, the option sheet, its stream chosen,
// Download; it then ends recorded (converted, probed, written to the database, its work folder removed),
// and its finished file is removed so that every task writes under the same name.
//
// After a warm-up of a few tasks (the first of anything fills caches that stay), the resident size is read,
// the tasks run, and it is read again; the last line says how much it grew:
//   tasks_<N>_growth_mb=<MB>
//   taskset -c 0,1 build/bin/task_memory_bench [tasks] [warm-up]
// (1000 tasks and a warm-up of 20 unless given; offscreen unless QT_QPA_PLATFORM says otherwise.)
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include "App/AppDelegate.h"
#include "App/DownloaderWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "MemoryLevels.h"
#include "Platform/FreedMemory.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

using namespace MemoryLevels;

// yt-dlp's part, as far as the program sees it: "--version"; "-J" with the link on standard input gives an
// analysis; anything else reads its stream's description on standard input and writes the clip where the
// output template puts it ("<work folder>/<format id>#<title>.<ext>", beside the working directory).
QByteArray standInScript(const QString& clip) {
  return QStringLiteral(
             "#!/bin/sh\n"
             "for a in \"$@\"; do\n"
             "  case \"$a\" in\n"
             "    --version) echo 2099.01.01; exit 0;;\n"
             "    -J) analyse=1;;\n"
             "  esac\n"
             "done\n"
             "input=$(cat)\n"
             "if [ -n \"$analyse\" ]; then\n"
             "  link=$(printf '%s\\n' \"$input\" | head -n 1)\n"
             "  printf '{\"id\":\"clip\",\"title\":\"clip\",\"webpage_url\":\"%s\",\"duration\":4,"
             "\"formats\":[{\"format_id\":\"mp4\",\"ext\":\"mp4\",\"vcodec\":\"avc1\",\"acodec\":\"mp4a\","
             "\"height\":240,\"url\":\"%s\"}]}\\n' \"$link\" \"$link\"\n"
             "  exit 0\n"
             "fi\n"
             "folder=$(printf '%s' \"$input\" | sed -n 's/.*\"fetchora_folder\":\"\\([^\"]*\\)\".*/\\1/p')\n"
             "[ -n \"$folder\" ] || { echo 'ERROR: no folder in the description' >&2; exit 1; }\n"
             "cp '%1' \"$folder/mp4#clip.mp4\" || exit 1\n")
      .arg(clip)
      .toUtf8();
}

// One task as a user makes it; answers whether it ended recorded.
bool runTask(DownloadingViewController* tab, const QString& link) {
  tab->analyzeLinkTextField()->setText(link);
  QTest::mouseClick(tab->analyzeButton(), Qt::LeftButton);
  if (!waitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, 60000, "the option sheet"))
    return false;
  DownloadClipViewController* sheet = tab->clipViewController();
  if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return false;
  }
  const std::weak_ptr<DownloaderInfo> task = sheet->downloaderInfo;
  const QString work = sheet->downloaderInfo->workFolderURL.toLocalFile();
  ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  bool recorded = false;
  const bool ended = waitFor(
      [&] {
        const auto live = task.lock();
        // Only a recorded task is let go of on this road, once its folder is removed.
        recorded = !live || live->state.load() == DownloaderTaskState::done;
        return !live || live->state.load() == DownloaderTaskState::failed ||
               (recorded && !QFileInfo::exists(work));
      },
      60000, "a task to end");
  if (!ended || !recorded || QFileInfo::exists(work)) {
    std::fprintf(stderr, "a task did not end recorded\n");
    return false;
  }
  QDir folder(QFileInfo(work).absolutePath());
  for (const QString& name : folder.entryList({QStringLiteral("clip*.mp4")}, QDir::Files))
    folder.remove(name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Process process(argc, argv);
  const int tasks = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const int warmUp = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

  const QString served = TestEnvironment::makeFolder("served");
  const QString clip = served + "/clip.mp4";
  if (!ClipMaker::make(clip)) return 1;
  LoopbackServer server(served);  // the page's site icon is asked for there
  if (!server.start()) return 1;

  AppDelegate delegate;
  DownloaderViewController* downloader = launchDownloader(delegate);
  if (!downloader) return 1;
  DownloadingViewController* tab = downloader->downloadingViewController();

  const QString standIn = TestEnvironment::makeFolder("tools") + "/yt-dlp";
  QFile script(standIn);
  if (!script.open(QIODevice::WriteOnly) || script.write(standInScript(clip)) < 0) return 1;
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  DownloaderService::initService(standIn);

  const QString link = server.url("/page.html");
  for (int i = 0; i < warmUp; ++i) {
    if (!runTask(tab, link)) return 1;
  }
  quiet();
  const double before = residentMegabytes();
  describe("after the warm-up");
  for (int i = 0; i < tasks; ++i) {
    if (!runTask(tab, link)) {
      std::fprintf(stderr, "task %d of %d\n", i + 1, tasks);
      return 1;
    }
    if ((i + 1) % 100 == 0) {
      std::printf("  %d tasks: resident %.1f MB, tasks listed %d\n", i + 1, residentMegabytes(),
                  int(DownloaderService::DownloaderingList().size()));
      std::fflush(stdout);
    }
  }
  quiet();
  const double after = residentMegabytes();
  describe("after the tasks");
  std::printf("tasks listed at the end: %d\n", int(DownloaderService::DownloaderingList().size()));
  std::printf("tasks_%d_growth_mb=%.1f\n", tasks, after - before);
  return 0;
}
