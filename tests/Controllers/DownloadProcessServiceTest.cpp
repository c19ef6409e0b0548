// The download job against real rows (offscreen): output lines, error lines, pause and resume answers, the
// end of a download on a prepared work folder with real ffmpeg, and the naming helpers.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/TaskDisk.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/StyledText.h"
#include "Platform/Dispatch.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/RecordWriter.h"
#include "Services/SQLService.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/LogCapture.h"
#include "support/MediaStreams.h"
#include "support/StoredDownloads.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

qint64 nextTaskID() {
  static qint64 id = 900000;
  return ++id;
}

// Everything queued on the main queue so far has run, and what those steps queued in turn (a failure
// queued from a main-queue step queues its own row step).
void drainMainQueue() {
  for (int round = 0; round < 3; ++round) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    Dispatch::main().async([done] { *done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->load(); }, Waits::kBound));
  }
}

QString styledColorName(const QWidget* widget) {
  const auto styled = StyledTextChannel::read(widget);
  if (!styled || styled->runs.isEmpty()) return {};
  return styled->runs.first().foreground.color().name(QColor::HexArgb);
}

// The failure routine marks the task failed once Fetchora has stopped its downloader, on a thread of its own.
bool waitForState(const std::shared_ptr<DownloaderInfo>& task, DownloaderTaskState state) {
  return QTest::qWaitFor([&] { return task->state.load() == state; }, Waits::kBound);
}

// A failed row in words: the message as the description and the detail (the message when none) as its
// tooltip, in the error colour, no percent, an empty bar, no pause button.
void expectFailedRow(DownloadingCellView* row, const QString& message, const QString& detail = {}) {
  ASSERT_TRUE(row);
  EXPECT_EQ(row->descLabel()->text(), message);
  EXPECT_EQ(row->descLabel()->toolTip(), Qt::convertFromPlainText(detail.isEmpty() ? message : detail));
  EXPECT_EQ(styledColorName(row->descLabel()), getColor("TextColor#4").name(QColor::HexArgb));
  EXPECT_TRUE(row->progressLabel()->text().isEmpty());
  EXPECT_EQ(row->progressIndicator()->progressValue(), 0.0);
  EXPECT_TRUE(row->pauseButton()->isHidden());
}

// Counts the starts of the next waiting task and whether any ran on the main thread.
struct AutoStartRecorder {
  AutoStartRecorder() {
    auto count = calls;
    auto main = onMain;
    DownloadProcessService::setAutoStartNextForTesting([count, main] {
      if (QThread::currentThread() == qApp->thread()) *main = true;
      ++*count;
    });
  }
  ~AutoStartRecorder() { DownloadProcessService::setAutoStartNextForTesting({}); }
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> onMain = std::make_shared<std::atomic<bool>>(false);
};

// A task shown as a row of a real list, with its job.
class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A restart must not reach a real downloader here.
    DownloaderService::initService(TestEnvironment::root() + "/no-such-tool");
    list = std::make_unique<QWidget>();
    layout = new QVBoxLayout(list.get());
    layout->addStretch(1);
    list->resize(900, 400);
    list->show();
    source = new DownloadingDetailDD(
        {}, [](qint64) {}, list.get());
    source->setListView(list.get(), layout);
    rows = std::make_shared<DownloadingRowPresenter>(source);
    downloadFolder = TestEnvironment::makeFolder(QStringLiteral("dl-%1").arg(nextTaskID()));
  }

  std::shared_ptr<DownloaderInfo> makeTask(const QString& title = QStringLiteral("A clip")) {
    auto task = std::make_shared<DownloaderInfo>();
    task->taskID = nextTaskID();
    task->title = title;
    task->state = DownloaderTaskState::running;
    task->duration = 4;
    task->targetFileURL = QUrl::fromLocalFile(downloadFolder);
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(downloadFolder, task->taskID);
    EXPECT_TRUE(disk.has_value());
    task->workFolderURL = QUrl::fromLocalFile(disk ? disk->workFolder() : QString());
    source->reload({task});
    return task;
  }

  std::shared_ptr<DownloadProcessService> makeJob(const std::shared_ptr<DownloaderInfo>& task,
                                                  std::shared_ptr<DownloadedInfoTable> table = nullptr) {
    return std::make_shared<DownloadProcessService>(task, nullptr, nullptr, std::move(table), rows);
  }

  DownloadingCellView* rowOf(const std::shared_ptr<DownloaderInfo>& task) {
    return source->rowCell.value(task->taskID).data();
  }

  std::unique_ptr<QWidget> list;
  QVBoxLayout* layout = nullptr;
  QPointer<DownloadingDetailDD> source;
  std::shared_ptr<DownloadingRowPresenter> rows;  // what the jobs show goes through it to the rows
  QString downloadFolder;
};

using DownloadJobLines = JobFixture;
using DownloadJobAnswers = JobFixture;
using DownloadJobEnd = JobFixture;

}  // namespace

TEST_F(DownloadJobLines, ProgressLinesFillTheRow) {
  struct Case {
    QString line;
    int streams;
    int finished;
    qint64 expectedSize;
    std::optional<double> bar;  // none: unchanged
    QString percent;            // empty: unchanged
    QString description;        // empty: unchanged
    int finishedAfter;
  };
  // The size is the total the downloader reports for the task; the sheet's expected size only stands in
  // when the line has none. The percent is the bar's own fraction, rounded down.
  const Case cases[] = {
      {"[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05", 2, 1, 13002342, 0.7265, "72%",
       "Downloading: 13.00 MB - 1.21MB/s - 00:05", 1},
      {"[download] 100.0% of   12.40MiB at    1.21MiB/s ETA 00:00", 2, 0, -1, 0.5, "50%",
       "Downloading: 13.00 MB - 1.21MB/s - 00:00", 1},
      {"[download]   1.6% of   64.40KiB at  Unknown B/s ETA Unknown", 1, 0, 1, 0.016, "1%",
       "Downloading: 65.95 KB - Unknown - Unknown", 0},
      {"[download]  12.5% of    2.94MiB at  500.00KiB/s ETA 00:02", 1, 0, -1, 0.125, "12%",
       "Downloading: 3.08 MB - 500.00KB/s - 00:02", 0},
      {"[download]  99.9% of Unknown at Unknown B/s ETA Unknown", 1, 0, -1, 0.999, "99%",
       "Downloading: Unknown - Unknown - Unknown", 0},
      {"[download]  20.0% of Unknown at 1.00KiB/s ETA 00:09", 1, 0, 1500000, 0.2, "20%",
       "Downloading: 1.50 MB - 1.00KB/s - 00:09", 0},
      {"[download]  50.0% of 10.00MiB ETA 00:10", 1, 0, -1, std::nullopt, "", "", 0},
      // The downloader's estimate is said as one.
      {"[download]  45.3% of ~12.40MiB at 1.21MiB/s ETA 00:05", 2, 1, 20000000, 0.7265, "72%",
       "Downloading: about 13.00 MB - 1.21MB/s - 00:05", 1},
      // Nobody knows the length: the bytes so far, a total and a share that read as unknown.
      {"[download] 95.00MiB of Unknown at 1.21MiB/s ETA Unknown", 1, 0, 1500000, std::nullopt, "--%",
       "Downloading: 99.61 MB / Unknown - 1.21MB/s - Unknown", 0},
      // Nothing comes from the server: the row says whom it waits for, the time left as unknown.
      {"[download]  45.3% of ~12.40MiB at 10.00KiB/s ETA Unknown (stalled)", 1, 0, -1, 0.453, "45%",
       "Waiting for the server: about 13.00 MB - 10.00KB/s - Unknown", 0},
      {"[download] 95.00MiB of Unknown at 0.00B/s ETA Unknown (stalled)", 1, 0, -1, std::nullopt, "--%",
       "Waiting for the server: 99.61 MB / Unknown - 0.00B/s - Unknown", 0},
      // No byte yet: the row says so from the start, and how long the server has had once that is long.
      {"[download] Connecting 0", 1, 0, 1500000, std::nullopt, "", "Connecting…", 0},
      {"[download] Connecting 3", 2, 0, -1, std::nullopt, "", "Connecting…", 0},
      {"[download] Connecting 4", 1, 0, -1, std::nullopt, "",
       "The server has not answered yet (waited 00:04)", 0},
      {"[download] Connecting 75", 1, 0, -1, std::nullopt, "",
       "The server has not answered yet (waited 01:15)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    const auto task = makeTask();
    task->streamCount = c.streams;
    task->finishedStreamCount = c.finished;
    task->expectedSize = c.expectedSize;
    const auto job = makeJob(task);
    DownloadingCellView* row = rowOf(task);
    ASSERT_TRUE(row);
    row->descLabel()->setText("before");
    row->pauseButton()->setHidden(true);

    job->analysisStringFunction(c.line);
    drainMainQueue();

    EXPECT_FALSE(row->pauseButton()->isHidden());
    EXPECT_EQ(task->finishedStreamCount.load(), c.finishedAfter);
    EXPECT_NEAR(row->progressIndicator()->progressValue(), c.bar.value_or(0.0), 1e-9);
    EXPECT_EQ(row->progressLabel()->text(), c.percent.isEmpty() ? QString("0%") : c.percent);
    EXPECT_EQ(row->descLabel()->text(), c.description.isEmpty() ? QString("before") : c.description);
    EXPECT_FALSE(row->descLabel()->text().contains("-1")) << "an unknown size is no number";
    EXPECT_EQ(styledColorName(row->descLabel()), getColor("TextColor#1").name(QColor::HexArgb));
  }
}

TEST_F(DownloadJobLines, AFollowingStreamAddsToTheFinishedOnes) {
  const auto task = makeTask();
  task->streamCount = 2;
  const auto job = makeJob(task);
  job->analysisStringFunction("[download] 100.0% of 1.00MiB at 1.00MiB/s ETA 00:00");
  job->analysisStringFunction("[download]  12.0% of 1.00MiB at 1.00MiB/s ETA 00:09");
  // A piece with both "%" and ":" is no percent at all.
  job->analysisStringFunction("[download] 99.0%:1 of 1.00MiB at 1.00MiB/s ETA 00:01");
  drainMainQueue();
  EXPECT_EQ(rowOf(task)->progressLabel()->text(), "56%");
  EXPECT_NEAR(rowOf(task)->progressIndicator()->progressValue(), 0.56, 1e-9);
  EXPECT_EQ(task->finishedStreamCount.load(), 1);
}

// The percent beside the bar and the bar as drawn show one fraction, however the lines come: a stream after
// another whose own percent starts again, a total the tool estimates anew from each fragment (its percent
// steps back), and lines far faster than the bar moves. The bar may trail the percent by its move (a
// quarter of a second) and the row's ten shows a second, never more: a bar restarted from where it stands
// at every line would sit nearly empty beside "100%".
TEST_F(DownloadJobLines, ThePercentAndTheDrawnBarShowOneFraction) {
  const auto rising = [](double from, double to, double step) {
    std::vector<double> percents;
    for (double p = from; p < to; p += step) percents.push_back(p);
    return percents;
  };
  const auto joined = [](std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The percents of a fragmented stream's lines as the tool wrote them, each held for a tenth of a second.
  std::vector<double> fragments;
  for (const double p : {50.0, 10.8, 20.6, 37.4, 60.2, 53.5, 99.9, 100.0})
    fragments.insert(fragments.end(), 20, p);
  struct Case {
    const char* name;
    int streams;
    std::vector<double> percents;  // one line each, every 5 ms
    QString last;                  // a line after them, if any
    QString percent;               // shown at the end
    double bar;                    // drawn at the end
  };
  const Case cases[] = {
      {"one stream", 1, joined({rising(0, 99.9, 0.5), {100.0}}), {}, "100%", 1.0},
      {"video, then audio from 0 again",
       2,
       joined({rising(0, 99.9, 1), {100.0}, rising(0, 40.5, 0.5)}),
       {},
       "70%",
       0.7},
      {"fragments re-estimate the total", 1, fragments, {}, "100%", 1.0},
      // A failure right after the last line empties both; "100%" must not stay beside the emptied bar.
      {"the tool fails after its last line", 1, joined({rising(0, 99.9, 2), {100.0}}),
       "###[ERROR]### ERROR: unable to write data", "", 0.0},
  };
  constexpr int kLineMs = 5;
  constexpr qint64 kTrailMs = 600;  // the move, the row's interval, and room for a loaded machine
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto task = makeTask();
    task->streamCount = c.streams;
    const auto job = makeJob(task);
    DownloadingCellView* row = rowOf(task);
    ASSERT_TRUE(row);
    LinearProgressBar* bar = row->progressIndicator();
    ASSERT_GT(bar->width(), 100);
    const auto drawn = [bar] { return double(bar->progressBarIndicator()->width()) / bar->width(); };

    // What the row's percent said, and since when.
    std::vector<std::pair<qint64, double>> shown{{0, 0.0}};
    QStringList faults;
    QElapsedTimer clock;
    clock.start();
    const auto look = [&] {
      const qint64 now = clock.elapsed();
      const double value = bar->progressValue();
      const QString expected = row->showsFailure() ? QString() : DownloadingCellView::percentText(value);
      if (row->progressLabel()->text() != expected) {
        faults << row->progressLabel()->text() + " beside a bar value of " + QString::number(value);
      }
      if (value != shown.back().second) shown.emplace_back(now, value);
      // The drawn bar stands within what the percent said over the last moments.
      double low = shown.back().second;
      double high = low;
      for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        low = std::min(low, it->second);
        high = std::max(high, it->second);
        if (it->first <= now - kTrailMs) break;
      }
      const double d = drawn();
      if (d < low - 0.02 || d > high + 0.02) {
        faults << QStringLiteral("at %1 ms a bar drawn at %2 beside %3")
                      .arg(now)
                      .arg(d)
                      .arg(row->progressLabel()->text());
      }
    };
    size_t next = 0;
    QTimer feed;
    feed.setInterval(kLineMs);
    QObject::connect(&feed, &QTimer::timeout, [&] {
      look();
      if (next < c.percents.size()) {
        job->analysisStringFunction(
            QString::asprintf("[download] %5.1f%% of 1.00MiB at 1.00MiB/s ETA 00:01", c.percents[next++]));
        if (next == c.percents.size() && !c.last.isEmpty()) job->analysisStringFunction(c.last);
      }
    });
    feed.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return next == c.percents.size(); }, 30000));
    QTest::qWait(int(kTrailMs));
    feed.stop();
    look();
    EXPECT_TRUE(faults.isEmpty()) << faults.size()
                                  << " in all, first: " << faults.mid(0, 3).join("; ").toStdString();
    EXPECT_EQ(row->progressLabel()->text(), c.percent);
    EXPECT_NEAR(drawn(), c.bar, 0.01);
  }
}

TEST_F(DownloadJobLines, OtherLinesOnlyBuildTheTagsOnce) {
  const auto task = makeTask();
  task->duration = 185;
  task->audioQualityText = "160kbps";
  task->targetExtension = "mp3";
  const auto job = makeJob(task);
  job->analysisStringFunction("[info] something");
  job->analysisStringFunction("[info] something else");
  drainMainQueue();
  DownloadingCellView* row = rowOf(task);
  QStringList tags;
  for (QLabel* label : row->metaInfoView()->findChildren<QLabel*>()) tags.append(label->text());
  EXPECT_EQ(tags, (QStringList{"00:03:05", "160kbps", "mp3"}));
  // A running task can be paused from the start, whatever its lines say.
  EXPECT_FALSE(row->pauseButton()->isHidden());
  EXPECT_EQ(row->progressLabel()->text(), "0%");
}

TEST_F(DownloadJobLines, ErrorLinesRestartFailOrCancel) {
  const QString refused61 =
      "###[ERROR]### ERROR: Unable to download webpage: <urlopen error [Errno 61] Connection refused>";
  const QString refused111 =
      "###[ERROR]### ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection refused>";
  // How newer yt-dlp words the same refusal.
  const QString refusedBare =
      "###[ERROR]### ERROR: [download] Got error: [Errno 111] Connection refused. Giving up after 10 retries";
  for (const QString& line : {refused61, refused111, refusedBare}) {
    SCOPED_TRACE(line.toStdString());
    const auto task = makeTask();
    const auto job = makeJob(task);
    for (int i = 0; i < 6; ++i) job->analysisStringFunction(line);
    drainMainQueue();
    EXPECT_EQ(job->retryCount(), 6);
    EXPECT_NE(task->state.load(), DownloaderTaskState::failed);
    EXPECT_TRUE(QFileInfo::exists(task->workFolderURL.toLocalFile()));

    job->analysisStringFunction(line);  // the seventh refusal
    ASSERT_TRUE(waitForState(task, DownloaderTaskState::failed));
    drainMainQueue();
    EXPECT_EQ(job->retryCount(), 6);
    // The tool's line without our marker in the tooltip.
    expectFailedRow(rowOf(task), SwitchLanguageUtil::localizedString("connection_refused_label"),
                    line.mid(QString("###[ERROR]### ").size()));
    EXPECT_FALSE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
  }

  const auto notFound = makeTask();
  const auto notFoundJob = makeJob(notFound);
  notFoundJob->analysisStringFunction("[download]  40.0% of 1.00MiB at 1.00MiB/s ETA 00:09");
  notFoundJob->analysisStringFunction("###[ERROR]### ERROR: unable to download video data: HTTP Error 404");
  // What the run still says after its error neither repaints the row nor fails the task twice.
  notFoundJob->analysisStringFunction("[download]  41.0% of 1.00MiB at 1.00MiB/s ETA 00:09");
  notFoundJob->errorHandler(LocalizedText::asWritten("a second failure"));
  ASSERT_TRUE(waitForState(notFound, DownloaderTaskState::failed));
  drainMainQueue();
  expectFailedRow(rowOf(notFound), SwitchLanguageUtil::localizedString("failure_file_missing_label"),
                  "ERROR: unable to download video data: HTTP Error 404");
  EXPECT_FALSE(QFileInfo::exists(notFound->workFolderURL.toLocalFile()));
  // A reload shows the row again, still without its pause button.
  source->reload({notFound});
  EXPECT_TRUE(rowOf(notFound)->pauseButton()->isHidden());

  const auto interrupted = makeTask();
  makeJob(interrupted)->analysisStringFunction("###[ERROR]### ERROR: Interrupted by user");
  drainMainQueue();
  EXPECT_EQ(interrupted->state.load(), DownloaderTaskState::canceled);
  EXPECT_TRUE(rowOf(interrupted)->descLabel()->toolTip().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(interrupted->workFolderURL.toLocalFile()));
}

// The tool's words for a piece the server lacks name no more than what came shows: a part of the download
// once some of it came, the file itself before anything did, and a whole file's 404 always the file.
TEST_F(DownloadJobLines, AMissingPieceIsAPartOnlyOnceSomeOfTheDownloadCame) {
  struct Case {
    const char* before;  // a line of progress first; none when empty
    const char* error;
    const char* says;
  };
  const Case cases[] = {
      {"", "###[ERROR]### ERROR: fragment 1 not found, unable to continue", "failure_file_missing_label"},
      {"", "###[ERROR]### ERROR: Got error: HTTP Error 404: Not Found. Giving up after 10 retries",
       "failure_file_missing_label"},
      {"[download]  40.0% of ~1.00MiB at 1.00MiB/s ETA 00:09",
       "###[ERROR]### ERROR: fragment 3 not found, unable to continue", "failure_part_missing_label"},
      {"[download] 95.00MiB of Unknown at 1.21MiB/s ETA Unknown",
       "###[ERROR]### ERROR: Got error: HTTP Error 404: Not Found. Giving up after 10 retries",
       "failure_part_missing_label"},
      {"[download] Connecting 9", "###[ERROR]### ERROR: fragment 1 not found, unable to continue",
       "failure_file_missing_label"},
      {"[download]  40.0% of 1.00MiB at 1.00MiB/s ETA 00:09",
       "###[ERROR]### ERROR: unable to download video data: HTTP Error 410: Gone",
       "failure_file_missing_label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SCOPED_TRACE(c.before);
    const auto task = makeTask();
    const auto job = makeJob(task);
    if (*c.before) job->analysisStringFunction(c.before);
    job->analysisStringFunction(c.error);
    ASSERT_TRUE(waitForState(task, DownloaderTaskState::failed));
    drainMainQueue();
    expectFailedRow(rowOf(task), SwitchLanguageUtil::localizedString(c.says),
                    QString(c.error).mid(QString("###[ERROR]### ").size()));
  }
}

// What the job told a row is said again in the other language at once, values and all, whichever language
// was in force on the job's thread when it spoke: a size it only estimates, each failure and its tooltip.
TEST_F(DownloadJobLines, WhatTheJobToldARowFollowsALanguageSwitch) {
  const auto L = [](const char* key) { return SwitchLanguageUtil::localizedString(key); };
  struct Case {
    const char* what;
    std::function<void(DownloadProcessService&, DownloaderInfo&)> tell;
    std::function<QString()> description;  // in the language in force
    std::function<QString()> tooltip;      // none: the row's tooltip is not looked at
  };
  const QString kept = TestEnvironment::makeFolder("kept-work-folder");
  const Case cases[] = {
      {"an estimated size",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.analysisStringFunction("[download]  45.3% of ~12.40MiB at 1.21MiB/s ETA 00:05");
       },
       [&] {
         return L("download_progress_label")
             .arg(L("size_estimate_label").arg("13.00 MB"), "1.21MB/s", "00:05");
       },
       {}},
      {"a download of unknown length",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.analysisStringFunction("[download] 95.00MiB of Unknown at Unknown B/s ETA Unknown");
       },
       [&] {
         return L("download_progress_label")
             .arg("99.61 MB / " + L("unknown_title"), L("unknown_title"), L("unknown_title"));
       },
       {}},
      {"a pause the downloader refused",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.controlHandler(false, DownloaderService::kSuspendAnswer);
       },
       [&] { return L("suspend_failed_label"); },
       [&] { return Qt::convertFromPlainText(L("suspend_failed_label")); }},
      {"an error line",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.analysisStringFunction("###[ERROR]### ERROR: unable to download video data: HTTP Error 404");
       },
       [&] { return L("failure_file_missing_label"); },
       [&] { return Qt::convertFromPlainText("ERROR: unable to download video data: HTTP Error 404"); }},
      {"a downloader cut off",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.analysisStringFunction("###[ERROR]### ERROR: " + QString(DownloaderService::kCutOffMarker) +
                                    " by signal 9");
       },
       [&] { return L("download_cut_off_label"); },
       [&] {
         return Qt::convertFromPlainText("ERROR: " + QString(DownloaderService::kCutOffMarker) +
                                         " by signal 9");
       }},
      {"a record the history did not take",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::done;
         job.recorded(false, "database is locked\nwhile storing", true, {});
       },
       [&] { return L("record_not_saved_label"); },
       [] { return Qt::convertFromPlainText("database is locked"); }},
      {"a record waiting for the database another program holds",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::done;
         job.recordWaiting();
       },
       [&] { return L("record_pending_label"); },
       [&] { return Qt::convertFromPlainText(L("record_pending_tooltip")); }},
      {"a record waiting for a launch that can read the file",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::done;
         job.presenter()->showRecordWaiting(task.taskID, DownloadJobPresenter::RecordWait::laterLaunch);
       },
       [&] { return L("record_not_saved_label"); },
       [&] { return Qt::convertFromPlainText(L("record_later_tooltip")); }},
      {"a work folder that stays after the record",
       [kept](DownloadProcessService& job, DownloaderInfo& task) {
         task.workFolderURL = QUrl::fromLocalFile(kept);
         task.state = DownloaderTaskState::done;
         job.recorded(true, {}, false, "Not the task's work folder, kept: " + kept);
       },
       [&] { return L("work_folder_kept_label"); },
       [kept] { return Qt::convertFromPlainText("Not the task's work folder, kept: " + kept); }},
  };
  for (const auto& [from, to] : {std::pair{"en", "ja"}, std::pair{"ja", "en"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(from) + " to " + to + ": " + c.what);
      SwitchLanguageUtil::setLanguage(from);
      const auto task = makeTask();
      task->streamCount = 1;
      const auto job = makeJob(task);
      c.tell(*job, *task);
      drainMainQueue();
      DownloadingCellView* row = rowOf(task);
      ASSERT_TRUE(row);
      ASSERT_EQ(row->descLabel()->text(), c.description());
      const QString before = row->descLabel()->text();

      SwitchLanguageUtil::setLanguage(to);
      source->languageDidChange();
      EXPECT_EQ(row->descLabel()->text(), c.description());
      EXPECT_NE(row->descLabel()->text(), before);
      // Not one English word is left on a Japanese row (units such as "MB/s" aside).
      static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
      if (QLatin1String(to) == QLatin1String("ja")) {
        EXPECT_FALSE(word.match(row->descLabel()->text()).hasMatch())
            << row->descLabel()->text().toStdString();
      }
      if (c.tooltip) {
        EXPECT_EQ(row->descLabel()->toolTip(), c.tooltip());
      }
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(DownloadJobLines, OnlyTheTasksOwnWorkFolderIsEverRemoved) {
  // A work folder path that is not one of Fetchora's (a user's folder, or a link to one) survives a failure.
  const QString precious = TestEnvironment::makeFolder("precious");
  TestEnvironment::writeFile(precious + "/keep.txt", "keep");
  const QString link = downloadFolder + "/.fetchora-1-linked";
  ASSERT_TRUE(QFile::link(precious, link));
  for (const QString& folder : {precious, link}) {
    SCOPED_TRACE(folder.toStdString());
    const auto task = makeTask();
    task->workFolderURL = QUrl::fromLocalFile(folder);
    makeJob(task)->errorHandler(LocalizedText::asWritten("boom"));
    EXPECT_TRUE(waitForState(task, DownloaderTaskState::failed));
    EXPECT_TRUE(QFileInfo::exists(precious + "/keep.txt"));
  }
}

// The record's answer comes to the main thread after a worker removed the work folder beside the record, or
// could not: the main thread only says what became of it, and never touches the disk itself.
TEST_F(DownloadJobLines, TheRecordsAnswerLeavesTheWorkFolderToTheWorkers) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "not stored");
    const auto task = makeTask();
    task->state = DownloaderTaskState::done;
    const QString stream = task->workFolderURL.toLocalFile() + "/clip.f137.mp4";
    ASSERT_TRUE(TestEnvironment::writeFile(stream, "stream"));
    // The worker's word is taken: here it says the folder went, though it is still there.
    makeJob(task)->recorded(stored, stored ? QString() : QStringLiteral("database is locked"), true, {});
    drainMainQueue();
    EXPECT_TRUE(QFileInfo::exists(stream));
  }
}

TEST_F(DownloadJobAnswers, PauseAndResumeAnswersSetStateAndButton) {
  struct Case {
    bool result;
    QString message;
    DownloaderTaskState state;
    QString title;    // the pause button's title, when it changes
    QString tooltip;  // the failure's message, when the task fails
    int autoStarts;
  };
  const Case cases[] = {
      {true, "suspend", DownloaderTaskState::suspended,
       SwitchLanguageUtil::localizedString("downloaded_start_title"), "", 1},
      {true, "resuming", DownloaderTaskState::waiting, "Wait for resuming", "", 0},
      {true, "resume", DownloaderTaskState::running,
       SwitchLanguageUtil::localizedString("downloaded_pause_title"), "", 0},
      {false, "suspend", DownloaderTaskState::failed, "", "Fail to suspend the task.", 0},
      {false, "resume", DownloaderTaskState::failed, "", "Fail to resume the task.", 0},
      {false, "no such task", DownloaderTaskState::failed, "", "Download Task Operation Error.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((QString::number(c.result) + " " + c.message).toStdString());
    AutoStartRecorder autoStart;
    const auto task = makeTask();
    const auto job = makeJob(task);
    DownloadingCellView* row = rowOf(task);
    row->pauseButton()->setStatus(false);
    const QString titleBefore = row->pauseButton()->text();

    // Fetchora answers on a thread of its own.
    QThread* thread = QThread::create([job, c] { job->controlHandler(c.result, c.message); });
    thread->start();
    thread->wait();
    delete thread;
    drainMainQueue();
    ASSERT_TRUE(waitForState(task, c.state));
    drainMainQueue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoStart.calls->load() >= c.autoStarts; }, Waits::kBound));
    QTest::qWait(20);

    EXPECT_EQ(task->state.load(), c.state);
    EXPECT_EQ(autoStart.calls->load(), c.autoStarts);
    EXPECT_FALSE(autoStart.onMain->load());
    if (c.tooltip.isEmpty()) {
      EXPECT_TRUE(row->pauseButton()->status());
      EXPECT_EQ(row->pauseButton()->text(), c.title);
      EXPECT_TRUE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
    } else {
      EXPECT_FALSE(row->pauseButton()->status());
      EXPECT_EQ(row->pauseButton()->text(), titleBefore);
      expectFailedRow(row, c.tooltip);
      EXPECT_FALSE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
    }
  }
}

TEST(DownloadJobNames, FirstLinesBitRatesAndFreeNames) {
  const std::pair<QString, QString> lines[] = {{"\nA", "A"}, {"A\nB", "A"}, {"", ""}, {"\n\n", "\n\n"}};
  for (const auto& [message, first] : lines) {
    EXPECT_EQ(DownloadProcessService::firstLine(message), first) << message.toStdString();
  }
  const std::pair<QString, int> rates[] = {{"64.9kbps", 64}, {"kbps", 0}, {"128k", 128}, {"", 0}};
  for (const auto& [text, rate] : rates)
    EXPECT_EQ(DownloadProcessService::bitRate(text), rate) << text.toStdString();

  const QString folder = TestEnvironment::makeFolder("names");
  TestEnvironment::writeFile(folder + "/clip 1080p 128k.mp4", "x");
  TestEnvironment::writeFile(folder + "/clip 1080p 128k-1.mp4", "x");
  EXPECT_EQ(DownloadProcessService::targetPath(folder, "clip", " 1080p 128k", "mp4"),
            folder + "/clip 1080p 128k-2.mp4");
  EXPECT_EQ(DownloadProcessService::targetPath(folder, "AC/DC live", " 128kbps", "mp3"),
            folder + "/AC-DC live 128kbps.mp3");
  // A title may carry a NUL, which no file name can: ffmpeg would get the name cut short there.
  const QString withNul =
      DownloadProcessService::targetPath(folder, QString("A") + QChar(0) + "B", " 128kbps", "mp3");
  EXPECT_EQ(withNul, folder + "/A-B 128kbps.mp3");
  EXPECT_TRUE(TestEnvironment::writeFile(withNul, "x")) << "the file system takes the name";
  // A leading "." would hide the finished file; dots and spaces inside a name stay.
  const std::pair<QString, QString> hidden[] = {{"...And then 128kbps", "And then 128kbps.mp3"},
                                                {". 128kbps", "128kbps.mp3"},
                                                {"..", "_.mp3"},
                                                {" .x 128kbps", " .x 128kbps.mp3"},
                                                {"a.b. 128kbps", "a.b. 128kbps.mp3"}};
  for (const auto& [stem, fileName] : hidden) {
    EXPECT_EQ(DownloadProcessService::targetPath(folder, stem, "", "mp3"), folder + "/" + fileName)
        << stem.toStdString();
  }

  // 100 Japanese characters are 300 bytes: the name is cut, whole characters only, to fit 255 bytes.
  const QString longTitle = QString(100, QChar(0x3042));
  const QString first = DownloadProcessService::targetPath(folder, longTitle, " 360p", "mp4");
  const QString name = QFileInfo(first).fileName();
  EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(name.endsWith(".mp4"));
  EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
  EXPECT_TRUE(TestEnvironment::writeFile(first, "x")) << "the file system takes the name";
  const QString second =
      QFileInfo(DownloadProcessService::targetPath(folder, longTitle, " 360p", "mp4")).fileName();
  EXPECT_LE(second.toUtf8().size(), 255);
  EXPECT_TRUE(second.endsWith("-1.mp4")) << second.toStdString();
  EXPECT_TRUE(TestEnvironment::writeFile(folder + "/" + second, "x"));
}

namespace {

class DownloadJobEndFixture : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
    table = DownloadedInfoTable::shared(QUrl::fromLocalFile(DataFolder::path()), DataFolder::path());
  }

  static void videoOnly(const QString& path) {
    ClipMaker::Clip clip;
    clip.audio = false;
    clip.seconds = 2;
    ASSERT_TRUE(ClipMaker::make(path, clip));
  }
  static void audioOnly(const QString& path) {
    ClipMaker::Clip clip;
    clip.video = false;
    clip.seconds = 2;
    clip.container = "m4a";
    ASSERT_TRUE(ClipMaker::make(path, clip));
  }
  // Where Fetchora puts the stream at position in the task's request.
  static QString streamFile(const DownloaderInfo& task, int position, const QString& extension) {
    return task.workFolderURL.toLocalFile() + "/" + Fetchora::DownloadPlan::streamName(position) + "." +
           extension;
  }
  // The task's one downloaded stream, "0", is a 360p video, to be made an mp4.
  static void oneVideoStream(DownloaderInfo& task) {
    task.formatCodes = "0";
    task.videoQualityText = "360p";
    task.targetExtension = "mp4";
  }
  // A task whose one downloaded stream is a video, to be made an mp4 under its title.
  std::shared_ptr<DownloaderInfo> videoTask(const QString& title = QStringLiteral("A clip")) {
    auto task = makeTask(title);
    videoOnly(streamFile(*task, 0, "mp4"));
    oneVideoStream(*task);
    return task;
  }
  // A task whose one downloaded stream is audio, to be made an mp3 under its title.
  std::shared_ptr<DownloaderInfo> audioTask(const QString& title) {
    auto task = makeTask(title);
    audioOnly(streamFile(*task, 0, "m4a"));
    task->formatCodes = "1";
    task->audioQualityText = "128kbps";
    task->targetExtension = "mp3";
    return task;
  }
  bool waitForEnd(const std::shared_ptr<DownloaderInfo>& task) {
    return QTest::qWaitFor(
        [&] {
          const auto state = task->state.load();
          return state == DownloaderTaskState::done || state == DownloaderTaskState::failed;
        },
        60000);
  }
  // Ends the job as the downloader's exit does, and waits until its task has failed and the row shows it.
  void endInFailure(const std::shared_ptr<DownloadProcessService>& job,
                    const std::shared_ptr<DownloaderInfo>& task, bool downloaded = true) {
    job->finish(downloaded);
    ASSERT_TRUE(waitForState(task, DownloaderTaskState::failed));
    drainMainQueue();
  }
  int storedRowsFor(const QString& path) {
    table->updateTableData();
    int count = 0;
    for (const auto& row : table->tableData()) count += row->url == path ? 1 : 0;
    return count;
  }

  std::shared_ptr<DownloadedInfoTable> table;
};

}  // namespace

TEST_F(DownloadJobEndFixture, MergesTheStreamFilesIntoOneNamedFile) {
  AutoStartRecorder autoStart;
  const auto task = makeTask("First clip (1)");
  const QString work = task->workFolderURL.toLocalFile();
  videoOnly(streamFile(*task, 0, "mp4"));
  audioOnly(streamFile(*task, 1, "m4a"));
  // Positions turn up in one another: only the whole number counts.
  videoOnly(streamFile(*task, 10, "mp4"));
  TestEnvironment::writeFile(work + "/stream-0.subtitle.vtt",
                             "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHi\n");
  task->formatCodes = "0,1";
  task->streamCount = 2;
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  task->targetExtension = "mp4";
  task->subtitleLanguage = "en";
  task->subtitleFormat = "vtt";
  const auto job = makeJob(task, table);

  job->finish(true);
  ASSERT_TRUE(waitForEnd(task));
  drainMainQueue();

  const QString target = downloadFolder + "/First clip (1) 360p 96kbps.mp4";
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(task->targetFileURL, QUrl::fromLocalFile(target));
  EXPECT_EQ(job->destinationName(), "First clip (1) 360p 96kbps");
  EXPECT_EQ(MediaStreams::kindsOf(target), (QStringList{"video", "audio", "subtitle"}));
  // The record is written off the main thread; the work folder goes after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(work); }, 60000));
  EXPECT_EQ(storedRowsFor(target), 1);
  EXPECT_EQ(autoStart.calls->load(), 1);
  EXPECT_FALSE(autoStart.onMain->load());
  EXPECT_TRUE(rowOf(task)->progressIndicator()->isFirst());
}

// The streams' files are named by the task, never after the title (which the site chose, or made of the
// link): a merge, as a conversion, takes the task's whole title, graphemes whole.
TEST_F(DownloadJobEndFixture, AMergeIsNamedAfterTheTasksTitleNotItsStreamFiles) {
  const QString start = QString(140, 'a');
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const auto task = makeTask(start + family + " at home");
  videoOnly(streamFile(*task, 0, "mp4"));
  audioOnly(streamFile(*task, 1, "m4a"));
  task->formatCodes = "0,1";
  task->streamCount = 2;
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  task->targetExtension = "mp4";
  const auto job = makeJob(task, table);

  job->finish(true);
  ASSERT_TRUE(waitForEnd(task));
  drainMainQueue();

  const QString target = downloadFolder + "/" + start + family + " at home 360p 96kbps.mp4";
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(task->targetFileURL.toLocalFile().toStdString(), target.toStdString());
  EXPECT_TRUE(QFileInfo(target).isFile());
  const auto row = waitForStoredDownload(*table, target);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, start + family + " at home");
}

// The record describes the file, not the page: its length is the file's, and a quality the page named
// without a number gets the file's height; a numbered one is kept.
TEST_F(DownloadJobEndFixture, TheRecordTakesItsLengthAndHeightFromTheFile) {
  const struct {
    const char* quality;
    QString resolution;
  } cases[] = {{"HD", "240p,,"}, {"360p", "360p,,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    const auto task = makeTask(QStringLiteral("Page clip %1").arg(c.quality));
    videoOnly(streamFile(*task, 0, "mp4"));
    task->formatCodes = "0";
    task->streamCount = 1;
    task->duration = 999;  // what the page said
    task->videoQualityText = c.quality;
    task->targetExtension = "mp4";
    const auto job = makeJob(task, table);
    job->finish(true);
    ASSERT_TRUE(waitForEnd(task));
    ASSERT_EQ(task->state.load(), DownloaderTaskState::done);
    // The record is written off the main thread, just after the task is done.
    std::shared_ptr<DownloadedInfo> stored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          table->updateTableData();
          for (const auto& row : table->tableData()) {
            if (row->url == task->targetFileURL.toLocalFile()) stored = row;
          }
          return stored != nullptr;
        },
        60000));
    EXPECT_EQ(stored->duration, 2);
    EXPECT_EQ(stored->resolution, c.resolution);
  }
}

// A quality the page gave without a number (a direct file, an HLS stream) stays out of the file's name; the
// record then takes the height the file has.
TEST_F(DownloadJobEndFixture, AQualityWithoutANumberStaysOutOfTheName) {
  const struct {
    const char* what;
    QString video;
    QString audio;
    QString name;
    QString resolution;  // empty: not looked at
  } cases[] = {
      {"video without a height", "Unknown", "", "Direct clip (1).mp4", "240p,,"},
      {"a bare p", "p", "", "Direct clip (2).mp4", "240p,,"},
      {"audio without a bit rate", "", "0kbps", "Direct clip (3).mp3", ""},
      {"merge without a height", "Unknown", "96kbps", "Direct clip (4) 96kbps.mp4", "240p,96kbps,"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto task = makeTask(QStringLiteral("Direct clip (%1)").arg(++n));
    const bool merge = !c.video.isEmpty() && !c.audio.isEmpty();
    if (!c.video.isEmpty()) videoOnly(streamFile(*task, 0, "mp4"));
    if (!c.audio.isEmpty()) audioOnly(streamFile(*task, merge ? 1 : 0, "m4a"));
    task->formatCodes = merge ? "0,1" : c.video.isEmpty() ? "1" : "0";
    task->streamCount = merge ? 2 : 1;
    task->videoQualityText = c.video;
    task->audioQualityText = c.audio;
    task->targetExtension = c.video.isEmpty() ? "mp3" : "mp4";
    const auto job = makeJob(task, table);
    job->finish(true);
    ASSERT_TRUE(waitForEnd(task));
    ASSERT_EQ(task->state.load(), DownloaderTaskState::done);
    const QString target = downloadFolder + "/" + c.name;
    EXPECT_EQ(task->targetFileURL, QUrl::fromLocalFile(target));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRowsFor(target) == 1; }, 60000));
    for (const auto& row : table->tableData()) {
      if (row->url == target && !c.resolution.isEmpty()) {
        EXPECT_EQ(row->resolution, c.resolution);
      }
    }
  }
}

TEST_F(DownloadJobEndFixture, ConvertsASingleAudioStreamUnderItsTitle) {
  const auto task = audioTask("AC/DC live");
  const auto job = makeJob(task, table);
  job->finish(true);
  ASSERT_TRUE(waitForEnd(task));
  const QString target = downloadFolder + "/AC-DC live 128kbps.mp3";
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedRowsFor(target) == 1; }, 60000));
}

// Another program holds the database, past every wait, when a download ends: its file is saved, its record
// is kept and tried again, the row says so in the user's words (its tooltip too, never the database's), and
// once the database is let go the record is stored, once, and the note and the work folder go.
TEST_F(DownloadJobEndFixture, ADownloadWhoseRecordTheDatabaseRefusesWaitsForIt) {
  const auto task = audioTask("Held");
  const auto job = makeJob(task, table);
  table->updateTableData();  // opened before the lock is taken
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(300));
  RecordWriter::setPauseForTesting(std::chrono::milliseconds(100));
  auto other = std::make_unique<SQLite::Database>((DataFolder::path() + "/db.sqlite3").toStdString(),
                                                  SQLite::OPEN_READWRITE);
  other->exec("BEGIN EXCLUSIVE");
  LogCapture log;
  job->finish(true);
  ASSERT_TRUE(waitForEnd(task));
  // Done, its record not stored yet: from that moment on the row stays through the list's reloads.
  source->reload({task});
  ASSERT_TRUE(rowOf(task)) << "the row went while its record waits";
  const QString waiting = SwitchLanguageUtil::localizedString("record_pending_label");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(task)->descLabel()->text() == waiting; }, 60000));
  EXPECT_EQ(styledColorName(rowOf(task)->descLabel()), getColor("TextColor#4").name(QColor::HexArgb));
  EXPECT_EQ(rowOf(task)->descLabel()->toolTip(),
            Qt::convertFromPlainText(SwitchLanguageUtil::localizedString("record_pending_tooltip")));
  const QString target = downloadFolder + "/Held 128kbps.mp3";
  const QString work = task->workFolderURL.toLocalFile();
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
  // The streams go meanwhile; the note of the record and the owner mark wait with it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
               QStringList({".fetchora-owner", ".quillon-record"});
      },
      60000));
  QTest::qWait(1000);
  EXPECT_EQ(rowOf(task)->descLabel()->text(), waiting);
  other->exec("ROLLBACK");
  other.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(work); }, 60000));
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
  RecordWriter::setPauseForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(storedRowsFor(target), 1);
  EXPECT_EQ(log.errorLinesOf("convertDoneMethod(result:message:)").filter("database is held").size(), 1);
}

TEST_F(DownloadJobEndFixture, NoStreamFileFailsAfterTheStreamsCountedIn) {
  AutoStartRecorder autoStart;
  const auto task = makeTask();
  task->formatCodes = "0,1";
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  task->targetExtension = "mp4";
  ASSERT_NO_FATAL_FAILURE(endInFailure(makeJob(task, table), task));
  ASSERT_TRUE(QTest::qWaitFor([&] { return autoStart.calls->load() == 1; }, Waits::kBound));
  expectFailedRow(rowOf(task), "No selected video / audio");
  EXPECT_FALSE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
}

TEST_F(DownloadJobEndFixture, AFailedDownloadSaysSoAndRunsNothing) {
  AutoStartRecorder autoStart;
  const auto task = videoTask();
  ASSERT_NO_FATAL_FAILURE(endInFailure(makeJob(task, table), task, false));
  expectFailedRow(rowOf(task), SwitchLanguageUtil::localizedString("download_error_label"));
  EXPECT_FALSE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
  EXPECT_FALSE(std::atomic_load(&task->converterTask));
  EXPECT_EQ(autoStart.calls->load(), 0);
}

// ffmpeg fails on the fetched streams: the row says what ended the run in a sentence of the user's
// language, about the download (the merge is a step of it), and keeps ffmpeg's own line (its last at error
// level, without pointer addresses; notices and warnings come after it) for the tooltip and the log.
TEST_F(DownloadJobEndFixture, AFailedMergeSaysWhatEndedIt) {
  const struct {
    const char* what;
    QByteArray script;
    const char* key;  // the row's sentence
    QString detail;   // the tooltip and the log's line
  } cases[] = {
      {"killed by a signal",
       "echo '[libvpx-vp9 @ 0x55d0c2a1e0c0] [warning] Neither bitrate nor constrained quality specified, "
       "using "
       "default CRF of 32' >&2\nkill -9 $$",
       "download_cut_off_label", "ffmpeg was stopped by signal 9"},
      {"the disk full (ffmpeg's lines when it writes to /dev/full)",
       "echo '[info] frame=    1 fps=0.0 q=0.0 size=       4kB time=00:00:00.24 bitrate= 138.4kbits/s "
       "speed=2.18x    [error] Error writing trailer of out.mp4: No space left on device' >&2\n"
       "echo '[aac @ 0x55a4a2d66b80] [info] Qavg: 100.342' >&2\n"
       "echo '[error] Error closing file out.mp4: No space left on device' >&2\nexit 1",
       "failure_disk_full_label", "Error closing file out.mp4: No space left on device"},
      {"an error, then notices",
       "echo '[mp4 @ 0x5612a0c4d2c0] [error] Could not write header for output file #0: Invalid argument' "
       ">&2\n"
       "echo '[error] Error initializing output stream 0:0 --' >&2\n"
       "echo '[aac @ 0x5612a0c4e000] [warning] Qavg: 102.287' >&2\n"
       "echo '[info] video:0kB audio:0kB' >&2\nexit 1",
       "download_error_label", "Error initializing output stream 0:0 --"},
      {"an error told by a part of ffmpeg",
       "echo '[mp4 @ 0x5612a0c4d2c0] [error] Could not write header: Invalid argument' >&2\n"
       "echo '[libx264 @ 0x5612a0c4e000] [info] using cpu capabilities: MMX2' >&2\nexit 1",
       "download_error_label", "[mp4] Could not write header: Invalid argument"},
      {"only notices",
       "echo '[libvpx-vp9 @ 0x55d0c2a1e0c0] [warning] Neither bitrate nor constrained quality specified' "
       ">&2\n"
       "exit 1",
       "download_error_label", "ffmpeg exited with code 1"},
  };
  int n = 0;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SwitchLanguageUtil::setLanguage(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(language.toStdString() + ": " + c.what);
      const QString standIn = TestEnvironment::root() + QStringLiteral("/ffmpeg-ended-%1").arg(++n);
      ASSERT_TRUE(TestEnvironment::writeFile(standIn, "#!/bin/sh\n" + c.script + "\n"));
      QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      ConverterService::setFfmpegPath(QUrl::fromLocalFile(standIn));
      const auto task = videoTask();
      const auto job = makeJob(task, table);
      LogCapture log;
      ASSERT_NO_FATAL_FAILURE(endInFailure(job, task));
      const QString sentence = SwitchLanguageUtil::localizedString(c.key);
      EXPECT_NE(sentence, c.key);
      expectFailedRow(rowOf(task), sentence, c.detail);
      EXPECT_FALSE(log.lines().filter(c.detail).isEmpty()) << log.lines().join('\n').toStdString();
      const QStringList logged = log.errorLinesOf("convertDoneMethod(result:message:)");
      EXPECT_EQ(logged.filter(c.detail).size(), 1) << logged.join('\n').toStdString();
      EXPECT_TRUE(QDir(downloadFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

// The fetched file is nothing ffmpeg can read (a page saved under a video's name, an empty file): the row
// says so in a sentence of the user's language; ffmpeg's own line, without its pointer address, is the
// tooltip and goes to the log.
TEST_F(DownloadJobEndFixture, AFileFfmpegCannotReadIsToldInASentence) {
  const struct {
    const char* what;
    QString name;
    QByteArray bytes;
    QString line;  // ffmpeg's line as shown
  } cases[] = {
      {"text saved as mp4", "stream-0.mp4", "This is plain text, not a video.\n",
       "[mov,mp4,m4a,3gp,3g2,mj2] moov atom not found"},
      {"an empty file", "stream-0.mp4", "", "[mov,mp4,m4a,3gp,3g2,mj2] moov atom not found"},
      {"a page saved as webm", "stream-0.webm", "<!DOCTYPE html><html><body>Not found</body></html>\n",
       "[matroska,webm] EBML header parsing failed"},
  };
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SwitchLanguageUtil::setLanguage(language);
    const QString sentence = SwitchLanguageUtil::localizedString("downloaded_file_unreadable_label");
    if (language == "en") {
      EXPECT_EQ(sentence, "The downloaded file is not a video or audio file we can read.");
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(language.toStdString() + ": " + c.what);
      const auto task = makeTask();
      ASSERT_TRUE(TestEnvironment::writeFile(task->workFolderURL.toLocalFile() + "/" + c.name, c.bytes));
      oneVideoStream(*task);
      const auto job = makeJob(task, table);
      LogCapture log;
      ASSERT_NO_FATAL_FAILURE(endInFailure(job, task));
      expectFailedRow(rowOf(task), sentence, c.line);
      const QStringList logged = log.errorLinesOf("convertDoneMethod(result:message:)");
      EXPECT_EQ(logged.filter(c.line).size(), 1) << logged.join('\n').toStdString();
      EXPECT_FALSE(QFileInfo::exists(task->workFolderURL.toLocalFile()));
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(DownloadJobEndFixture, AFileWithoutAStreamIsNeverRecorded) {
  // ffmpeg said yes, but what it left holds nothing to play: the probe before the record catches it.
  const auto task = makeTask();
  const QString target = downloadFolder + "/empty-result.mp4";
  TestEnvironment::writeFile(target, "not media at all");
  task->targetFileURL = QUrl::fromLocalFile(target);
  task->videoQualityText = "360p";
  task->targetExtension = "mp4";
  task->state = DownloaderTaskState::succeeded;
  const auto job = makeJob(task, table);
  job->convertDoneMethod(true, QString());
  ASSERT_TRUE(waitForState(task, DownloaderTaskState::failed));
  drainMainQueue();
  EXPECT_EQ(storedRowsFor(target), 0);
  EXPECT_FALSE(QFileInfo::exists(target));
  expectFailedRow(rowOf(task), SwitchLanguageUtil::localizedString("download_error_label"));
}

// A task deleted just as its merge gives the file its name, its work folder removed by the deletion first,
// its download folder since moved away by the user and a link to another folder left in its place: the
// file goes only through the folder the task's disk opened, and nothing is removed through the link.
TEST_F(DownloadJobEndFixture, ADeletedTasksFileGoesOnlyThroughTheFolderItsDiskOpened) {
  const auto task = videoTask("Deleted as named");
  const QString work = task->workFolderURL.toLocalFile();
  const QString name = "Deleted as named 360p.mp4";
  const QString elsewhere = TestEnvironment::makeFolder(QStringLiteral("elsewhere-%1").arg(task->taskID));
  ASSERT_TRUE(TestEnvironment::writeFile(elsewhere + "/" + name, "the user's own file"));
  const QString moved = downloadFolder + "-moved";
  std::atomic<bool> swapped{false};
  Fetchora::TaskDisk::setEndStepForTesting([&](Fetchora::TaskDisk::EndStep step) {
    if (step != Fetchora::TaskDisk::EndStep::named || swapped.load()) return;
    task->state = DownloaderTaskState::canceled;
    if (const auto disk = Fetchora::TaskDisk::of(work)) disk->remove();
    EXPECT_TRUE(QDir().rename(downloadFolder, moved));
    EXPECT_TRUE(QFile::link(elsewhere, downloadFolder));
    swapped = true;
  });
  LogCapture log;
  const auto job = makeJob(task, table);
  job->finish(true);
  // Done once the deleted task's file has been dealt with, one way or the other.
  const bool dealt = QTest::qWaitFor(
      [&] {
        return !QFileInfo::exists(elsewhere + "/" + name) ||
               !log.errorLinesOf("convertDoneMethod(result:message:)").filter(name).isEmpty();
      },
      Waits::kBound);
  Fetchora::TaskDisk::setEndStepForTesting({});
  ASSERT_TRUE(swapped.load());
  ASSERT_TRUE(dealt);
  drainMainQueue();
  EXPECT_TRUE(QFileInfo::exists(elsewhere + "/" + name)) << "removed through the link";
  EXPECT_EQ(storedRowsFor(downloadFolder + "/" + name), 0);
  EXPECT_EQ(task->state.load(), DownloaderTaskState::canceled);
}

TEST_F(DownloadJobEndFixture, ADeletedTaskIsNeitherRecordedNorFailedAndLeavesNothing) {
  for (const bool ffmpegOk : {true, false}) {
    for (const bool markerOnly : {true, false}) {
      SCOPED_TRACE(std::string(ffmpegOk ? "ffmpeg ok" : "ffmpeg failed") +
                   (markerOnly ? ", marker" : ", state"));
      const auto task = makeTask();
      const QString target = downloadFolder + QStringLiteral("/deleted-%1.mp4").arg(task->taskID);
      videoOnly(target);
      task->targetFileURL = QUrl::fromLocalFile(target);
      auto handle = std::make_shared<ConverterTaskHandle>();
      if (markerOnly) handle->resultMarker = -1;
      std::atomic_store(&task->converterTask, handle);
      const DownloaderTaskState before =
          markerOnly ? DownloaderTaskState::succeeded : DownloaderTaskState::canceled;
      task->state = before;
      const auto job = makeJob(task, table);

      job->convertDoneMethod(ffmpegOk, "Conversion failed!\nmore");
      // Nothing of a deleted task stays: neither the file its ffmpeg made nor its work folder.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(task->workFolderURL.toLocalFile()); },
                                  Waits::kBound));
      drainMainQueue();
      EXPECT_EQ(task->state.load(), before);
      EXPECT_EQ(storedRowsFor(target), 0);
      EXPECT_TRUE(rowOf(task)->descLabel()->toolTip().isEmpty());
      EXPECT_EQ(QFileInfo::exists(target), !ffmpegOk);
    }
  }
}

// A single stream's pass only writes the file to its place: the row says "Saving…" throughout, without the
// dots a merge counts, while the count goes round as it does for a merge.
TEST_F(DownloadJobEndFixture, ProcessingDotsCycleAndResetAtTheEnd) {
  const auto task = makeTask();
  const auto job = makeJob(task, table);
  const QString saving = SwitchLanguageUtil::localizedString("saving_label");
  const int counts[] = {1, 2, 3, 4, 5, 6, 0, 1};
  for (const int count : counts) {
    job->convertProgressMethod(0.25);
    drainMainQueue();
    EXPECT_EQ(rowOf(task)->descLabel()->text(), saving);
    EXPECT_EQ(job->dotCount(), count);
  }
  job->convertProgressMethod(1.0);
  EXPECT_EQ(job->dotCount(), 0);
  drainMainQueue();
  EXPECT_NEAR(rowOf(task)->progressIndicator()->progressValue(), 1.0, 1e-9);
}

namespace {

// Passes every report on to the rows, and keeps the words each row was given once its download ended, with
// the dots of a pass under way (-1 for words said without).
class EndWords final : public DownloadJobPresenter {
 public:
  explicit EndWords(std::shared_ptr<DownloadJobPresenter> rows) : rows_(std::move(rows)) {}
  void showLines(qint64 id, const Lines& lines) override { rows_->showLines(id, lines); }
  void showControlRequested(qint64 id, const QString& key) override { rows_->showControlRequested(id, key); }
  void showPauseAnswer(qint64 id, PauseAnswer answer, bool moved) override {
    rows_->showPauseAnswer(id, answer, moved);
  }
  void showFailure(qint64 id, const LocalizedText& message, const QString& detail) override {
    said[id] << QStringLiteral("failure");
    rows_->showFailure(id, message, detail);
  }
  void showDownloadEnded(qint64 id) override { rows_->showDownloadEnded(id); }
  void showStatus(qint64 id, const QString& key, const QString& trailing) override {
    said[id] << key + trailing;
    dots[id] << -1;
    rows_->showStatus(id, key, trailing);
  }
  void showMergeProgress(qint64 id, const QString& key, int count, double progress) override {
    said[id] << key;
    dots[id] << count;
    rows_->showMergeProgress(id, key, count, progress);
  }
  void showMergeEnded(qint64 id) override { rows_->showMergeEnded(id); }
  void showRecordNotSaved(qint64 id, const QString& why) override { rows_->showRecordNotSaved(id, why); }
  void showRecordWaiting(qint64 id, RecordWait wait) override { rows_->showRecordWaiting(id, wait); }
  void showRecordPending(qint64 id) override { rows_->showRecordPending(id); }
  void showSubtitleNotFetched(qint64 id) override { rows_->showSubtitleNotFetched(id); }

  QHash<qint64, QStringList> said;
  QHash<qint64, QList<int>> dots;

 private:
  const std::shared_ptr<DownloadJobPresenter> rows_;
};

}  // namespace

// What follows the download is one step, ffmpeg's pass into the named file, and then the record: a merge
// says it merges while ffmpeg works, counting dots, and then that it saves; a single stream only saves,
// from the end of the download on, in the one word "Saving…" that a merge ends with. ffmpeg stands in as a
// script that reports its way through the clip and then writes the first stream as the file.
TEST_F(DownloadJobEndFixture, OneStepIsSaidInOneWordWhateverTheStreams) {
  const QString fake = TestEnvironment::makeFolder("fake-ffmpeg") + "/ffmpeg";
  ASSERT_TRUE(
      TestEnvironment::writeFile(fake,
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do\n"
                                 "  [ \"$previous\" = -i ] && [ -z \"$input\" ] && input=\"${a#file:}\"\n"
                                 "  previous=\"$a\"; last=\"$a\"\n"
                                 "done\n"
                                 "for t in 400000 800000 1200000 1600000 2000000 2400000 2800000 3200000 "
                                 "3600000; do\n"
                                 "  echo out_time_us=$t; echo progress=continue\n"
                                 "done\n"
                                 "cp \"$input\" \"${last#file:}\" && echo progress=end\n"));
  ASSERT_TRUE(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(fake));
  const auto words = std::make_shared<EndWords>(rows);
  struct Case {
    const char* name;
    bool merge;
    QStringList said;  // one after another, each once however often it was said
  };
  const Case cases[] = {
      {"one video stream", false, {"saving_label"}},
      {"a video and its audio", true, {"merging_streams_label", "saving_label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto task = videoTask(QString::fromUtf8(c.name));
    if (c.merge) {
      audioOnly(streamFile(*task, 1, "m4a"));
      task->formatCodes = "0,1";
      task->streamCount = 2;
      task->audioQualityText = "96kbps";
    }
    const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table, words);
    job->finish(true);
    ASSERT_TRUE(waitForEnd(task));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(task->workFolderURL.toLocalFile()); },
                                Waits::kBound));
    drainMainQueue();
    EXPECT_EQ(task->state.load(), DownloaderTaskState::done);

    QStringList steps = words->said.value(task->taskID);
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    EXPECT_EQ(steps, c.said);
    // Nine reports on the way, ffmpeg's end and the file in its place: a merge counts them round, a single
    // stream shows no count.
    QList<int> counts;
    for (const int count : words->dots.value(task->taskID)) {
      if (count >= 0) counts << count;
    }
    const QList<int> merging{0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3};
    EXPECT_EQ(counts, c.merge ? merging : QList<int>(merging.size(), 0));
  }
}

TEST_F(DownloadJobEndFixture, TasksOfOneNameEndingTogetherKeepEveryFile) {
  // The same video twice (a link pasted twice, a playlist that lists it twice): both end at once, so both
  // names are chosen before either ffmpeg has written anything.
  const auto endTogether = [&](int count) {
    std::vector<std::shared_ptr<DownloaderInfo>> tasks;
    std::vector<std::shared_ptr<DownloadProcessService>> jobs;
    for (int i = 0; i < count; ++i) {
      const auto task = videoTask("Same clip");
      tasks.push_back(task);
      jobs.push_back(makeJob(task, table));
    }
    for (const auto& job : jobs) job->finish(true);
    QStringList names;
    for (const auto& task : tasks) {
      EXPECT_TRUE(waitForEnd(task));
      EXPECT_EQ(task->state.load(), DownloaderTaskState::done)
          << rowOf(task)->descLabel()->toolTip().toStdString();
      const QString target = task->targetFileURL.toLocalFile();
      EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"video"}) << target.toStdString();
      names << QFileInfo(target).fileName();
    }
    drainMainQueue();
    names.sort();
    return names.join(" | ").toStdString();
  };
  EXPECT_EQ(endTogether(2), "Same clip 360p-1.mp4 | Same clip 360p.mp4");

  // Names are held only while their ffmpeg runs: once the files are gone, the plain name is free again.
  for (const char* name : {"Same clip 360p.mp4", "Same clip 360p-1.mp4"}) {
    ASSERT_TRUE(QFile::remove(downloadFolder + "/" + QString::fromUtf8(name)));
  }
  EXPECT_EQ(endTogether(1), "Same clip 360p.mp4");
}

// ---- The presenter contract: each event the job reports, and what the task's row shows after it

namespace {

// What a row shows: its description (and its tooltip), percent, bar and pause button.
struct RowLook {
  QString description;
  QString tooltip;
  QString percent;
  double bar = 0;
  bool barFirst = true;
  bool pauseShown = false;
  bool pauseEnabled = false;
  QString pauseTitle;  // empty: the title a new row has
};

RowLook lookOf(DownloadingCellView* row, const QString& newTitle) {
  RowLook look;
  look.description = row->descLabel()->text();
  look.tooltip = row->descLabel()->toolTip();
  look.percent = row->progressLabel()->text();
  look.bar = row->progressIndicator()->progressValue();
  look.barFirst = row->progressIndicator()->isFirst();
  look.pauseShown = !row->pauseButton()->isHidden();
  look.pauseEnabled = row->pauseButton()->status();
  look.pauseTitle = row->pauseButton()->text() == newTitle ? QString() : row->pauseButton()->text();
  return look;
}

void PrintTo(const RowLook& look, std::ostream* os) {
  *os << "{\"" << look.description.toStdString() << "\", tip \"" << look.tooltip.toStdString() << "\", \""
      << look.percent.toStdString() << "\", bar " << look.bar << (look.barFirst ? " first" : " second")
      << ", pause " << (look.pauseShown ? "shown" : "hidden") << (look.pauseEnabled ? " enabled" : " waiting")
      << " \"" << look.pauseTitle.toStdString() << "\"}";
}

bool operator==(const RowLook& a, const RowLook& b) {
  return a.description == b.description && a.tooltip == b.tooltip && a.percent == b.percent &&
         std::abs(a.bar - b.bar) < 1e-9 && a.barFirst == b.barFirst && a.pauseShown == b.pauseShown &&
         a.pauseEnabled == b.pauseEnabled && a.pauseTitle == b.pauseTitle;
}

}  // namespace

TEST_F(DownloadJobEndFixture, EachReportedEventShowsOnTheRow) {
  const auto local = [](const char* key) { return SwitchLanguageUtil::localizedString(key); };
  struct Case {
    const char* event;
    // Reports the event as Fetchora would, on a thread of its own; the task's row showed a progress line
    // before.
    std::function<void(DownloadProcessService&, DownloaderInfo&)> report;
    DownloaderTaskState state;
    RowLook look;
  };
  const QString line = "[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05";
  const QString downloading = "Downloading: 13.00 MB - 1.21MB/s - 00:05";
  const Case cases[] = {
      {"progress line",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.analysisStringFunction("[download]  50.0% of   12.40MiB at    1.21MiB/s ETA 00:04");
       },
       DownloaderTaskState::running,
       {"Downloading: 13.00 MB - 1.21MB/s - 00:04", "", "50%", 0.5, true, true, true, ""}},
      {"pause answer true",
       [](DownloadProcessService& job, DownloaderInfo&) { job.controlHandler(true, "suspend"); },
       DownloaderTaskState::suspended,
       {local("paused_label"), "", "45%", 0.453, true, true, true, local("downloaded_start_title")}},
      {"resume answer true",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::suspended;
         job.controlHandler(true, "resume");
       },
       DownloaderTaskState::running,
       // The title a new row has is the pause title.
       {downloading, "", "45%", 0.453, true, true, true, ""}},
      {"pause answer false",
       [](DownloadProcessService& job, DownloaderInfo&) { job.controlHandler(false, "suspend"); },
       DownloaderTaskState::failed,
       {"Fail to suspend the task.", Qt::convertFromPlainText("Fail to suspend the task."), "", 0, true,
        false, false, ""}},
      {"failure",
       [](DownloadProcessService& job, DownloaderInfo&) {
         job.errorHandler(LocalizedText::asWritten("The server went away"));
         job.analysisStringFunction("[download]  60.0% of   12.40MiB at    1.21MiB/s ETA 00:03");
       },
       DownloaderTaskState::failed,
       {"The server went away", Qt::convertFromPlainText("The server went away"), "", 0, true, false, false,
        ""}},
      {"download ended",
       [](DownloadProcessService& job, DownloaderInfo&) { job.finish(false); },
       DownloaderTaskState::failed,
       {local("download_error_label"), Qt::convertFromPlainText(local("download_error_label")), "", 0, false,
        false, false, ""}},
      {"merge progress",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::succeeded;
         job.convertProgressMethod(0.25);
         job.convertProgressMethod(0.5);
       },
       DownloaderTaskState::succeeded,
       // A single stream: its pass only saves it, without the dots of a merge.
       {local("saving_label"), "", "45%", 0.5, true, true, true, ""}},
      {"done",
       [](DownloadProcessService& job, DownloaderInfo& task) {
         task.state = DownloaderTaskState::succeeded;
         job.convertProgressMethod(0.5);
         job.convertDoneMethod(true, QString());
       },
       DownloaderTaskState::done,
       // The bar's indicators go back to the first stage; the value it last showed is kept. ffmpeg is done:
       // the row says the file is being saved until its record is in and the row leaves the list.
       {local("saving_label"), "", "45%", 0.5, true, true, true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    const auto task = makeTask();
    task->streamCount = 1;
    task->videoQualityText = "360p";
    task->targetExtension = "mp4";
    const QString target = downloadFolder + QStringLiteral("/done-%1.mp4").arg(task->taskID);
    videoOnly(target);
    task->targetFileURL = QUrl::fromLocalFile(target);
    const auto job = makeJob(task, table);
    DownloadingCellView* row = rowOf(task);
    ASSERT_TRUE(row);
    const QString newTitle = row->pauseButton()->text();
    job->analysisStringFunction(line);
    drainMainQueue();

    QThread* fetchora = QThread::create([&] { c.report(*job, *task); });
    fetchora->start();
    ASSERT_TRUE(fetchora->wait(10000));
    delete fetchora;
    ASSERT_TRUE(waitForState(task, c.state));
    drainMainQueue();
    QTest::qWait(150);  // a progress line waits for the row's next showing
    drainMainQueue();

    EXPECT_EQ(task->state.load(), c.state);
    EXPECT_EQ(lookOf(rowOf(task), newTitle), c.look);
    // The record is written after the task is done, off the main thread.
    if (c.state == DownloaderTaskState::done) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return storedRowsFor(target) == 1; }, 60000));
    } else {
      EXPECT_EQ(storedRowsFor(target), 0);
    }
  }
}

TEST_F(DownloadJobEndFixture, AQuitWhileTheJobHandsOverNeitherHangsNorRecordsTwice) {
  const auto task = videoTask("Quit clip");
  const auto job = makeJob(task, table);

  // The quit: the main thread waits for the pool, as the application does as it exits, while a thread of
  // that pool ends the download and hands its result to the main thread. Neither may wait for the other.
  QThreadPool pool;
  pool.start([job] { job->finish(true); });
  EXPECT_TRUE(pool.waitForDone(20000)) << "the job's thread waited for the main thread";

  ASSERT_TRUE(waitForEnd(task));
  drainMainQueue();
  const QString target = task->targetFileURL.toLocalFile();
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done)
      << rowOf(task)->descLabel()->toolTip().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedRowsFor(target) == 1; }, 60000));

  // The end reported once more, late: the file has its record already.
  pool.start([job] { job->convertDoneMethod(true, QString()); });
  EXPECT_TRUE(pool.waitForDone(20000));
  QTest::qWait(200);
  drainMainQueue();
  EXPECT_EQ(storedRowsFor(target), 1);
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
}
