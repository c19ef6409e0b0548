// A conversion and a merge through Fetchora against ffmpeg run by hand with the same arguments: what
// Fetchora adds (thread hop, progress reading, registry) should not show next to ffmpeg's own work.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "Fetchora/ConverterService.h"
#include "Fetchora/DownloaderInfo.h"
#include "Fetchora/FFmpegConvertService.h"
#include "bench/Waiter.h"
#include "support/ClipMaker.h"

namespace {

QString gFolder;

QString clipPath(const QString& name, const ClipMaker::Clip& shape) {
  const QString path = gFolder + "/" + name;
  ClipMaker::make(path, shape);
  return path;
}

QString source() {
  ClipMaker::Clip shape;
  shape.seconds = 10;
  return clipPath("source.mp4", shape);
}

std::shared_ptr<ConverterInfo> conversionJob(const QString& target) {
  Waiter waiter;
  std::shared_ptr<ConverterInfo> job;
  FFmpegConvertService::AddToConvertingList(ClipMaker::ffmpegPath(), QUrl::fromLocalFile(source()),
                                            QUrl::fromLocalFile(target), MediaCodecID::aac,
                                            MediaCodecID::h264, "00:00:04", [&](bool ok, const QString&) {
                                              if (ok) {
                                                job = FFmpegConvertService::ConvertingList().last();
                                              }
                                              waiter.signal();
                                            });
  waiter.wait();
  job->updateTargetMediaInfo([](MediaFileInfo& info) {
    info.width = 160;
    info.height = 120;
  });
  return job;
}

QStringList mergeArguments(const QString& target) {
  ClipMaker::Clip video;
  video.audio = false;
  video.seconds = 10;
  ClipMaker::Clip audio;
  audio.video = false;
  audio.seconds = 10;
  audio.container = "m4a";
  QStringList arguments;
  ConverterService::Download_GetFastMergeString(
      QUrl::fromLocalFile(clipPath("0#clip.mp4", video)), QUrl::fromLocalFile(clipPath("1#clip.m4a", audio)),
      QUrl(), "", QUrl::fromLocalFile(target), [&](const QStringList& a) { arguments = a; });
  return arguments;
}

void runRaw(const QStringList& arguments) {
  QProcess process;
  process.start(ClipMaker::ffmpegPath(), arguments);
  process.waitForFinished(-1);
  process.readAll();
}

void BM_ConvertRawFfmpeg(benchmark::State& state) {
  const QString target = gFolder + "/raw-convert.mp4";
  const QStringList arguments = ConverterService::Convert_GetConvertString(conversionJob(target), 10);
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(target);
    state.ResumeTiming();
    runRaw(arguments);
  }
}

void BM_ConvertThroughFetchora(benchmark::State& state) {
  const QString target = gFolder + "/fetchora-convert.mp4";
  const auto job = conversionJob(target);
  const QStringList arguments = ConverterService::Convert_GetConvertString(job, 10);
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(target);
    state.ResumeTiming();
    Waiter waiter;
    ConverterService::convert(
        ClipMaker::ffmpegPath(), job, arguments, [](double) {},
        [&](int code) {
          if (code != 0) {
            state.SkipWithError("conversion failed");
          }
          waiter.signal();
        });
    waiter.wait();
  }
}

void BM_MergeRawFfmpeg(benchmark::State& state) {
  const QString target = gFolder + "/raw-merge.mp4";
  const QStringList arguments = mergeArguments(target);
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(target);
    state.ResumeTiming();
    runRaw(arguments);
  }
}

void BM_MergeThroughFetchora(benchmark::State& state) {
  const QString target = gFolder + "/fetchora-merge.mp4";
  const QStringList arguments = mergeArguments(target);
  auto task = std::make_shared<DownloaderInfo>();
  task->duration = 10;
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(target);
    state.ResumeTiming();
    Waiter waiter;
    ConverterService::addToConvert(
        ClipMaker::ffmpegPath(), task, arguments, [](double) {},
        [&](bool ok, const QString&) {
          if (!ok) {
            state.SkipWithError("merge failed");
          }
          waiter.signal();
        });
    waiter.wait();
  }
}

// The figures to compare: each pair taken in turns, so that a change in the machine's load falls on both
// sides alike, and the medians of the rounds set against each other.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Run>
double milliseconds(Run run) {
  QElapsedTimer timer;
  timer.start();
  run();
  return timer.nsecsElapsed() / 1e6;
}

void BM_AlternatingRatios(benchmark::State& state) {
  const int rounds = int(state.range(0));
  const QString convertRaw = gFolder + "/alt-raw-convert.mp4";
  const QString convertOurs = gFolder + "/alt-fetchora-convert.mp4";
  const auto job = conversionJob(convertOurs);
  const QStringList ours = ConverterService::Convert_GetConvertString(job, 10);
  QStringList raw = ours;
  raw.last() = "file:" + convertRaw;
  const QString mergeRawTarget = gFolder + "/alt-raw-merge.mp4";
  const QString mergeOursTarget = gFolder + "/alt-fetchora-merge.mp4";
  const QStringList mergeRaw = mergeArguments(mergeRawTarget);
  const QStringList mergeOurs = mergeArguments(mergeOursTarget);
  auto task = std::make_shared<DownloaderInfo>();
  task->duration = 10;
  std::vector<double> times[4];
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      for (const QString& target : {convertRaw, convertOurs, mergeRawTarget, mergeOursTarget}) {
        QFile::remove(target);
      }
      times[0].push_back(milliseconds([&] { runRaw(raw); }));
      times[1].push_back(milliseconds([&] {
        Waiter waiter;
        ConverterService::convert(
            ClipMaker::ffmpegPath(), job, ours, [](double) {}, [&](int) { waiter.signal(); });
        waiter.wait();
      }));
      times[2].push_back(milliseconds([&] { runRaw(mergeRaw); }));
      times[3].push_back(milliseconds([&] {
        Waiter waiter;
        ConverterService::addToConvert(
            ClipMaker::ffmpegPath(), task, mergeOurs, [](double) {},
            [&](bool, const QString&) { waiter.signal(); });
        waiter.wait();
      }));
    }
  }
  state.counters["convert_ffmpeg_ms"] = median(times[0]);
  state.counters["convert_fetchora_ms"] = median(times[1]);
  state.counters["convert_ratio"] = median(times[1]) / median(times[0]);
  state.counters["merge_ffmpeg_ms"] = median(times[2]);
  state.counters["merge_fetchora_ms"] = median(times[3]);
  state.counters["merge_ratio"] = median(times[3]) / median(times[2]);
}
BENCHMARK(BM_AlternatingRatios)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ConvertRawFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertThroughFetchora)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeRawFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeThroughFetchora)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    return 2;
  }
  gFolder = folder.path();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
