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
//
// With --segments, the page is a DASH manifest on the loopback server whose streams come in that many
// segments each, and the real yt-dlp analyses it (its description is some 290 bytes a segment: 29 MB for
// 100,000); the download is the stand-in's, as the memory in question is the description's, not the
// bytes'. After one small task as a warm-up, three rounds (unless given) of one such task each, removed by
// the user while it downloads (its row deleted), or with "recorded" downloaded and recorded; the resident
// size is read before, sampled for its peak while the rounds run, and read after each round:
//   segments_<N>_before_mb=<MB> segments_<N>_peak_mb=<MB> segments_<N>_after_mb=<MB> (after the last round)
//   taskset -c 0,1 build/bin/task_memory_bench --segments 100000 [rounds] [removed|recorded]
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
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
// output template puts it ("<work folder>/stream-<position>.<ext>", beside the working directory).
QByteArray standInScript(const QString& clip, const QString& realTool, bool holds = false) {
  if (!realTool.isEmpty()) {
    // The real tool analyses; each stream of the description is written as the clip, or, when the download
    // holds, begun as a partial file and never finished.
    return QStringLiteral(
               "#!/bin/sh\n"
               "for a in \"$@\"; do\n"
               "  case \"$a\" in\n"
               "    --version) echo 2099.01.01; exit 0;;\n"
               "    -J) exec '%2' \"$@\";;\n"
               "  esac\n"
               "done\n"
               "exec /usr/bin/python3 -c '\n"
               "import json, shutil, sys, time\n"
               "page = json.load(sys.stdin)\n"
               "for f in page[\"formats\"]:\n"
               "    name = \"%s/%s#%s.%s\" % (page[\"fetchora_folder\"], f[\"format_id\"], page[\"title\"], "
               "f[\"ext\"])\n"
               "    if %3:\n"
               "        open(name + \".part\", \"wb\").write(b\"0\" * 1000)\n"
               "        time.sleep(600)\n"
               "    shutil.copyfile(sys.argv[1], name)\n"
               "' '%1'\n")
        .arg(clip, realTool, holds ? QStringLiteral("True") : QStringLiteral("False"))
        .toUtf8();
  }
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
             "cp '%1' \"$folder/stream-0.mp4\" || exit 1\n")
      .arg(clip)
      .toUtf8();
}

// The link analysed as a user pastes it: the option sheet, once it lists a stream; none when it does not.
DownloadClipViewController* openSheet(DownloadingViewController* tab, const QString& link) {
  tab->analyzeLinkTextField()->setText(link);
  QTest::mouseClick(tab->analyzeButton(), Qt::LeftButton);
  if (!waitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, 60000, "the option sheet"))
    return nullptr;
  DownloadClipViewController* sheet = tab->clipViewController();
  if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return nullptr;
  }
  return sheet;
}

// One task as a user makes it; answers whether it ended recorded. The finished files in the download folder
// are removed.
bool runTask(DownloadingViewController* tab, const QString& link) {
  DownloadClipViewController* sheet = openSheet(tab, link);
  if (!sheet) return false;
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
  for (const QString& name : folder.entryList({QStringLiteral("*.mp4")}, QDir::Files)) folder.remove(name);
  return true;
}

// One task as a user makes it, removed while it downloads: its row deleted once its downloader has begun its
// stream. Answers whether it went, with its work folder.
bool removeWhileDownloading(DownloadingViewController* tab, const QString& link) {
  DownloadClipViewController* sheet = openSheet(tab, link);
  if (!sheet) return false;
  std::weak_ptr<DownloaderInfo> task = sheet->downloaderInfo;
  const qint64 id = sheet->downloaderInfo->taskID;
  const QString work = sheet->downloaderInfo->workFolderURL.toLocalFile();
  ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  if (!waitFor([&] { return !QDir(work).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty(); },
               60000, "the download to begin"))
    return false;
  tab->deleteRowTask(id);
  return waitFor([&] { return task.expired() && !QFileInfo::exists(work); }, 60000, "the task to go");
}

// A DASH manifest of one video and one audio stream, each in `segments` segments of two seconds, as a
// packager writes one for a long recording: a template, which the tool lists segment by segment.
QByteArray manifest(int segments) {
  // Not QString::arg: the template's "%05d" is the packager's.
  return QByteArray(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
             "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" "
             "type=\"static\" mediaPresentationDuration=\"PT@S\" minBufferTime=\"PT2S\">\n"
             "<Period id=\"0\" start=\"PT0S\">\n"
             "<AdaptationSet id=\"0\" contentType=\"video\" mimeType=\"video/mp4\">\n"
             "<Representation id=\"0\" codecs=\"avc1.64000d\" bandwidth=\"300000\" width=\"320\" "
             "height=\"240\" frameRate=\"25\">\n"
             "<SegmentTemplate timescale=\"1000\" duration=\"2000\" "
             "initialization=\"init-$RepresentationID$.m4s\" "
             "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\"/>\n"
             "</Representation></AdaptationSet>\n"
             "<AdaptationSet id=\"1\" contentType=\"audio\" mimeType=\"audio/mp4\">\n"
             "<Representation id=\"1\" codecs=\"mp4a.40.2\" bandwidth=\"65000\" "
             "audioSamplingRate=\"44100\">\n"
             "<SegmentTemplate timescale=\"1000\" duration=\"2000\" "
             "initialization=\"init-$RepresentationID$.m4s\" "
             "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\"/>\n"
             "</Representation></AdaptationSet>\n"
             "</Period></MPD>\n")
      .replace("PT@S", "PT" + QByteArray::number(2 * segments) + "S");
}

// The most resident memory seen while it lives, read every 20 ms on the main thread's event loop (the
// description is read on Fetchora's threads meanwhile).
class PeakSampler {
 public:
  PeakSampler() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, residentMegabytes()); });
    timer_.start(20);
  }
  double peak() const { return std::max(peak_, residentMegabytes()); }

 private:
  QTimer timer_;
  double peak_ = 0;
};

void writeStandIn(const QString& path, const QByteArray& script) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0) std::exit(1);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The --segments rounds: a task of a manifest of that many segments, three times (or rounds).
int segmentRounds(DownloadingViewController* tab, LoopbackServer& server, const QString& clip, int segments,
                  int rounds, bool removed) {
  const QString realTool = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
  if (realTool.isEmpty()) {
    std::fprintf(stderr, "yt-dlp is not installed\n");
    return 1;
  }
  const QString standIn = TestEnvironment::makeFolder("tools") + "/yt-dlp";
  writeStandIn(standIn, standInScript(clip, realTool));
  DownloaderService::initService(standIn);
  std::printf("each round: %s\n", removed ? "removed while it downloads" : "downloaded and recorded");
  server.setRoute("/small/manifest.mpd", 200, manifest(10), "application/dash+xml");
  server.setRoute("/long/manifest.mpd", 200, manifest(segments), "application/dash+xml");
  if (!runTask(tab, server.url("/small/manifest.mpd"))) return 1;
  quiet();
  if (removed) writeStandIn(standIn, standInScript(clip, realTool, true));
  const double before = residentMegabytes();
  describe("before");
  PeakSampler sampler;
  double after = before;
  for (int round = 1; round <= rounds; ++round) {
    const QString link = server.url("/long/manifest.mpd");
    if (!(removed ? removeWhileDownloading(tab, link) : runTask(tab, link))) {
      std::fprintf(stderr, "round %d of %d\n", round, rounds);
      return 1;
    }
    quiet();
    after = residentMegabytes();
    const std::string when = "after round " + std::to_string(round);
    describe(when.c_str());
  }
  std::printf("tasks listed at the end: %d\n", int(DownloaderService::DownloaderingList().size()));
  std::printf("segments_%d_before_mb=%.1f segments_%d_peak_mb=%.1f segments_%d_after_mb=%.1f\n", segments,
              before, segments, sampler.peak(), segments, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Process process(argc, argv);
  const bool segmentsMode = argc > 2 && QByteArray(argv[1]) == "--segments";
  const int tasks = !segmentsMode && argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const int warmUp = !segmentsMode && argc > 2 ? std::max(1, atoi(argv[2])) : 20;

  const QString served = TestEnvironment::makeFolder("served");
  const QString clip = served + "/clip.mp4";
  if (!ClipMaker::make(clip)) return 1;
  LoopbackServer server(served);  // the page's site icon is asked for there
  if (!server.start()) return 1;

  AppDelegate delegate;
  DownloaderViewController* downloader = launchDownloader(delegate);
  if (!downloader) return 1;
  DownloadingViewController* tab = downloader->downloadingViewController();

  if (segmentsMode) {
    return segmentRounds(tab, server, clip, std::max(1, atoi(argv[2])),
                         argc > 3 ? std::max(1, atoi(argv[3])) : 3,
                         argc <= 4 || QByteArray(argv[4]) != "recorded");
  }
  const QString standIn = TestEnvironment::makeFolder("tools") + "/yt-dlp";
  writeStandIn(standIn, standInScript(clip, {}));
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
