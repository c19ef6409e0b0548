// What a user waits for when downloading, against yt-dlp run by hand doing the same work on the same link.
// The program runs as it ships (its launch, the downloader window, the bundled yt-dlp and ffmpeg); each
// download goes the user's road: the link into the analyse bar, the option sheet, its first stream chosen,
// Download. Its time runs from the Download click to the record written (the download, the merge or
// conversion, the probe of the finished file and its record in the database); the analysis before it and
// the two seconds the user looks at the sheet are not timed. The raw side is "yt-dlp -f V+A -- LINK" (or "-f
// F" for one stream) in an empty folder: it extracts, downloads and merges. Links, served on loopback and
// made by ffmpeg at start:
//   dash       DASH, a video and an audio stream apart, one-second fragments (4 s, 320x240)
//   single     one MP4 file (4 s, 320x240)
//   hls        HLS from ffmpeg's hls muxer, AAC in MPEG-TS, one-second segments (4 s, 320x240)
//   throttled  DASH of about 4 MB from a server that sends every connection 300 KB/s
//   road       the dash link from the analyse click on (analysis + download + record), Download clicked as
//              soon as the sheet shows
// Each kind runs in rounds that alternate the program, the raw tool and the raw tool again (the machine's
// own drift: the same command against itself), in a rotating order, so that a slow stretch of the machine
// falls on every side alike. The last lines print one ratio each (median program time over median raw time).
//   taskset -c 0,1 build/bin/fetchora_download_bench [--rounds=N]   (N: 11 unless given)
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "Fetchora/DownloaderInfo.h"
#include "Fetchora/DownloaderService.h"
#include "Fetchora/ProgressSynthesizer.h"
#include "Fetchora/YtDlpTool.h"
#include "Platform/FreedMemory.h"
#include "Waiter.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

int gRounds = 11;
// How long the user looks at the option sheet before the Download click: what the program does meanwhile
// (it starts the downloader) is not what the user waits for.
constexpr int kChoosingMs = 2000;
LoopbackServer* gServer = nullptr;
DownloadingViewController* gTab = nullptr;
QString gRawFolder;

// Runs the event loop until done() holds, looking every millisecond: the program's own steps on the main
// thread are never held back by the wait. False when timeoutMs passed first.
template <class Done>
bool spinUntil(Done done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QElapsedTimer clock;
  clock.start();
  bool ok = false;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (done()) {
      ok = true;
      loop.quit();
    } else if (clock.elapsed() > timeoutMs) {
      loop.quit();
    }
  });
  tick.start();
  loop.exec();
  return ok;
}

// Lets what the program does after a job (lists reloading, memory handed back) end before the next timing.
void settle() {
  QTest::qWait(400);
}

// The user pastes the link and asks for the analysis; the option sheet with its streams comes.
DownloadClipViewController* analyse(const QString& link) {
  gTab->analyzeLinkTextField()->setText(link);
  QTest::mouseClick(gTab->analyzeButton(), Qt::LeftButton);
  if (!spinUntil([] { return gTab->clipSheet() && gTab->clipSheet()->isVisible(); }, 120000)) {
    std::fprintf(stderr, "the option sheet did not come for %s\n", qPrintable(link));
    return nullptr;
  }
  DownloadClipViewController* sheet = gTab->clipViewController();
  if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return nullptr;
  }
  ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
  return sheet;
}

// Download clicked; waits until the finished file is recorded (the task done and its work folder removed,
// which the job does once the record is in the database). The recorded file is removed afterwards, so that
// every round writes under the same name.
bool downloadAndRecord(DownloadClipViewController* sheet, QString* formatCodes) {
  const std::shared_ptr<DownloaderInfo> task = sheet->downloaderInfo;
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  const QString work = task->workFolderURL.toLocalFile();
  const bool ended = spinUntil(
      [&] {
        const auto state = task->state.load();
        return state == DownloaderTaskState::failed ||
               (state == DownloaderTaskState::done && !QFileInfo::exists(work));
      },
      300000);
  if (!ended || task->state.load() != DownloaderTaskState::done) {
    std::fprintf(stderr, "the download did not end recorded\n");
    return false;
  }
  *formatCodes = task->formatCodes;
  QFile::remove(task->targetFileURL.toLocalFile());
  return true;
}

// The raw tool's own run of the same link, formats and merge, in an empty folder; its time in ms.
double rawRun(const QString& link, const QString& formatCodes) {
  QDir(gRawFolder).removeRecursively();
  QDir().mkpath(gRawFolder);
  QProcess p;
  p.setProgram(Fetchora::YtDlpTool::program());
  p.setArguments({"--ignore-config", "--no-cache-dir", "-q", "-f", QString(formatCodes).replace(',', '+'),
                  "-o", "%(format_id)s#%(title).150B.%(ext)s", "--", link});
  p.setWorkingDirectory(gRawFolder);
  p.setProcessEnvironment(Fetchora::YtDlpTool::environment());
  p.setStandardInputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start();
  p.waitForFinished(-1);
  const double ms = clock.nsecsElapsed() / 1e6;
  if (p.exitCode() != 0) {
    std::fprintf(stderr, "raw yt-dlp failed: %s\n", p.readAllStandardError().constData());
    return -1;
  }
  return ms;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result {
  std::vector<double> ours;  // ms
  std::vector<double> raw;
  std::vector<double> rawAgain;
  double ratio() const { return median(ours) / median(raw); }
  double drift() const { return median(rawAgain) / median(raw); }
  std::vector<double> roundRatios(const std::vector<double>& top) const {
    std::vector<double> r;
    for (size_t i = 0; i < top.size() && i < raw.size(); ++i) r.push_back(top[i] / raw[i]);
    return r;
  }
};
std::map<std::string, Result> gResults;

struct Kind {
  const char* name;
  QString path;
  qint64 throttle = 0;  // bytes per second on every connection; 0: full speed
  bool wholeRoad = false;
};

// One kind, gRounds alternating rounds of the program, the raw tool and the raw tool again.
void runKind(benchmark::State& state, const Kind& kind) {
  const QString link = gServer->url(kind.path);
  Result result;
  QString codes;  // as the sheet chose them, for the raw tool's "-f"
  for (auto _ : state) {
    for (int round = 0; round < gRounds; ++round) {
      double ours = -1;
      double sheetMs = 0;
      const auto program = [&] {
        settle();
        QElapsedTimer clock;
        if (kind.wholeRoad) clock.start();
        gServer->setThrottle(kind.throttle);
        DownloadClipViewController* sheet = analyse(link);
        if (!sheet) return false;
        if (kind.wholeRoad) sheetMs = clock.nsecsElapsed() / 1e6;
        if (!kind.wholeRoad) {
          QTest::qWait(kChoosingMs);
          clock.start();
        }
        if (!downloadAndRecord(sheet, &codes)) return false;
        ours = clock.nsecsElapsed() / 1e6;
        gServer->setThrottle(0);
        return true;
      };
      const auto raw = [&](std::vector<double>& into) {
        settle();
        gServer->setThrottle(kind.throttle);
        const double ms = rawRun(link, codes);
        gServer->setThrottle(0);
        if (ms < 0) return false;
        into.push_back(ms);
        return true;
      };
      // The first round learns the format codes the sheet chose; then the order rotates.
      bool ok = true;
      switch (round == 0 ? 0 : round % 3) {
        case 0:
          ok = program() && raw(result.raw) && raw(result.rawAgain);
          break;
        case 1:
          ok = raw(result.raw) && program() && raw(result.rawAgain);
          break;
        default:
          ok = raw(result.raw) && raw(result.rawAgain) && program();
          break;
      }
      if (!ok) {
        gServer->setThrottle(0);
        state.SkipWithError("a run failed");
        return;
      }
      result.ours.push_back(ours);
      std::fprintf(
          stderr, "%s round %d: quillon %.0f ms%s, raw %.0f ms, raw again %.0f ms\n", kind.name, round + 1,
          ours, kind.wholeRoad ? qPrintable(QStringLiteral(" (sheet at %1 ms)").arg(sheetMs, 0, 'f', 0)) : "",
          result.raw.back(), result.rawAgain.back());
    }
  }
  state.counters["quillon_ms"] = median(result.ours);
  state.counters["raw_ms"] = median(result.raw);
  state.counters["ratio"] = result.ratio();
  state.counters["raw_vs_raw"] = result.drift();
  gResults[kind.name] = result;
}

void BM_Dash(benchmark::State& state) {
  runKind(state, {"download_dash", "/youtube/dash/manifest.mpd"});
}
void BM_Single(benchmark::State& state) {
  runKind(state, {"download_single", "/clip.mp4"});
}
void BM_Hls(benchmark::State& state) {
  runKind(state, {"download_hls", "/hls/index.m3u8"});
}
void BM_Throttled(benchmark::State& state) {
  runKind(state, {"download_throttled", "/youtube/big/manifest.mpd", 300000});
}
void BM_RoadDash(benchmark::State& state) {
  runKind(state, {"road_dash", "/youtube/dash/manifest.mpd", 0, true});
}
BENCHMARK(BM_Dash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Single)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throttled)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadDash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis alone, without the program's windows: Fetchora's (yt-dlp -J, the page's cover and icon)
// against "yt-dlp -J" by hand, on the dash link.
void BM_AnalysisFetchora(benchmark::State& state) {
  const QString link = gServer->url("/youtube/dash/manifest.mpd");
  for (auto _ : state) {
    // Shared with the completion, which may still come after a timeout has ended this benchmark.
    auto result = std::make_shared<std::optional<std::optional<qint64>>>();
    DownloaderService::addToDownloadering(link, nullptr, [result](std::optional<qint64> id) {
      QMetaObject::invokeMethod(
          qApp, [result, id] { *result = id; }, Qt::QueuedConnection);
    });
    spinUntil([&] { return result->has_value(); }, 120000);
    if (!*result || !**result) {
      state.SkipWithError("analysis failed");
      return;
    }
  }
}
BENCHMARK(BM_AnalysisFetchora)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalysisRaw(benchmark::State& state) {
  const QString link = gServer->url("/youtube/dash/manifest.mpd");
  for (auto _ : state) {
    QProcess p;
    p.setProgram(Fetchora::YtDlpTool::program());
    p.setArguments({"--ignore-config", "--no-cache-dir", "-J", "--no-playlist", "--batch-file", "-"});
    p.setProcessEnvironment(Fetchora::YtDlpTool::environment());
    p.start();
    p.write(link.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(-1);
  }
}
BENCHMARK(BM_AnalysisRaw)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one progress record costs the download run: two streams' records interleaved, as two processes
// write them, each turned into the task's line.
void BM_ProgressLine(benchmark::State& state) {
  Fetchora::ProgressSynthesizer synthesizer({"137", "140"}, nullptr);
  const QString records[] = {"FETCHORA|downloading|137|mp4|5890000|13002342|NA|1268776.25|5",
                             "FETCHORA|downloading|140|m4a|890000|3002342|NA|268776.25|7"};
  qint64 now = 0;
  int i = 0;
  for (auto _ : state) {
    // Far enough apart that every record becomes a line: the full cost, not the rate limit's shortcut.
    now += Fetchora::ProgressSynthesizer::kMinimumIntervalMs;
    benchmark::DoNotOptimize(synthesizer.feed(records[i++ & 1], now));
  }
}
BENCHMARK(BM_ProgressLine);

bool makeMedia(const QString& served) {
  const QStringList source{"-f",       "lavfi",   "-i",   "testsrc2=size=320x240:rate=25:duration=4",
                           "-f",       "lavfi",   "-i",   "sine=frequency=440:sample_rate=44100:duration=4",
                           "-pix_fmt", "yuv420p", "-c:v", "libx264",
                           "-g",       "25",      "-c:a", "aac"};
  QDir().mkpath(served + "/youtube/dash");
  QDir().mkpath(served + "/youtube/big");
  QDir().mkpath(served + "/hls");
  // About 4 MB: ten seconds of a noisy picture at 3 Mbit/s and 128 kbit/s of sound.
  const QStringList big{
      "-f",       "lavfi",   "-i",       "testsrc2=size=640x360:rate=25:duration=10,noise=alls=30:allf=t",
      "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=44100:duration=10",
      "-pix_fmt", "yuv420p", "-c:v",     "libx264",
      "-b:v",     "3000k",   "-maxrate", "3000k",
      "-bufsize", "3000k",   "-g",       "25",
      "-c:a",     "aac",     "-b:a",     "128k"};
  const QStringList dash{"-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration", "1"};
  return ClipMaker::make(served + "/clip.mp4") &&
         ClipMaker::runFfmpeg(source + QStringList{"-b:a", "65k"} + dash +
                              QStringList{served + "/youtube/dash/manifest.mpd"}) &&
         ClipMaker::runFfmpeg(big + dash + QStringList{served + "/youtube/big/manifest.mpd"}) &&
         ClipMaker::runFfmpeg(source + QStringList{"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                                                   "-hls_segment_filename", served + "/hls/segment%d.ts",
                                                   served + "/hls/index.m3u8"});
}

qint64 folderBytes(const QString& folder) {
  qint64 bytes = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) bytes += f.size();
  return bytes;
}

void report(const char* name, const Result& r) {
  const auto ratios = r.roundRatios(r.ours);
  const auto drifts = r.roundRatios(r.rawAgain);
  std::printf(
      "%-20s quillon %7.0f ms  raw %7.0f ms  raw again %7.0f ms | ratio %.2f (rounds %.2f..%.2f) | "
      "raw vs raw %.2f (rounds %.2f..%.2f) | %zu rounds\n",
      name, median(r.ours), median(r.raw), median(r.rawAgain), r.ratio(),
      *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
      r.drift(), *std::min_element(drifts.begin(), drifts.end()),
      *std::max_element(drifts.begin(), drifts.end()), r.ours.size());
}

}  // namespace

int main(int argc, char** argv) {
  FreedMemory::shareFewHeaps();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) gRounds = std::max(1, std::stoi(arg.substr(9)));
  }
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Quillon"));
  QApplication::setQuitOnLastWindowClosed(false);

  const QString served = TestEnvironment::makeFolder("served");
  gRawFolder = home.path() + "/raw";
  if (!makeMedia(served)) {
    std::fprintf(stderr, "ffmpeg could not make the links' media\n");
    return 1;
  }
  LoopbackServer server(served);
  if (!server.start()) return 1;
  gServer = &server;

  // The program's launch, then the downloader window, as a user opens it.
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  WelcomeWindowController* welcome = WelcomeWindowController::shared();
  if (!welcome || !welcome->window() || !QTest::qWaitForWindowExposed(welcome->window())) return 1;
  qobject_cast<WelcomeViewController*>(welcome->contentViewController())->toDownloaderAction();
  DownloaderWindowController* window = DownloaderWindowController::shared();
  if (!window || !window->window() || !QTest::qWaitForWindowExposed(window->window())) return 1;
  gTab =
      qobject_cast<DownloaderViewController*>(window->contentViewController())->downloadingViewController();

  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof(cpus), &cpus);
  std::printf("cores %d, yt-dlp %s, throttled link %.1f MB\n", CPU_COUNT(&cpus),
              qPrintable(Fetchora::YtDlpTool::version()), (folderBytes(served + "/youtube/big")) / 1e6);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const char* name :
       {"download_dash", "download_single", "download_hls", "download_throttled", "road_dash"}) {
    if (gResults.count(name)) report(name, gResults[name]);
  }
  for (const char* name :
       {"download_dash", "download_single", "download_hls", "download_throttled", "road_dash"}) {
    if (gResults.count(name)) std::printf("%s_vs_raw=%.2f\n", name, gResults[name].ratio());
  }
  gServer = nullptr;
  return 0;
}
