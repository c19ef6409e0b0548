// Fetchora's download side against yt-dlp run by hand on the same loopback clip: an analysis against
// "yt-dlp -J", a download against "yt-dlp -f <id>", and the cost of turning one progress record into the
// line the download job reads. Fetchora should add nothing that shows next to the tool's own work.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Fetchora/DownloaderService.h"
#include "Fetchora/ProgressSynthesizer.h"
#include "Waiter.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"

namespace {

QString gFolder;
LoopbackServer* gServer = nullptr;

QString ytDlp() {
  const QString bundled = QStringLiteral(QUILLON_BUILD_BIN) + "/Resources/youtube-dl";
  const QString path = QFileInfo(bundled).isExecutable() ? bundled : QStandardPaths::findExecutable("yt-dlp");
  return QFileInfo(path).canonicalFilePath();
}

QString link() {
  return gServer->url("/clip.mp4");
}

// input: what the tool reads on its standard input (the link, for a batch file "-").
void runRaw(const QStringList& arguments, const QString& folder = {}, const QByteArray& input = {}) {
  QProcess p;
  p.setProgram(ytDlp());
  p.setArguments(QStringList{"--ignore-config", "--no-cache-dir"} + arguments);
  if (!folder.isEmpty()) {
    p.setWorkingDirectory(folder);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("PYTHONUNBUFFERED", "1");
  p.setProcessEnvironment(env);
  p.start();
  if (!input.isEmpty()) {
    p.write(input);
  }
  p.closeWriteChannel();
  p.waitForFinished(-1);
}

std::shared_ptr<DownloaderInfo> analyse() {
  Waiter waiter;
  std::optional<qint64> id;
  DownloaderService::addToDownloadering(link(), nullptr, [&](std::optional<qint64> result) {
    id = result;
    waiter.signal();
  });
  waiter.wait();
  for (const auto& info : DownloaderService::DownloaderingList()) {
    if (id && info->taskID == *id) {
      return info;
    }
  }
  return nullptr;
}

void BM_AnalysisFetchora(benchmark::State& state) {
  for (auto _ : state) {
    if (!analyse()) {
      state.SkipWithError("analysis failed");
      return;
    }
  }
}
BENCHMARK(BM_AnalysisFetchora)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_AnalysisRawYtDlp(benchmark::State& state) {
  for (auto _ : state) {
    runRaw({"-J", "--no-playlist", "--batch-file", "-"}, {}, link().toUtf8() + '\n');
  }
}
BENCHMARK(BM_AnalysisRawYtDlp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_DownloadFetchora(benchmark::State& state) {
  for (auto _ : state) {
    // A finished task is done with: every download is a new task, analysed outside the timing.
    state.PauseTiming();
    const auto info = analyse();
    if (!info) {
      state.SkipWithError("analysis failed");
      return;
    }
    info->formatCodes = "mp4";
    Waiter waiter;
    bool ok = false;
    info->outputHandler = [](const QString&) {};
    info->finishHandler = [&](bool result) {
      ok = result;
      waiter.signal();
    };
    state.ResumeTiming();
    DownloaderService::fileFormatDownload(info);
    waiter.wait();
    if (!ok) {
      state.SkipWithError("download failed");
      return;
    }
  }
}
BENCHMARK(BM_DownloadFetchora)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_DownloadRawYtDlp(benchmark::State& state) {
  const QString folder = gFolder + "/raw";
  for (auto _ : state) {
    state.PauseTiming();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    state.ResumeTiming();
    runRaw({"--abort-on-unavailable-fragment", "--newline", "-f", "mp4", "-o",
            "%(format_id)s#%(title).150B.%(ext)s", "--", link()},
           folder);
  }
}
BENCHMARK(BM_DownloadRawYtDlp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ProgressLine(benchmark::State& state) {
  Fetchora::ProgressSynthesizer synthesizer({"137"}, nullptr);
  const QString record = "FETCHORA|downloading|137|mp4|5890000|13002342|NA|1268776.25|5";
  qint64 now = 0;
  for (auto _ : state) {
    // Far enough apart that every record becomes a line: the full cost, not the rate limit's shortcut.
    now += Fetchora::ProgressSynthesizer::kMinimumIntervalMs;
    benchmark::DoNotOptimize(synthesizer.feed(record, now));
  }
}
BENCHMARK(BM_ProgressLine);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  gFolder = folder.path();
  qputenv("no_proxy", "127.0.0.1,localhost");
  qputenv("XDG_DATA_HOME", (gFolder + "/data").toUtf8());
  QDir().mkpath(gFolder + "/served");
  QDir().mkpath(gFolder + "/downloads");
  ClipMaker::make(gFolder + "/served/clip.mp4");
  LoopbackServer server(gFolder + "/served");
  if (!server.start()) {
    return 1;
  }
  gServer = &server;
  DownloaderService::initService(ytDlp());
  DownloaderService::setDataFolder(gFolder + "/data");
  DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(gFolder + "/downloads"));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gServer = nullptr;
  return 0;
}
