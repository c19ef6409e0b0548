// What the user waits for when converting a file, against ffmpeg run by hand on the same file with the same
// arguments. Quillon's side is the program as it ships, in its converter window, reached from the start
// window as the user does; a file of the size users convert (1280x720, a minute, with sound) is added to the
// converting tab (as a drop or the open panel hands it over), its Convert button is clicked as soon as its
// row is listed, and the clock runs from the add to the converter home told that the output is recorded
// (the file's probe and picture, the run through the job's runner, the look at what ffmpeg wrote, the record
// with its thumbnail written to the database); the row is then removed as the user removes it. The raw side
// runs ffmpeg with the arguments Fetchora builds for that job, each run into a new file. A second pair
// merges a video and an audio stream through Fetchora and by hand, and a third runs /bin/true both ways:
// what Fetchora itself adds to a run. Each pair is taken in turns, the side that goes first swapped every
// round, and ffmpeg is also set against itself the same way: the machine's own drift, under which a ratio
// says nothing.
//   taskset -c 0,1 build/bin/fetchora_convert_bench [--rounds=N]
// (N: 7 unless given, for the conversion; the merge takes 31.) The last lines are name=value figures:
// convert_vs_raw (the median of the rounds' own ratios) and convert_drift first.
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

#include "App/AppDelegate.h"
#include "App/ConverterWindowController.h"
#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/ConvertingMediaDD.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegArguments.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "MemoryLevels.h"
#include "OrnUITools/HoverButton.h"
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
double runUntil(Done done, int timeoutMs = 600000) {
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

// Notes when the widget it watches was last hidden or shown.
class VisibilityWatcher : public QObject {
 public:
  double hiddenAt = -1;
  double shownAt = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) hiddenAt = nowMs();
    if (event->type() == QEvent::Show) shownAt = nowMs();
    return false;
  }
};

// The program's converter window, as the user opens it from the start window.
ConverterViewController* gHome = nullptr;

// One file through the converting tab of the program's window, as the user does it; the phases in
// milliseconds.
struct JobTimes {
  double listed = 0;     // added until its row is there (the file read: its probe and picture)
  double converted = 0;  // the convert button until the job is converted (ffmpeg, the look at its output)
  double recorded = 0;   // from there until the home is told the record is written
  double total() const { return listed + converted + recorded; }
  bool ok = false;
};

// Runs one job; arguments, when given, receive the ffmpeg arguments the job's runner builds for it.
JobTimes convertInWindow(const QString& source, QStringList* arguments = nullptr) {
  JobTimes times;
  ConvertingViewController* tab = gHome->convertingViewController();
  // The home's done badge shows once the converted file is recorded.
  gHome->doneImageView->hide();
  VisibilityWatcher badge;
  gHome->doneImageView->installEventFilter(&badge);

  const double added = nowMs();
  tab->handleURL({QUrl::fromLocalFile(source)});
  const double listed = runUntil([&] {
    return !tab->isLoadingSheetShown() && tab->converterMetaInfoArray().size() == 1 && tab->tableDD() &&
           tab->tableDD()->rowCell.value(0);
  });
  if (listed < 0) return times;
  const auto job = tab->converterMetaInfoArray().first();
  ConvertingCellView* row = tab->tableDD()->rowCell.value(0);
  const auto info = job->converterInfo();
  if (!info || !row->convertButton) return times;
  // Read before the run as the runner reads them when it starts; only the output differs on the raw side.
  if (arguments) {
    *arguments = ConverterProcessService::rewriteFrameSize(ConverterService::Convert_GetConvertString(
        info, int(Formatter::seconds(info->sourceMediaInfo().durationText))));
  }

  // The row drops its bar when the runner hears that ffmpeg's run has ended, before the record is written.
  VisibilityWatcher runEnded;
  if (row->linearProgressBar) row->linearProgressBar->installEventFilter(&runEnded);
  const double clicked = nowMs();
  QTest::mouseClick(row->convertButton, Qt::LeftButton);
  runUntil([&] { return badge.shownAt >= 0; });
  const double recordedAt = badge.shownAt;
  const double converted = runEnded.hiddenAt >= 0 ? runEnded.hiddenAt : recordedAt;
  times.listed = listed - added;
  times.converted = converted - clicked;
  times.recorded = recordedAt - converted;
  times.ok = recordedAt >= 0 && job->convertStatus() == ConverterStatus::converted &&
             QFile::exists(job->targetURL().toLocalFile());

  // The next round starts from an empty list and nothing at the target, as the user's next file would: the
  // row is removed with its close button.
  runUntil([&] {
    const auto service = job->service();
    return !service || !service->isRunning();
  });
  if (row->closeButton) QTest::mouseClick(row->closeButton, Qt::LeftButton);
  runUntil([&] { return tab->converterMetaInfoArray().isEmpty(); });
  QFile::remove(job->targetURL().toLocalFile());
  return times;
}

QStringList withOutput(QStringList arguments, const QString& output) {
  QFile::remove(output);
  arguments.last() = Fetchora::FFmpegArguments::fileArgument(output);
  return arguments;
}

int gRounds = 7;

void BM_ConvertJobAgainstRaw(benchmark::State& state) {
  const int rounds = gRounds;
  ClipMaker::Clip shape;
  shape.width = 1280;
  shape.height = 720;
  shape.seconds = 60;
  const QString source = clip("source.mp4", shape);
  // A first job, untimed, loads what every later one finds loaded, and gives the arguments.
  QStringList arguments;
  if (!convertInWindow(source, &arguments).ok || arguments.isEmpty()) {
    state.SkipWithError("the converter window did not convert the file");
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
            const JobTimes t = convertInWindow(source);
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
BENCHMARK(BM_ConvertJobAgainstRaw)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) gRounds = std::max(1, std::stoi(arg.substr(9)));
  }
  MemoryLevels::Process process(argc, argv);
  gClock.start();
  gFolder = TestEnvironment::makeFolder("clips");
  // The program as it ships: its launch (which hands Fetchora its ffmpeg), the start window, and the
  // converter window the user opens from it.
  AppDelegate delegate;
  WelcomeViewController* welcome = MemoryLevels::launch(delegate);
  if (!welcome) return 1;
  welcome->toConverterAction();
  gHome =
      MemoryLevels::shownScreen<ConverterViewController>(ConverterWindowController::shared(), "converter");
  if (!gHome || !gHome->convertingViewController() || !gHome->doneImageView) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Last, one per line, for scripts and for the eye.
  for (const auto& [name, value] : gFigures) std::printf("%s=%.4g\n", name.c_str(), value);
  return 0;
}
