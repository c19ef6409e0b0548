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
#include <string>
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

// The figures to compare: each pair taken in turns, the side that goes first swapped every round (a run
// right after ffmpeg finds the files and the dynamic loader's pages warmer), so that a change in the
// machine's load falls on both sides alike. Reports the medians of each side set against each other, and
// the median of the rounds' own ratios, which a slow stretch of the machine moves less.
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

struct Pair {
  std::vector<double> raw;
  std::vector<double> ours;
  std::vector<double> ratios;

  template <class Raw, class Ours>
  void take(bool rawFirst, Raw raw_, Ours ours_) {
    double r = 0;
    double o = 0;
    if (rawFirst) {
      r = milliseconds(raw_);
      o = milliseconds(ours_);
    } else {
      o = milliseconds(ours_);
      r = milliseconds(raw_);
    }
    raw.push_back(r);
    ours.push_back(o);
    ratios.push_back(o / r);
  }
  void report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_ffmpeg_ms"] = median(raw);
    state.counters[name + "_fetchora_ms"] = median(ours);
    state.counters[name + "_ratio"] = median(ours) / median(raw);
    state.counters[name + "_ratio_of_rounds"] = median(ratios);
  }
};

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
  // A program that does nothing with the merge's arguments: what is left is what Fetchora itself adds.
  const QString nothing = QStringLiteral("/bin/true");
  Pair convert;
  Pair merge;
  Pair empty;
  // ffmpeg against itself: how far two identical runs drift apart on this machine, the floor under which a
  // ratio above says nothing.
  Pair sameMerge;
  const QString sameFirstTarget = gFolder + "/alt-same-first-merge.mp4";
  const QString sameSecondTarget = gFolder + "/alt-same-second-merge.mp4";
  const QStringList sameMergeFirst = mergeArguments(sameFirstTarget);
  const QStringList sameMergeSecond = mergeArguments(sameSecondTarget);
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      for (const QString& target :
           {convertRaw, convertOurs, mergeRawTarget, mergeOursTarget, sameFirstTarget, sameSecondTarget}) {
        QFile::remove(target);
      }
      const bool rawFirst = i % 2 == 0;
      convert.take(
          rawFirst, [&] { runRaw(raw); },
          [&] {
            Waiter waiter;
            ConverterService::convert(
                ClipMaker::ffmpegPath(), job, ours, [](double) {}, [&](int) { waiter.signal(); });
            waiter.wait();
          });
      merge.take(
          rawFirst, [&] { runRaw(mergeRaw); },
          [&] {
            Waiter waiter;
            ConverterService::addToConvert(
                ClipMaker::ffmpegPath(), task, mergeOurs, [](double) {},
                [&](bool, const QString&) { waiter.signal(); });
            waiter.wait();
          });
      empty.take(
          rawFirst,
          [&] {
            QProcess process;
            process.start(nothing, mergeRaw);
            process.waitForFinished(-1);
            process.readAll();
          },
          [&] {
            Waiter waiter;
            ConverterService::addToConvert(
                nothing, task, mergeOurs, [](double) {}, [&](bool, const QString&) { waiter.signal(); });
            waiter.wait();
          });
      sameMerge.take(
          rawFirst, [&] { runRaw(sameMergeFirst); }, [&] { runRaw(sameMergeSecond); });
    }
  }
  convert.report(state, "convert");
  merge.report(state, "merge");
  state.counters["empty_run_added_ms"] = median(empty.ours) - median(empty.raw);
  state.counters["ffmpeg_against_itself_ratio"] = median(sameMerge.ours) / median(sameMerge.raw);
}
BENCHMARK(BM_AlternatingRatios)->Arg(31)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
