// What a user waits for when downloading, against yt-dlp run by hand doing the same work on the same link.
// The program runs as it ships (its launch, the downloader window, the bundled yt-dlp and ffmpeg); each
// download goes the user's road: the link into the analyse bar, the option sheet, its first stream chosen,
// Download. Two clocks:
//   step  the Download click to the record written (the download, the merge or conversion, the probe of the
//         finished file and its record in the database); the analysis before it and the two seconds the
//         user looks at the sheet are not timed. The raw side does the same work: "yt-dlp -N 4
//         --load-info-json J -f V+A" in an empty folder, J being the description the program's own analysis
//         of that link wrote and 4 the connections a task of the program may hold; neither side extracts.
//         The most connections each side held at once are printed beside. The old raw side, which extracts
//         and takes one connection ("yt-dlp -f V+A -- LINK"), is timed beside it and printed as context only.
//   road  the analyse click to the record written, Download clicked as soon as the sheet is on screen; the
//         raw side extracts too ("yt-dlp [-N 4] -f V+A -- LINK").
// Links, served on loopback and made by ffmpeg at start:
//   download_dash       step, DASH, a video and an audio stream apart, one-second fragments (4 s, 320x240)
//   download_single     step, one MP4 file (4 s, 320x240)
//   download_hls        step, HLS from ffmpeg's hls muxer, AAC in MPEG-TS, one-second segments (4 s, 320x240)
//   download_throttled  step, DASH of about 4 MB from a server that sends every connection 300 KB/s
//   road_dash           road, the dash link, against "yt-dlp -f V+A -- LINK"
//   road_large          road, DASH of 90 s and about 35 MB (two-second segments) at 2 MB/s per request,
//                       against "yt-dlp -N 4 -f V+A -- LINK"
//   step_large          step, the same link, against "yt-dlp -N 4 --load-info-json J -f V+A"
// The program's first file of each kind is set against the raw tool's, stream by stream ("ffmpeg -f
// streamhash"): the same streams, packet for packet, or the figures say nothing.
// Every analysis also gives sheet_after_analysis_ms: from the end of the analysis process (the program's log
// line of it) to the first paint of the option sheet.
// next_sheet (BM_NextSheet) times the next link's road from the analyse click to its sheet's first paint, the
// dash link pasted kChoosingMs after the last step of the one before: a sheet cancelled (the processes for
// the next link wait again), or a download of it removed while it ran; rounds alternate the two, and the
// figures are next_sheet_after_cancel_ms and next_sheet_after_remove_ms.
// Each kind runs in rounds that alternate the program, the raw tool and the raw tool again (the machine's
// own drift: the same command against itself), in a rotating order, so that a slow stretch of the machine
// falls on every side alike. A figure is the median of the rounds' own ratios (program over raw), printed
// with its spread and the drift's; the last lines print one name=value each.
//   taskset -c 0,1 build/bin/fetchora_download_bench [--rounds=N] [--trace]
//   [--benchmark_filter=BM_RoadLarge|...]
// (N: 11 unless given)
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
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
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/LinkAnalysis.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/ReadyAnalysis.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/FetchoraLog.h"
#include "Platform/FreedMemory.h"
#include "SheetTiming.h"
#include "Waiter.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

int gRounds = 11;
// --trace: every line of Fetchora's log, with the time it came, on standard error (where the time goes).
bool gTrace = false;
// How long the user looks at the option sheet before the Download click: what the program does meanwhile
// (it starts the downloader) is not what the user waits for.
constexpr int kChoosingMs = 2000;
LoopbackServer* gServer = nullptr;
DownloadingViewController* gTab = nullptr;
QString gRawFolder;
QString gDescriptions;  // where the analyses' descriptions are kept for the raw side
QElapsedTimer gClock;
// When the analysis process last ended and when the option sheet was first painted after that.
SheetTiming* gTiming = nullptr;

double nowMs() {
  return gClock.nsecsElapsed() / 1e6;
}

void trace(const char* what) {
  if (gTrace) std::fprintf(stderr, "%9.0f ms  -- %s\n", nowMs(), what);
}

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

// The user pastes the link and asks for the analysis; the option sheet with its streams comes, and the
// first stream is chosen once it is on screen. sheetMs: from the end of the analysis process to the sheet's
// first paint.
DownloadClipViewController* analyse(const QString& link, double* sheetMs, double* analysisMs) {
  gTiming->reset();
  gTab->analyzeLinkTextField()->setText(link);
  const double clicked = gTiming->nowMs();
  trace("analyse clicked");
  QTest::mouseClick(gTab->analyzeButton(), Qt::LeftButton);
  if (!spinUntil(
          [] { return gTab->clipSheet() && gTab->clipSheet()->isVisible() && gTiming->sheetPainted(); },
          120000)) {
    std::fprintf(stderr, "the option sheet did not come for %s\n", qPrintable(link));
    return nullptr;
  }
  trace("sheet painted");
  *sheetMs = gTiming->sheetAfterAnalysisMs();
  *analysisMs = gTiming->analysisEndedAt() >= 0 ? gTiming->analysisEndedAt() - clicked : -1;
  DownloadClipViewController* sheet = gTab->clipViewController();
  if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
    std::fprintf(stderr, "the option sheet lists no stream\n");
    return nullptr;
  }
  ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
  return sheet;
}

// Download clicked; waits until the finished file is recorded: the task done, its record in the database and
// its work folder removed (the two run side by side), after which the job lets go of the task's handlers.
// The recorded file is then moved to keepAs when given, or removed, so that every round writes under the
// same name.
bool downloadAndRecord(DownloadClipViewController* sheet, QString* formatCodes, const QString& keepAs = {}) {
  const std::shared_ptr<DownloaderInfo> task = sheet->downloaderInfo;
  trace("download clicked");
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  const QString work = task->workFolderURL.toLocalFile();
  const bool ended = spinUntil(
      [&] {
        const auto state = task->state.load();
        return state == DownloaderTaskState::failed ||
               (state == DownloaderTaskState::done && !QFileInfo::exists(work) && !task->finishHandler);
      },
      300000);
  if (!ended || task->state.load() != DownloaderTaskState::done) {
    std::fprintf(stderr, "the download did not end recorded\n");
    return false;
  }
  trace("recorded");
  *formatCodes = task->formatCodes;
  if (!keepAs.isEmpty()) {
    QFile::remove(keepAs);
    QFile::rename(task->targetFileURL.toLocalFile(), keepAs);
  }
  QFile::remove(task->targetFileURL.toLocalFile());
  return true;
}

// Each stream's hash of its packets ("ffmpeg -f streamhash"): equal for two files whose streams are the same.
QString streamHashes(const QString& path) {
  QProcess p;
  p.start(ClipMaker::ffmpegPath(), {"-hide_banner", "-loglevel", "error", "-i", "file:" + path, "-map", "0",
                                    "-c", "copy", "-f", "streamhash", "-"});
  p.waitForFinished(-1);
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// The one file the raw tool left in its folder.
QString rawOutput() {
  const QFileInfoList files = QDir(gRawFolder).entryInfoList(QDir::Files);
  return files.size() == 1 ? files.first().absoluteFilePath() : QString();
}

// How the raw tool is run.
struct RawRun {
  QString link;         // given: the tool extracts it
  QString description;  // given: "--load-info-json" of this file, no extraction
  int connections = 0;  // "-N"; 0: the tool's default (one)
};

// The raw tool's own run of the same formats and merge, in an empty folder; its time in ms.
double rawRun(const RawRun& how, const QString& formatCodes) {
  QDir(gRawFolder).removeRecursively();
  QDir().mkpath(gRawFolder);
  QStringList arguments = Fetchora::YtDlpTool::baseArguments();
  arguments << "-q";
  if (how.connections > 0) arguments << "-N" << QString::number(how.connections);
  arguments << "-f" << QString(formatCodes).replace(',', '+') << "-o"
            << "%(format_id)s#%(title).150B.%(ext)s";
  if (!how.description.isEmpty()) {
    arguments << "--load-info-json" << how.description;
  } else {
    arguments << "--" << how.link;
  }
  QProcess p;
  p.setProgram(Fetchora::YtDlpTool::program());
  p.setArguments(arguments);
  p.setWorkingDirectory(gRawFolder);
  p.setProcessEnvironment(Fetchora::YtDlpTool::environment());
  p.setStandardInputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  trace("raw started");
  p.start();
  p.waitForFinished(-1);
  const double ms = clock.nsecsElapsed() / 1e6;
  trace("raw ended");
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

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

Spread spreadOf(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {median(values), *std::min_element(values.begin(), values.end()),
          *std::max_element(values.begin(), values.end())};
}

struct Result {
  std::vector<double> ours;  // ms
  std::vector<double> raw;
  std::vector<double> rawAgain;
  std::vector<double> rawContext;  // the old raw side, when timed
  std::vector<double> sheet;       // analysis process end to sheet painted, ms
  std::vector<double> analysis;    // analyse click to the analysis process's end, ms
  int ourConnections = 0;          // the most the program held at once
  int rawConnections = 0;
  int rawN = 0;                          // "-N" given to the raw side
  QString sameStreams = "not compared";  // the program's file against the raw tool's, by stream hashes

  // Each round's own ratio of top over the raw side of that round.
  std::vector<double> roundRatios(const std::vector<double>& top) const {
    std::vector<double> r;
    for (size_t i = 0; i < top.size() && i < raw.size(); ++i) r.push_back(top[i] / raw[i]);
    return r;
  }
  Spread ratio() const { return spreadOf(roundRatios(ours)); }
  Spread drift() const { return spreadOf(roundRatios(rawAgain)); }
  // The program against the old raw side, round by round.
  Spread contextRatio() const {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < rawContext.size(); ++i) r.push_back(ours[i] / rawContext[i]);
    return spreadOf(r);
  }
};
std::map<std::string, Result> gResults;
std::vector<double> gSheetTimes;  // every analysis of every kind

struct Kind {
  const char* name;
  const char* figure;  // the name=value line's name
  QString path;
  qint64 throttle = 0;  // bytes per second on every connection; 0: full speed
  bool wholeRoad = false;
  // The raw side: extracting from the link (road) or loading the program's description (step), with "-N"
  // this when above 0, the tool's default (one) otherwise.
  int rawConnections = 0;
  bool context = false;  // also the old raw side: extracting, the default connections
};

// The description the program's analysis wrote for the task whose sheet is open, kept for the raw side.
QString keepDescription(const Kind& kind, const DownloaderInfo& task) {
  const QString kept = gDescriptions + "/" + kind.name + ".info.json";
  QFile::remove(kept);
  if (!QFile::copy(Fetchora::InfoJsonStore::pathFor(task.taskID), kept)) return {};
  return kept;
}

// One kind, gRounds alternating rounds of the program, the raw tool and the raw tool again (and the old raw
// side, when asked).
void runKind(benchmark::State& state, const Kind& kind) {
  const QString link = gServer->url(kind.path);
  Result result;
  QString codes;        // as the sheet chose them, for the raw tool's "-f"
  QString description;  // the program's first analysis of the link
  for (auto _ : state) {
    for (int round = 0; round < gRounds; ++round) {
      double ours = -1;
      double sheetMs = -1;
      double analysisMs = -1;
      const auto program = [&] {
        settle();
        gServer->setThrottle(kind.throttle);
        gServer->resetMostOpenAtOnce();
        const double clicked = nowMs();
        DownloadClipViewController* sheet = analyse(link, &sheetMs, &analysisMs);
        if (!sheet) return false;
        if (description.isEmpty() && sheet->downloaderInfo) {
          description = keepDescription(kind, *sheet->downloaderInfo);
        }
        double from = clicked;
        if (!kind.wholeRoad) {
          QTest::qWait(kChoosingMs);
          // The analysis's own requests are not the task's.
          gServer->resetMostOpenAtOnce();
          from = nowMs();
        }
        if (!downloadAndRecord(sheet, &codes,
                               round == 0 ? gDescriptions + "/" + kind.name + ".recorded" : QString())) {
          return false;
        }
        ours = nowMs() - from;
        result.ourConnections = std::max(result.ourConnections, gServer->mostOpenAtOnce());
        gServer->setThrottle(0);
        return true;
      };
      const auto rawWith = [&](const RawRun& how, std::vector<double>& into) {
        settle();
        gServer->setThrottle(kind.throttle);
        gServer->resetMostOpenAtOnce();
        const double ms = rawRun(how, codes);
        gServer->setThrottle(0);
        if (ms < 0) return false;
        result.rawConnections = std::max(result.rawConnections, gServer->mostOpenAtOnce());
        into.push_back(ms);
        return true;
      };
      const auto fair = [&] {
        RawRun how;
        if (kind.wholeRoad) {
          how.link = link;
        } else {
          how.description = description;
        }
        how.connections = kind.rawConnections > 0 ? kind.rawConnections
                          : kind.wholeRoad        ? 0
                                                  : result.ourConnections;
        result.rawN = how.connections;
        return how;
      };
      const auto raw = [&](std::vector<double>& into) { return rawWith(fair(), into); };
      const auto context = [&] { return !kind.context || rawWith({link, {}, 0}, result.rawContext); };
      // The first round learns the format codes, the description and the connections; then the order rotates.
      bool ok = true;
      switch (round == 0 ? 0 : round % 3) {
        case 0:
          ok = program() && !description.isEmpty() && raw(result.raw);
          if (ok) {
            // The program's file holds the raw tool's streams, packet for packet.
            const QString ours = streamHashes(gDescriptions + "/" + kind.name + ".recorded");
            const QString theirs = streamHashes(rawOutput());
            result.sameStreams = ours.isEmpty() || theirs.isEmpty() ? QString("unreadable")
                                 : ours == theirs                   ? QString("yes")
                                                                    : "no:\n" + ours + "against\n" + theirs;
          }
          ok = ok && raw(result.rawAgain) && context();
          break;
        case 1:
          ok = raw(result.raw) && context() && program() && raw(result.rawAgain);
          break;
        default:
          ok = context() && raw(result.raw) && raw(result.rawAgain) && program();
          break;
      }
      if (!ok) {
        gServer->setThrottle(0);
        state.SkipWithError("a run failed");
        return;
      }
      result.ours.push_back(ours);
      if (analysisMs >= 0) result.analysis.push_back(analysisMs);
      if (sheetMs >= 0) {
        result.sheet.push_back(sheetMs);
        gSheetTimes.push_back(sheetMs);
      }
      std::fprintf(
          stderr,
          "%s round %d: quillon %.0f ms (analysis %.0f ms, sheet %.0f ms after it), raw %.0f ms, raw again "
          "%.0f ms%s\n",
          kind.name, round + 1, ours, analysisMs, sheetMs, result.raw.back(), result.rawAgain.back(),
          kind.context
              ? qPrintable(QStringLiteral(", old raw %1 ms").arg(result.rawContext.back(), 0, 'f', 0))
              : "");
    }
  }
  state.counters["quillon_ms"] = median(result.ours);
  state.counters["raw_ms"] = median(result.raw);
  state.counters["ratio"] = result.ratio().median;
  state.counters["raw_vs_raw"] = result.drift().median;
  gResults[kind.figure] = result;
}

// The connections a task of the program may hold to the site at once, whatever its streams.
constexpr int kTaskConnections = Fetchora::DownloadPlan::kConnections;

const Kind kKinds[] = {
    {"download_dash", "download_dash_vs_raw", "/youtube/dash/manifest.mpd", 0, false, kTaskConnections, true},
    {"download_single", "download_single_vs_raw", "/clip.mp4", 0, false, kTaskConnections, true},
    {"download_hls", "download_hls_vs_raw", "/hls/index.m3u8", 0, false, kTaskConnections, true},
    {"download_throttled", "download_throttled_vs_raw", "/youtube/big/manifest.mpd", 300000, false,
     kTaskConnections, true},
    {"road_dash", "road_dash_vs_raw", "/youtube/dash/manifest.mpd", 0, true, 0, false},
    {"road_large", "road_large_vs_raw_n4", "/youtube/large/manifest.mpd", 2000000, true, 4, false},
    {"step_large", "step_large_vs_raw_n4", "/youtube/large/manifest.mpd", 2000000, false, 4, false},
};

void BM_Dash(benchmark::State& state) {
  runKind(state, kKinds[0]);
}
void BM_Single(benchmark::State& state) {
  runKind(state, kKinds[1]);
}
void BM_Hls(benchmark::State& state) {
  runKind(state, kKinds[2]);
}
void BM_Throttled(benchmark::State& state) {
  runKind(state, kKinds[3]);
}
void BM_RoadDash(benchmark::State& state) {
  runKind(state, kKinds[4]);
}
void BM_RoadLarge(benchmark::State& state) {
  runKind(state, kKinds[5]);
}
void BM_StepLarge(benchmark::State& state) {
  runKind(state, kKinds[6]);
}
BENCHMARK(BM_Dash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Single)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throttled)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadDash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoadLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StepLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The next link's sheet, from the analyse click to its first paint, after the last step of the link before.
std::vector<double> gNextAfterCancel;
std::vector<double> gNextAfterRemove;
std::vector<double> gBackAfterRemove;  // from the Remove to both processes for the next link started

void BM_NextSheet(benchmark::State& state) {
  const QString link = gServer->url("/youtube/dash/manifest.mpd");
  const auto nextSheetMs = [&](std::vector<double>& into, double since) {
    QTest::qWait(static_cast<int>(std::max(0.0, kChoosingMs - (nowMs() - since))));
    double sheetMs = -1;
    double analysisMs = -1;
    DownloadClipViewController* sheet = analyse(link, &sheetMs, &analysisMs);
    if (!sheet || sheetMs < 0 || analysisMs < 0) return false;
    into.push_back(analysisMs + sheetMs);
    ClipSheetFixture::click(sheet->cancelButton());
    return true;
  };
  for (auto _ : state) {
    for (int round = 0; round < gRounds; ++round) {
      settle();
      double sheetMs = -1;
      double analysisMs = -1;
      DownloadClipViewController* sheet = analyse(link, &sheetMs, &analysisMs);
      if (!sheet) {
        state.SkipWithError("no sheet");
        return;
      }
      bool ok = true;
      if (round % 2 == 0) {
        const double cancelled = nowMs();
        ClipSheetFixture::click(sheet->cancelButton());
        ok = nextSheetMs(gNextAfterCancel, cancelled);
      } else {
        // Slow enough to be removed while it runs.
        const std::shared_ptr<DownloaderInfo> task = sheet->downloaderInfo;
        gServer->setThrottle(20000);
        QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
        const auto row = [&]() -> DownloadingCellView* {
          return gTab->tableDD() ? gTab->tableDD()->rowCell.value(task->taskID).data() : nullptr;
        };
        ok = spinUntil([&] { return task->state.load() == DownloaderTaskState::running && row(); }, 60000);
        if (ok) {
          trace("remove clicked");
          const double removed = nowMs();
          ClipSheetFixture::click(row()->deleteButton());
          gServer->setThrottle(0);
          // When the next link's two processes were started again, within the time the user takes.
          if (spinUntil(
                  [] {
                    return Fetchora::ReadyAnalysis::waitingProcessId() > 0 &&
                           Fetchora::ReadyDownloaders::spareProcessId() > 0;
                  },
                  kChoosingMs)) {
            gBackAfterRemove.push_back(nowMs() - removed);
          }
          ok = nextSheetMs(gNextAfterRemove, removed);
        }
        gServer->setThrottle(0);
      }
      if (!ok) {
        state.SkipWithError("a run failed");
        return;
      }
      std::fprintf(stderr, "next_sheet round %d: after %s %.0f ms\n", round + 1,
                   round % 2 == 0 ? "a cancel" : "a remove",
                   round % 2 == 0 ? gNextAfterCancel.back() : gNextAfterRemove.back());
    }
  }
}
BENCHMARK(BM_NextSheet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    p.setArguments(Fetchora::LinkAnalysis::arguments(false));
    p.setProcessEnvironment(Fetchora::YtDlpTool::environment());
    p.start();
    p.write(Fetchora::LinkAnalysis::standardInput(link));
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
  QDir().mkpath(served + "/youtube/large");
  QDir().mkpath(served + "/hls");
  // A noisy picture at a fixed rate and 128 kbit/s of sound, a key frame every second segment boundary.
  const auto noisy = [](int seconds, int segment) {
    const QString length = QString::number(seconds);
    return QStringList{"-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=640x360:rate=25:duration=" + length + ",noise=alls=30:allf=t",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:sample_rate=44100:duration=" + length,
                       "-pix_fmt",
                       "yuv420p",
                       "-c:v",
                       "libx264",
                       "-preset",
                       "veryfast",
                       "-b:v",
                       "3000k",
                       "-maxrate",
                       "3000k",
                       "-bufsize",
                       "3000k",
                       "-force_key_frames",
                       QString("expr:gte(t,n_forced*%1)").arg(segment),
                       "-sc_threshold",
                       "0",
                       "-c:a",
                       "aac",
                       "-b:a",
                       "128k"};
  };
  const auto dash = [](int segment) {
    return QStringList{"-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration", QString::number(segment)};
  };
  return ClipMaker::make(served + "/clip.mp4") &&
         ClipMaker::runFfmpeg(source + QStringList{"-b:a", "65k"} + dash(1) +
                              QStringList{served + "/youtube/dash/manifest.mpd"}) &&
         // About 4 MB: ten seconds.
         ClipMaker::runFfmpeg(noisy(10, 1) + dash(1) + QStringList{served + "/youtube/big/manifest.mpd"}) &&
         // About 35 MB: ninety seconds.
         ClipMaker::runFfmpeg(noisy(90, 2) + dash(2) + QStringList{served + "/youtube/large/manifest.mpd"}) &&
         ClipMaker::runFfmpeg(source + QStringList{"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                                                   "-hls_segment_filename", served + "/hls/segment%d.ts",
                                                   served + "/hls/index.m3u8"});
}

qint64 folderBytes(const QString& folder) {
  qint64 bytes = 0;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) bytes += f.size();
  return bytes;
}

void report(const std::string& figure, const Result& r) {
  const Spread ratio = r.ratio();
  const Spread drift = r.drift();
  std::printf(
      "%-28s quillon %7.0f ms  raw %7.0f ms  raw again %7.0f ms | ratio %.2f (rounds %.2f..%.2f) | "
      "raw vs raw %.2f (rounds %.2f..%.2f) | connections quillon %d, raw %d (-N %d) | %zu rounds\n",
      figure.c_str(), median(r.ours), median(r.raw), median(r.rawAgain), ratio.median, ratio.low, ratio.high,
      drift.median, drift.low, drift.high, r.ourConnections, r.rawConnections, r.rawN, r.ours.size());
  std::printf("%-28s   the same streams as the raw tool's: %s\n", "", qPrintable(r.sameStreams));
  if (!r.rawContext.empty()) {
    const Spread context = r.contextRatio();
    std::printf(
        "%-28s   context: old raw (extracting, one connection) %7.0f ms, ratio %.2f (rounds %.2f..%.2f)\n",
        "", median(r.rawContext), context.median, context.low, context.high);
  }
  if (!r.sheet.empty()) {
    const Spread sheet = spreadOf(r.sheet);
    const Spread analysis = spreadOf(r.analysis);
    std::printf(
        "%-28s   analyse click to the analysis process's end %.0f ms (rounds %.0f..%.0f), sheet after "
        "it %.0f ms (rounds %.0f..%.0f)\n",
        "", analysis.median, analysis.low, analysis.high, sheet.median, sheet.low, sheet.high);
  }
}

}  // namespace

int main(int argc, char** argv) {
  FreedMemory::shareFewHeaps();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) gRounds = std::max(1, std::stoi(arg.substr(9)));
    if (arg == "--trace") gTrace = true;
  }
  gClock.start();
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Quillon"));
  QApplication::setQuitOnLastWindowClosed(false);

  const QString served = TestEnvironment::makeFolder("served");
  gRawFolder = home.path() + "/raw";
  gDescriptions = TestEnvironment::makeFolder("descriptions");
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
  // The end of each analysis process, as the program's log tells it, and the sheet's first paint.
  SheetTiming timing([](double, const QString& line) {
    if (gTrace) std::fprintf(stderr, "%9.0f ms  %s\n", nowMs(), qPrintable(line.left(200)));
  });
  gTiming = &timing;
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
  std::printf("cores %d, yt-dlp %s, throttled link %.1f MB, large link %.1f MB\n", CPU_COUNT(&cpus),
              qPrintable(Fetchora::YtDlpTool::version()), folderBytes(served + "/youtube/big") / 1e6,
              folderBytes(served + "/youtube/large") / 1e6);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const Kind& kind : kKinds) {
    if (gResults.count(kind.figure)) report(kind.figure, gResults[kind.figure]);
  }
  if (!gSheetTimes.empty()) {
    const Spread sheet = spreadOf(gSheetTimes);
    std::printf("sheet after the analysis, every analysis: %.0f ms (%.0f..%.0f), %zu analyses\n",
                sheet.median, sheet.low, sheet.high, gSheetTimes.size());
  }
  for (const Kind& kind : kKinds) {
    if (!gResults.count(kind.figure)) continue;
    const Result& r = gResults[kind.figure];
    std::printf("%s=%.2f\n", kind.figure, r.ratio().median);
    std::printf("%s_drift=%.2f\n", kind.name, r.drift().median);
    if (!r.rawContext.empty()) std::printf("%s_vs_old_raw=%.2f\n", kind.name, r.contextRatio().median);
  }
  if (!gSheetTimes.empty()) std::printf("sheet_after_analysis_ms=%.0f\n", median(gSheetTimes));
  if (!gNextAfterCancel.empty() && !gNextAfterRemove.empty()) {
    const Spread cancel = spreadOf(gNextAfterCancel);
    const Spread remove = spreadOf(gNextAfterRemove);
    std::printf(
        "next sheet, analyse click to its paint: after a cancel %.0f ms (%.0f..%.0f), after a remove "
        "%.0f ms (%.0f..%.0f)\n",
        cancel.median, cancel.low, cancel.high, remove.median, remove.low, remove.high);
    if (gBackAfterRemove.empty()) {
      std::printf("  the next link's processes never started within %d ms of a remove\n", kChoosingMs);
    } else {
      const Spread back = spreadOf(gBackAfterRemove);
      std::printf(
          "  the next link's processes started %.0f ms after the remove (%.0f..%.0f), in %zu of %zu\n",
          back.median, back.low, back.high, gBackAfterRemove.size(), gNextAfterRemove.size());
    }
    std::printf("next_sheet_after_cancel_ms=%.0f\nnext_sheet_after_remove_ms=%.0f\n", cancel.median,
                remove.median);
  }
  gServer = nullptr;
  gTiming = nullptr;
  return 0;
}
