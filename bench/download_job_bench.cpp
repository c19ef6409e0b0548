// The cost of a download's progress lines with the row that shows them, in a downloading list of 1, 100 or
// 1000 rows shown in a window (offscreen unless QT_QPA_PLATFORM says otherwise; xcb under xvfb-run).
//
// The lines are those of a whole download as the downloading job is given them: what yt-dlp prints with
// Fetchora's progress template for a video stream fetched in fragments (its total an estimate that moves as
// fragments come) and then an audio stream, with speeds and times left changing from record to record, made
// into progress lines by Fetchora's own synthesizer as a download's run makes them; and the other lines
// yt-dlp prints (the format choice, the fragment count, each destination, the container fix), which the run
// keeps back today, passed on as they are so that any line the job may be given is timed.
//
// ProgressLineWithItsRow replays them at the pace the synthesizer hands them out (a few a second), so that
// each line reaches its row as it does in a real download (a line is given at least 300 ms, so that the
// bar's move it starts ends before the next line), and charges each line with all the main thread's CPU
// until the next one (the parse, the row's update, the layout, the paints of the row and of its bar's
// moves) less the CPU of the same stretch of time with nothing fed, taken right after. The fed row is the
// last of the list, scrolled into view; its paints are counted, and a run that paints nothing fails.
// ProgressLineBurst gives the varied lines one after another as fast as the job takes them, as a fast
// download would if nothing held them back: the row then shows the latest at most ten times a second, and the
// figure is the time per line on the main thread, parse included.
//   taskset -c 0,1 build/bin/download_job_bench
// The last lines are name=value figures: microseconds per line with its row for each list size (the mean
// over the download: the lines' costs add up), and the row's paints per line.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "MainThreadCost.h"
#include "OffscreenDownloadingList.h"
#include "Services/DownloadProcessService.h"
#include "support/EventCounter.h"
#include "support/TestEnvironment.h"

namespace {

const QString kVideoId = QStringLiteral("299");
const QString kAudioId = QStringLiteral("140");

struct Line {
  qint64 atMs;  // when it is printed, from the start of the download
  QString text;
};

// yt-dlp's standard output for the download, a record every few tens of milliseconds while bytes come.
std::vector<Line> ytDlpOutput() {
  std::mt19937 random(27);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Line> out;
  qint64 now = 0;
  auto print = [&](const QString& text) { out.push_back({now, text}); };
  auto number = [](double value) { return QString::number(value, 'f', 1); };

  print(QStringLiteral("[info] clip: Downloading 2 format(s): %1, %2").arg(kVideoId, kAudioId));
  const int fragments = 100;
  print(QStringLiteral("[dashsegments] Total fragments: %1").arg(fragments));
  print(QStringLiteral("[download] Destination: %1#clip.mp4").arg(kVideoId));
  double speed = 2.5 * 1048576;
  qint64 downloaded = 0;
  for (int fragment = 1; fragment <= fragments; ++fragment) {
    const qint64 size = qint64((300 + 200 * unit(random)) * 1024);
    qint64 fetched = 0;
    while (fetched < size) {
      const qint64 step = 30 + qint64(40 * unit(random));
      now += step;
      speed = std::clamp(speed * (0.85 + 0.3 * unit(random)), 0.4 * 1048576, 9.0 * 1048576);
      const qint64 block = std::min<qint64>(size - fetched, qint64(speed * step / 1000));
      fetched += block;
      downloaded += block;
      // A fragment download knows no total, only what the fragments so far promise.
      const double estimate = double(downloaded) / (fragment - 1 + double(fetched) / size) * fragments;
      const qint64 eta = qint64((estimate - downloaded) / speed);
      print(QStringLiteral("FETCHORA|downloading|%1|mp4|%2|NA|%3|%4|%5")
                .arg(kVideoId)
                .arg(downloaded)
                .arg(number(estimate), number(speed))
                .arg(eta));
    }
  }
  print(QStringLiteral("FETCHORA|finished|%1|mp4|%2|%2|NA|NA|NA").arg(kVideoId).arg(downloaded));

  print(QStringLiteral("[download] Destination: %1#clip.m4a").arg(kAudioId));
  const qint64 audioSize = 4213957;
  qint64 audio = 0;
  while (audio < audioSize) {
    const qint64 step = 30 + qint64(40 * unit(random));
    now += step;
    speed = std::clamp(speed * (0.85 + 0.3 * unit(random)), 0.4 * 1048576, 9.0 * 1048576);
    audio = std::min<qint64>(audioSize, audio + qint64(speed * step / 1000));
    print(QStringLiteral("FETCHORA|downloading|%1|m4a|%2|%3|NA|%4|%5")
              .arg(kAudioId)
              .arg(audio)
              .arg(audioSize)
              .arg(number(speed))
              .arg(qint64((audioSize - audio) / speed)));
  }
  print(QStringLiteral("FETCHORA|finished|%1|m4a|%2|%2|NA|NA|NA").arg(kAudioId).arg(audioSize));
  now += 20;
  print(QStringLiteral("[FixupM4a] Correcting container of \"%1#clip.m4a\"").arg(kAudioId));
  return out;
}

// What the job is given: each record made into a progress line (or into nothing) by the synthesizer, at the
// moment it was printed; the other lines as they are.
std::vector<Line> jobLines() {
  Fetchora::ProgressSynthesizer synthesizer({kVideoId, kAudioId}, nullptr);
  std::vector<Line> lines;
  for (const Line& printed : ytDlpOutput()) {
    if (!printed.text.startsWith(Fetchora::ProgressSynthesizer::recordPrefix())) {
      lines.push_back(printed);
    } else {
      for (const QString& line : synthesizer.feed(printed.text, printed.atMs)) {
        lines.push_back({printed.atMs, line});
      }
    }
  }
  return lines;
}

// Sleeps in the event loop for ms, handling whatever comes meanwhile; nothing wakes it to look.
void runEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// A shown list of rows tasks, the last of them downloading: its row in view, its paints counted, its job
// bound to the list as the downloading tab binds it.
struct ShownList {
  explicit ShownList(int rows) : list(QSize(900, 600)) {
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    for (int i = 0; i < rows; ++i) {
      auto task = std::make_shared<DownloaderInfo>();
      task->taskID = i + 1;
      task->title = QStringLiteral("Clip %1 of the evening's list").arg(i + 1);
      task->state = i + 1 == rows ? DownloaderTaskState::running : DownloaderTaskState::waiting;
      task->duration = 754;
      task->formatCodes = kVideoId + QLatin1Char(',') + kAudioId;
      task->streamCount = 2;
      task->expectedSize = 46202342;
      task->videoQualityText = QStringLiteral("1920x1080");
      task->audioQualityText = QStringLiteral("128k");
      task->targetExtension = QStringLiteral("mp4");
      tasks.append(task);
    }
    task = tasks.last();
    list.source->reload(tasks);
    list.widget.show();
    shown = QTest::qWaitForWindowExposed(&list.widget);
    cell = list.source->rowCell.value(task->taskID).data();
    if (cell) {
      list.scroll->ensureWidgetVisible(cell);
      cell->installEventFilter(&paints);
      for (QWidget* part : cell->findChildren<QWidget*>()) part->installEventFilter(&paints);
    }
    presenter = std::make_shared<DownloadingRowPresenter>(list.source);
    job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, nullptr, presenter);
    runEventLoopFor(300);  // the first layout and paints are not a line's
  }

  OffscreenDownloadingList list;
  bool shown = false;
  std::shared_ptr<DownloaderInfo> task;
  DownloadingCellView* cell = nullptr;
  EventCounter paints{QEvent::Paint};
  std::shared_ptr<DownloadingRowPresenter> presenter;
  std::shared_ptr<DownloadProcessService> job;
};

std::vector<std::pair<std::string, double>> gFigures;

// What a line sets going ends within this: the row's update at once, the bar's quarter-second move.
constexpr qint64 kLongestEffectMs = 300;

void BM_ProgressLineWithItsRow(benchmark::State& state, const std::vector<Line>& lines) {
  const int rows = int(state.range(0));
  ShownList shown(rows);
  if (!shown.shown || !shown.cell) {
    state.SkipWithError("the list was not shown");
    return;
  }
  const int paintsBefore = shown.paints.count;
  size_t next = 0;
  double fed = 0;
  double idle = 0;
  for (auto _ : state) {
    const Line& line = lines[next];
    const qint64 gap = next + 1 < lines.size() ? lines[next + 1].atMs - line.atMs : 0;
    next = (next + 1) % lines.size();
    // Long enough for all the line brings (the bar's move included) to end within it.
    const int window = int(std::max<qint64>(gap, kLongestEffectMs));
    const double start = threadCpuSeconds();
    shown.job->analysisStringFunction(line.text);
    runEventLoopFor(window);
    const double end = threadCpuSeconds();
    // The same stretch with nothing fed: what the shown list and this loop cost by themselves (a sleeping
    // thread's every wake is charged on a virtual machine), taken off the line's.
    runEventLoopFor(window);
    const double quiet = threadCpuSeconds();
    state.SetIterationTime(end - start);
    fed += end - start;
    idle += quiet - end;
  }
  const int paints = shown.paints.count - paintsBefore;
  if (paints == 0) {
    state.SkipWithError("the row was never painted");
    return;
  }
  const double count = double(state.iterations());
  state.counters["rows"] = rows;
  state.counters["paints_per_line"] = paints / count;
  state.counters["fed_us_per_line"] = 1e6 * fed / count;
  state.counters["idle_us_per_gap"] = 1e6 * idle / count;
  gFigures.emplace_back("line_with_row_us_" + std::to_string(rows), 1e6 * (fed - idle) / count);
  gFigures.emplace_back("row_paints_per_line_" + std::to_string(rows), paints / count);
}

void BM_ProgressLineBurst(benchmark::State& state, const std::vector<Line>& lines) {
  ShownList shown(int(state.range(0)));
  if (!shown.shown || !shown.cell) {
    state.SkipWithError("the list was not shown");
    return;
  }
  const int paintsBefore = shown.paints.count;
  size_t next = 0;
  for (auto _ : state) {
    shown.job->analysisStringFunction(lines[next].text);
    next = (next + 1) % lines.size();
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["row_paints"] = shown.paints.count - paintsBefore;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  QApplication app(argc, argv);
  const std::vector<Line> lines = jobLines();
  std::printf("%zu lines for the job from one download of %.1f s\n", lines.size(),
              lines.empty() ? 0.0 : lines.back().atMs / 1000.0);
  for (const int rows : {1, 100, 1000}) {
    benchmark::RegisterBenchmark("BM_ProgressLineWithItsRow", BM_ProgressLineWithItsRow, lines)
        ->Arg(rows)
        ->Iterations(int64_t(lines.size()))
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (const int rows : {1, 100, 1000}) {
    benchmark::RegisterBenchmark("BM_ProgressLineBurst", BM_ProgressLineBurst, lines)
        ->Arg(rows)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, value] : gFigures) std::printf("%s=%.4g\n", name.c_str(), value);
  return 0;
}
