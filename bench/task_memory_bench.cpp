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
// With --segments, what a long video's description costs, all on the user's road with the bundled yt-dlp:
// the page is a DASH manifest whose video and audio come in that many two-second segments each (a
// description of some 290 bytes a segment: 29 MB for 100,000), served by a loopback server in a process of
// its own (so that its memory is not weighed with the program's); the program analyses it, shows its sheet,
// and downloads its video stream, every segment of it, merges, probes and records it. One small task goes
// first as a warm-up; then the kernel's high-water mark of the process is reset to what it holds, the
// resident size read, one such task run (or rounds), and the high-water mark read: the peak, whatever thread
// made it; it is read too once the download has its streams (the analysis, the sheet, the plan and the
// download: what the description costs), before the streams are read in and merged, and the finished file
// probed and recorded.
// The sheet's delay is from the end of the analysis's process (the program's log line of it) to the sheet's
// first paint; the whole wait, from the Analyze click to that paint, is printed beside it (a reading done
// while the tool still prints is no gain when it only makes the tool end later):
//   segments_<N>_description_mb=<MB> segments_<N>_sheet_ms=<ms> segments_<N>_click_to_sheet_ms=<ms>
//   segments_<N>_before_mb=<MB>
//   segments_<N>_peak_to_streams_mb=<MB> segments_<N>_peak_mb=<MB> segments_<N>_after_mb=<MB>
//   taskset -c 0,1 build/bin/task_memory_bench --segments 100000 [rounds]
#include <malloc.h>
#include <sys/prctl.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "MemoryLevels.h"
#include "Platform/FreedMemory.h"
#include "Services/Support/LogServiceConfigure.h"
#include "SheetTiming.h"
#include "support/ClipMaker.h"
#include "support/DashManifest.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

using namespace MemoryLevels;

// yt-dlp's part, as far as the program sees it: "--version"; "-J" with the link on standard input gives an
// analysis; anything else reads its stream's description on standard input and writes the clip where the
// output template puts it ("<work folder>/stream-<position>.<ext>", beside the working directory).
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
             "cp '%1' \"$folder/stream-0.mp4\" || exit 1\n")
      .arg(clip)
      .toUtf8();
}

// The link analysed as a user pastes it: the option sheet, once it lists a stream; none when it does not.
DownloadClipViewController* openSheet(DownloadingViewController* tab, const QString& link,
                                      int boundMs = 60000) {
  tab->analyzeLinkTextField()->setText(link);
  QTest::mouseClick(tab->analyzeButton(), Qt::LeftButton);
  if (!waitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, boundMs,
               "the option sheet"))
    return nullptr;
  DownloadClipViewController* sheet = tab->clipViewController();
  if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return nullptr;
  }
  return sheet;
}

// One task as a user makes it; answers whether it ended recorded. The finished files in the download folder
// are removed. sheetShown, when given, is called once the sheet is on screen, before its stream is chosen.
bool runTask(DownloadingViewController* tab, const QString& link, int boundMs = 60000,
             const std::function<void(DownloadClipViewController*)>& sheetShown = {}) {
  DownloadClipViewController* sheet = openSheet(tab, link, boundMs);
  if (!sheet) return false;
  if (sheetShown) sheetShown(sheet);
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
      boundMs, "a task to end");
  if (!ended || !recorded || QFileInfo::exists(work)) {
    // What the program said of it is in its log.
    QFile log(LogServiceConfigure::logFileURL());
    const QByteArray lines = log.open(QIODevice::ReadOnly) ? log.readAll().right(3000) : QByteArray();
    std::fprintf(stderr, "a task did not end recorded; the end of the program's log:\n%s\n",
                 lines.constData());
    return false;
  }
  QDir folder(QFileInfo(work).absolutePath());
  for (const QString& name : folder.entryList({QStringLiteral("*.mp4")}, QDir::Files)) folder.remove(name);
  return true;
}

// The loopback server of the long manifest, in a process of its own: it serves the files of its folder, and
// any segment "<folder>/chunk-<stream>-<number>.m4s" as the template "<folder>/chunk-<stream>.m4s" with its
// number and its decode time (the number's, by the step in "<folder>/chunk-<stream>.step") written in, so
// that a hundred thousand segments make one stream that plays through.
const char* const kSegmentServer = R"(
import http.server, os, re, struct, sys
root = os.path.realpath(sys.argv[1])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split('?')[0]
        number = None
        segment = re.match(r'^(/.*)/chunk-(\d+)-(\d+)\.m4s$', path)
        if segment:
            path, number = '%s/chunk-%s.m4s' % (segment.group(1), segment.group(2)), int(segment.group(3))
        name = os.path.realpath(root + path)
        try:
            if not name.startswith(root + os.sep):
                raise OSError()
            body = bytearray(open(name, 'rb').read())
            if number is not None:
                step = int(open(name[:-4] + '.step').read())
                at = body.find(b'tfdt') - 4
                if body[at + 8] == 1:
                    struct.pack_into('>Q', body, at + 12, (number - 1) * step)
                else:
                    struct.pack_into('>I', body, at + 12, (number - 1) * step)
                struct.pack_into('>I', body, body.find(b'mfhd') + 8, number)
        except (OSError, ValueError):
            sys.stderr.write('not served: %s\n' % self.path)
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The media of a manifest's folder, for its video (0) and its audio (1): each stream's init and second
// segment, the template of every segment; the picture one frame of a still colour every two seconds.
bool makeSegments(const QString& folder) {
  const QString made = TestEnvironment::makeFolder("segments-made");
  if (!ClipMaker::runFfmpeg({"-y",
                             "-f",
                             "lavfi",
                             "-i",
                             "color=c=0x336699:s=320x240:r=0.5:d=4",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=440:sample_rate=44100:duration=4",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:v",
                             "libx264",
                             "-g",
                             "1",
                             "-c:a",
                             "aac",
                             "-b:a",
                             "64k",
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-f",
                             "dash",
                             "-seg_duration",
                             "2",
                             "-init_seg_name",
                             "init-$RepresentationID$.m4s",
                             "-media_seg_name",
                             "chunk-$RepresentationID$-$Number%05d$.m4s",
                             made + "/made.mpd"})) {
    return false;
  }
  QDir().mkpath(folder);
  for (const QString stream : {"0", "1"}) {
    QFile second(made + "/chunk-" + stream + "-00002.m4s");
    if (!second.open(QIODevice::ReadOnly)) return false;
    const QByteArray segment = second.readAll();
    // The second segment starts one step in: its decode time is the step.
    const qsizetype tfdt = segment.indexOf("tfdt") - 4;
    if (tfdt < 0 || tfdt + 20 > segment.size()) return false;
    const auto byte = [&segment](qsizetype at) { return quint64(quint8(segment[at])); };
    quint64 step = 0;
    for (int i = 0, n = byte(tfdt + 8) == 1 ? 8 : 4; i < n; ++i) step = step << 8 | byte(tfdt + 12 + i);
    TestEnvironment::writeFile(folder + "/chunk-" + stream + ".m4s", segment);
    TestEnvironment::writeFile(folder + "/chunk-" + stream + ".step", QByteArray::number(step));
    if (!QFile::copy(made + "/init-" + stream + ".m4s", folder + "/init-" + stream + ".m4s")) return false;
  }
  return true;
}

// The server's process, started on the served folder; its port, 0 when it did not start.
int startSegmentServer(QProcess& process, const QString& served) {
  process.setProgram("/usr/bin/python3");
  process.setArguments({"-c", kSegmentServer, served});
  // A bench stopped by hand leaves no server behind holding its port and folder.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start();
  if (!process.waitForReadyRead(30000)) return 0;
  return process.readLine().trimmed().toInt();
}

double megabytesOf(const QString& path) {
  return QFileInfo(path).size() / 1048576.0;
}

void writeStandIn(const QString& path, const QByteArray& script) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(script) < 0) std::exit(1);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The --segments rounds: a task of a manifest of that many segments, once (or rounds), on the user's road
// with the bundled yt-dlp.
int segmentRounds(DownloadingViewController* tab, int segments, int rounds) {
  const QString served = TestEnvironment::makeFolder("segments-served");
  for (const char* folder : {"/small", "/long"}) {
    if (!makeSegments(served + folder)) {
      std::fprintf(stderr, "ffmpeg could not make the segments\n");
      return 1;
    }
  }
  TestEnvironment::writeFile(served + "/small/manifest.mpd", DashManifest::ofSegments(10));
  TestEnvironment::writeFile(served + "/long/manifest.mpd", DashManifest::ofSegments(segments));
  QProcess server;
  const int port = startSegmentServer(server, served);
  if (port <= 0) {
    std::fprintf(stderr, "the segment server did not start: %s\n", server.readAllStandardError().constData());
    return 1;
  }
  const QString site = QStringLiteral("http://127.0.0.1:%1").arg(port);
  std::printf("yt-dlp %s (the bundled one), each round downloaded, merged and recorded\n",
              qPrintable(Fetchora::YtDlpTool::version()));
  // QUILLON_BENCH_TRACE set: every line of Fetchora's log on standard error, with its time and the
  // high-water mark when it was written.
  // The peak once the download's streams are in, as Fetchora's log says it on the download's thread: what the
  // description cost, before the streams are read, merged, and the finished file probed and recorded.
  static std::atomic<double> peakToStreams{-1};
  SheetTiming timing([](double ms, const QString& line) {
    if (line.contains(QLatin1String("every stream is in"))) peakToStreams = peakMegabytes();
    if (qEnvironmentVariableIsSet("QUILLON_BENCH_TRACE"))
      std::fprintf(stderr, "%9.0f ms  %6.1f MB  %s\n", ms, peakMegabytes(), qPrintable(line));
  });
  if (!runTask(tab, site + "/small/manifest.mpd")) {
    std::fprintf(stderr, "the server: %s\n", server.readAllStandardError().constData());
    return 1;
  }
  quiet();
  // From here on the high-water mark is this round's.
  if (!resetPeak()) std::fprintf(stderr, "the kernel's high-water mark could not be reset\n");
  const double before = residentMegabytes();
  describe("before");
  double after = before;
  double description = -1;
  double sheet = -1;
  double clickToSheet = -1;
  // A hundred thousand segments take minutes to fetch on a busy machine.
  constexpr int kBoundMs = 3600 * 1000;
  for (int round = 1; round <= rounds; ++round) {
    timing.reset();
    const double clicked = timing.nowMs();
    const bool ok =
        runTask(tab, site + "/long/manifest.mpd", kBoundMs, [&](DownloadClipViewController* shown) {
          waitFor([&] { return timing.sheetPainted(); }, kBoundMs, "the sheet's first paint");
          sheet = timing.sheetAfterAnalysisMs();
          clickToSheet = timing.sheetPaintedAt() - clicked;
          description = megabytesOf(Fetchora::InfoJsonStore::pathFor(shown->downloaderInfo->taskID));
          std::printf(
              "  round %d: description %.1f MB, the sheet %.0f ms after the analysis's process, %.0f ms "
              "after "
              "the click (the process ended %.0f ms after it)\n",
              round, description, sheet, clickToSheet, timing.analysisEndedAt() - clicked);
          std::fflush(stdout);
        });
    if (!ok) {
      std::fprintf(stderr, "round %d of %d\n", round, rounds);
      return 1;
    }
    quiet();
    after = residentMegabytes();
    const std::string when = "after round " + std::to_string(round);
    describe(when.c_str());
  }
  server.kill();
  server.waitForFinished();
  std::printf("tasks listed at the end: %d\n", int(DownloaderService::DownloaderingList().size()));
  std::printf(
      "segments_%d_description_mb=%.1f\nsegments_%d_sheet_ms=%.0f\nsegments_%d_click_to_sheet_ms=%.0f\n"
      "segments_%d_before_mb=%.1f\nsegments_%d_peak_to_streams_mb=%.1f\nsegments_%d_peak_mb=%.1f\n"
      "segments_%d_after_mb=%.1f\n",
      segments, description, segments, sheet, segments, clickToSheet, segments, before, segments,
      peakToStreams.load(), segments, peakMegabytes(), segments, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Process process(argc, argv);
  const bool segmentsMode = argc > 2 && QByteArray(argv[1]) == "--segments";
  const int tasks = !segmentsMode && argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const int warmUp = !segmentsMode && argc > 2 ? std::max(1, atoi(argv[2])) : 20;
  qputenv("no_proxy", "127.0.0.1,localhost");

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
    return segmentRounds(tab, std::max(1, atoi(argv[2])), argc > 3 ? std::max(1, atoi(argv[3])) : 1);
  }
  const QString standIn = TestEnvironment::makeFolder("tools") + "/yt-dlp";
  writeStandIn(standIn, standInScript(clip));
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
