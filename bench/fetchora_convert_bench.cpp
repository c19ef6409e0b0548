// What the user waits for when converting a file, against ffmpeg run by hand on the same file with the same
// arguments. Quillon's side is the converting tab itself, shown in a window: the file is handed to the tab
// and read (its probe and picture, behind the loading sheet, until its row is listed: done once per file,
// when it is added, and timed apart as context only); then the clock runs from its convert button to the
// tab told that the output is recorded (the run through the job's runner, the look at what ffmpeg wrote,
// the record with its thumbnail written to the database). The raw side runs ffmpeg with the arguments
// Fetchora builds for that job, each run into a new file. A second pair merges a video and an audio stream
// through Fetchora and by hand, and a third runs /bin/true both ways: what Fetchora itself adds to a run.
// Each pair is taken in turns, the side that goes first swapped every round, and ffmpeg is also set against
// itself the same way: the machine's own drift, under which a ratio says nothing.
//   taskset -c 0,1 build/bin/fetchora_convert_bench
// The last lines are name=value figures: convert_vs_raw (the median of the rounds' own ratios) and
// convert_drift first.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/ConvertingMediaDD.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegArguments.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/Support/Formatter.h"
#include "Waiter.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

namespace {

QString gFolder;
QElapsedTimer gClock;
// The figures printed after the benchmarks, in the order they were taken.
std::vector<std::pair<std::string, double>> gFigures;

double nowMs() {
  return gClock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Run>
double milliseconds(Run run) {
  const double start = nowMs();
  run();
  return nowMs() - start;
}

// Two sides taken in turns. Reports the medians of each side set against each other, and the median of the
// rounds' own ratios, which a slow stretch of the machine moves less.
struct Pair {
  std::vector<double> raw;
  std::vector<double> ours;
  std::vector<double> ratios;

  template <class Raw, class Ours>
  void take(bool rawFirst, Raw raw_, Ours ours_) {
    double r = 0;
    double o = 0;
    if (rawFirst) {
      r = raw_();
      o = ours_();
    } else {
      o = ours_();
      r = raw_();
    }
    raw.push_back(r);
    ours.push_back(o);
    ratios.push_back(o / r);
  }
  double ratio() const { return median(ours) / median(raw); }
  double ratioOfRounds() const { return median(ratios); }
};

QString clip(const QString& name, const ClipMaker::Clip& shape) {
  const QString path = gFolder + "/" + name;
  ClipMaker::make(path, shape);
  return path;
}

void runProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(-1);
  process.readAll();
}

void runRaw(const QStringList& arguments) {
  runProgram(ClipMaker::ffmpegPath(), arguments);
}

// Runs the event loop until done() holds, looking each time the main thread has handled what it had to do
// (nothing wakes it just to look, which would take the cores from ffmpeg); the time it was first seen.
template <class Done>
double runUntil(Done done, int timeoutMs = 120000) {
  if (done()) return nowMs();
  QEventLoop loop;
  double seenAt = -1;
  const auto look = QObject::connect(QAbstractEventDispatcher::instance(),
                                     &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
                                       if (seenAt < 0 && done()) {
                                         seenAt = nowMs();
                                         loop.quit();
                                       }
                                     });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(look);
  return seenAt;
}

// The converting tab, noting when it is told that a converted file was recorded.
class TimedTab : public ConvertingViewController {
 public:
  void converterDone() override {
    ConvertingViewController::converterDone();
    recordedAt = nowMs();
  }
  double recordedAt = -1;
};

// Notes when the widget it watches was last hidden.
class HideWatcher : public QObject {
 public:
  double hiddenAt = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) hiddenAt = nowMs();
    return false;
  }
};

// One file through the converting tab, as the user does it; the phases in milliseconds.
struct JobTimes {
  double listed = 0;     // handed to the tab until its row is there
  double converted = 0;  // the convert button until the job is converted (ffmpeg, the look at its output)
  double recorded = 0;   // from there until the tab is told the record is written
  // From the convert button on: reading the file when it was added is not the conversion's.
  double total() const { return converted + recorded; }
  bool ok = false;
};

// Runs one job; arguments, when given, receive the ffmpeg arguments the job's runner builds for it.
JobTimes convertInTab(const QString& source, QStringList* arguments = nullptr) {
  JobTimes times;
  TimedTab tab;
  tab.resize(960, 560);
  tab.show();
  if (!QTest::qWaitForWindowExposed(&tab)) return times;
  QTest::qWait(50);  // the first paint of the empty tab is not the job's

  const double handed = nowMs();
  tab.handleURL({QUrl::fromLocalFile(source)});
  const double listed = runUntil([&] {
    return !tab.isLoadingSheetShown() && tab.converterMetaInfoArray().size() == 1 && tab.tableDD() &&
           tab.tableDD()->rowCell.value(0);
  });
  if (listed < 0) return times;
  const auto job = tab.converterMetaInfoArray().first();
  ConvertingCellView* row = tab.tableDD()->rowCell.value(0);
  const auto info = job->converterInfo();
  if (!info || !row->convertButton) return times;
  // Read before the run as the runner reads them when it starts; only the output differs on the raw side.
  if (arguments) {
    *arguments = ConverterProcessService::rewriteFrameSize(ConverterService::Convert_GetConvertString(
        info, int(Formatter::seconds(info->sourceMediaInfo().durationText))));
  }

  // The row drops its bar when the runner hears that ffmpeg's run has ended, before the record is written.
  HideWatcher runEnded;
  if (row->linearProgressBar) row->linearProgressBar->installEventFilter(&runEnded);
  const double clicked = nowMs();
  QTest::mouseClick(row->convertButton, Qt::LeftButton);
  runUntil([&] { return tab.recordedAt >= 0; });
  const double converted = runEnded.hiddenAt >= 0 ? runEnded.hiddenAt : tab.recordedAt;
  times.listed = listed - handed;
  times.converted = converted - clicked;
  times.recorded = tab.recordedAt - converted;
  times.ok = tab.recordedAt >= 0 && job->convertStatus() == ConverterStatus::converted &&
             QFile::exists(job->targetURL().toLocalFile());

  // The next round starts from an empty tab and nothing at the target, as a user's next file would.
  runUntil([&] {
    const auto service = job->service();
    return !service || !service->isRunning();
  });
  QFile::remove(job->targetURL().toLocalFile());
  FFmpegConvertService::removeFromConvertingList(info->converterID());
  return times;
}

QStringList withOutput(QStringList arguments, const QString& output) {
  QFile::remove(output);
  arguments.last() = Fetchora::FFmpegArguments::fileArgument(output);
  return arguments;
}

void BM_ConvertJobAgainstRaw(benchmark::State& state) {
  const int rounds = int(state.range(0));
  ClipMaker::Clip shape;
  shape.seconds = 10;
  const QString source = clip("source.mp4", shape);
  // A first job, untimed, loads what every later one finds loaded, and gives the arguments.
  QStringList arguments;
  if (!convertInTab(source, &arguments).ok || arguments.isEmpty()) {
    state.SkipWithError("the converting tab did not convert the file");
    return;
  }
  const QString rawOutput = gFolder + "/raw-convert.mp4";
  const QString firstOutput = gFolder + "/same-first-convert.mp4";
  const QString secondOutput = gFolder + "/same-second-convert.mp4";
  Pair job;
  Pair same;  // ffmpeg against itself
  std::vector<double> listed, converted, recorded;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      const bool rawFirst = i % 2 == 0;
      bool ok = true;
      job.take(
          rawFirst,
          [&] {
            const QStringList raw = withOutput(arguments, rawOutput);
            return milliseconds([&] { runRaw(raw); });
          },
          [&] {
            const JobTimes t = convertInTab(source);
            ok = t.ok;
            listed.push_back(t.listed);
            converted.push_back(t.converted);
            recorded.push_back(t.recorded);
            return t.total();
          });
      if (!ok) {
        state.SkipWithError("a job did not convert");
        return;
      }
      same.take(
          rawFirst,
          [&] {
            const QStringList first = withOutput(arguments, firstOutput);
            return milliseconds([&] { runRaw(first); });
          },
          [&] {
            const QStringList second = withOutput(arguments, secondOutput);
            return milliseconds([&] { runRaw(second); });
          });
    }
  }
  state.counters["raw_ms"] = median(job.raw);
  state.counters["job_ms"] = median(job.ours);
  state.counters["job_listed_ms"] = median(listed);
  state.counters["job_converted_ms"] = median(converted);
  state.counters["job_recorded_ms"] = median(recorded);
  gFigures.emplace_back("convert_vs_raw", job.ratioOfRounds());
  gFigures.emplace_back("convert_drift", same.ratioOfRounds());
  gFigures.emplace_back("convert_vs_raw_low", *std::min_element(job.ratios.begin(), job.ratios.end()));
  gFigures.emplace_back("convert_vs_raw_high", *std::max_element(job.ratios.begin(), job.ratios.end()));
  gFigures.emplace_back("convert_drift_low", *std::min_element(same.ratios.begin(), same.ratios.end()));
  gFigures.emplace_back("convert_drift_high", *std::max_element(same.ratios.begin(), same.ratios.end()));
  gFigures.emplace_back("convert_vs_raw_of_medians", job.ratio());
  gFigures.emplace_back("convert_raw_ms", median(job.raw));
  gFigures.emplace_back("convert_job_ms", median(job.ours));
  gFigures.emplace_back("convert_job_listed_ms", median(listed));
  gFigures.emplace_back("convert_job_converted_ms", median(converted));
  gFigures.emplace_back("convert_job_recorded_ms", median(recorded));
}
BENCHMARK(BM_ConvertJobAgainstRaw)->Arg(31)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
      QUrl::fromLocalFile(clip("0#clip.mp4", video)), QUrl::fromLocalFile(clip("1#clip.m4a", audio)), QUrl(),
      "", QUrl::fromLocalFile(target), [&](const QStringList& a) { arguments = a; });
  return arguments;
}

// The merge that ends a download with two streams, through Fetchora against by hand; and the same with a
// program that does nothing, which leaves what Fetchora itself adds to a run.
void BM_MergeAgainstRaw(benchmark::State& state) {
  const int rounds = int(state.range(0));
  const QString rawTarget = gFolder + "/raw-merge.mp4";
  const QString oursTarget = gFolder + "/fetchora-merge.mp4";
  const QStringList mergeRaw = mergeArguments(rawTarget);
  const QStringList mergeOurs = mergeArguments(oursTarget);
  const QString sameFirst = gFolder + "/same-first-merge.mp4";
  const QString sameSecond = gFolder + "/same-second-merge.mp4";
  auto task = std::make_shared<DownloaderInfo>();
  task->duration = 10;
  const QString nothing = QStringLiteral("/bin/true");
  auto throughFetchora = [&](const QString& program) {
    Waiter waiter;
    ConverterService::addToConvert(
        program, task, mergeOurs, [](double) {}, [&](bool, const QString&) { waiter.signal(); });
    waiter.wait();
  };
  Pair merge;
  Pair empty;
  Pair same;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      for (const QString& target : {rawTarget, oursTarget, sameFirst, sameSecond}) QFile::remove(target);
      const bool rawFirst = i % 2 == 0;
      merge.take(
          rawFirst, [&] { return milliseconds([&] { runRaw(mergeRaw); }); },
          [&] { return milliseconds([&] { throughFetchora(ClipMaker::ffmpegPath()); }); });
      empty.take(
          rawFirst, [&] { return milliseconds([&] { runProgram(nothing, mergeRaw); }); },
          [&] { return milliseconds([&] { throughFetchora(nothing); }); });
      same.take(
          rawFirst, [&] { return milliseconds([&] { runRaw(withOutput(mergeRaw, sameFirst)); }); },
          [&] { return milliseconds([&] { runRaw(withOutput(mergeRaw, sameSecond)); }); });
    }
  }
  state.counters["merge_ffmpeg_ms"] = median(merge.raw);
  state.counters["merge_fetchora_ms"] = median(merge.ours);
  gFigures.emplace_back("merge_vs_raw", merge.ratio());
  gFigures.emplace_back("merge_drift", same.ratio());
  gFigures.emplace_back("merge_vs_raw_of_rounds", merge.ratioOfRounds());
  gFigures.emplace_back("empty_run_added_ms", median(empty.ours) - median(empty.raw));
}
BENCHMARK(BM_MergeAgainstRaw)->Arg(31)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  if (!home.isValid()) return 2;
  TestEnvironment::prepare(home.path());
  QApplication app(argc, argv);
  gClock.start();
  gFolder = TestEnvironment::makeFolder("clips");
  // As the program sets it at launch.
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Last, one per line, for scripts and for the eye.
  for (const auto& [name, value] : gFigures) std::printf("%s=%.4g\n", name.c_str(), value);
  return 0;
}
