#include <sys/resource.h>

#include <QTest>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "DownloadFixture.h"
#include "Fetchora/Download/ReadyAnalysis.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Download/SheetWorkAhead.h"
#include "Fetchora/Process/ChildProcess.h"

using namespace DownloadFixture;

namespace {

int niceValue(pid_t pid) {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
}

bool alive(qint64 pid) {
  return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

class SheetWorkAheadLife : public DownloadTest {
 protected:
  // What the screen's analysis gets: none until it has completed.
  struct Analysis {
    std::mutex mutex;
    std::optional<std::optional<qint64>> taskID;
    bool done() {
      std::lock_guard lock(mutex);
      return taskID.has_value();
    }
  };

  std::shared_ptr<Analysis> give(const QString& path) {
    auto analysis = std::make_shared<Analysis>();
    ahead->clipLinkGiven(server->url(path), [analysis](std::optional<qint64> id) {
      std::lock_guard lock(analysis->mutex);
      analysis->taskID = id;
    });
    return analysis;
  }

  std::shared_ptr<DownloaderInfo> taskOf(const std::shared_ptr<Analysis>& analysis) {
    if (!QTest::qWaitFor([&] { return analysis->done(); }, kWait)) return nullptr;
    std::lock_guard lock(analysis->mutex);
    if (!analysis->taskID->has_value()) return nullptr;
    for (const auto& info : DownloaderService::DownloaderingList()) {
      if (info->taskID == **analysis->taskID) return info;
    }
    return nullptr;
  }

  // Everything asked of "fetchora-ready" so far has been done there, the launches it queued included.
  static void settle() {
    for (int round = 0; round < 3; ++round) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      Fetchora::runOn(Fetchora::ReadyDownloaders::thread(), [done] { done->store(true); });
      ASSERT_TRUE(QTest::qWaitFor([&] { return done->load(); }, kWait));
    }
  }

  std::unique_ptr<Fetchora::SheetWorkAhead> ahead = std::make_unique<Fetchora::SheetWorkAhead>();
  std::shared_ptr<DownloaderInfo> task;
  std::shared_ptr<TaskRecorder> recorder;
  qint64 kept = 0;  // a waiting process a later step must not touch
};

// The life of the work started ahead for the sheets, one user step after the other: after each, which
// processes live (the analysis process waiting for the next link, the downloader waiting for the next link's
// sheet, the downloaders waiting for the current sheet, the processes of a started download) and that every
// one runs at the program's own priority.
TEST_F(SheetWorkAheadLife, EachStepLeavesTheProcessesItsSheetCanUse) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool analysisWaits;
    bool spareWaits;      // a downloader for the next link's sheet
    std::size_t waiting;  // downloaders waiting for the current link's sheet
    std::size_t others;   // tool processes beside those: a download's, a stale link's
  };
  const QString dash = "/youtube/dash1s/manifest.mpd";
  std::shared_ptr<Analysis> stale;
  const Step steps[] = {
      {"the analyse bar shown: the next link's analysis and its first stream's downloader wait",
       [&] { ahead->barShown(); }, true, true, 0, 0},
      {"a link analysed: the downloader that waited is its first stream's; nothing for the next link loads "
       "while its sheet may start a download",
       [&] {
         const qint64 spare = Fetchora::ReadyDownloaders::spareProcessId();
         ASSERT_TRUE(task = taskOf(give(dash)));
         settle();
         EXPECT_EQ(ahead->waitingDownloaders(), std::vector<qint64>{spare});
       },
       false, false, 1, 0},
      {"its sheet shown: both streams fragmented, every offered download one process",
       [&] {
         // As the download job's binding leaves it: its own pass rewrites the streams.
         task->streamsRewritten = true;
         ahead->sheetShown(task, {"0,1", "1"});
       },
       false, false, 1, 0},
      {"Cancel: the user waits for nothing, and the next link's processes load",
       [&] { ahead->sheetClosed(); }, true, true, 0, 0},
      {"a failed analysis", [&] { ASSERT_FALSE(taskOf(give("/no-such-page.mpd"))); }, true, true, 0, 0},
      {"a link whose analysis hangs, then a second link, analysed",
       [&] {
         server->setRouteHold("/hanging.html");
         stale = give("/hanging.html");
         ASSERT_TRUE(QTest::qWaitFor([&] { return server->requestCount("/hanging.html") > 0; }, kWait));
         ASSERT_TRUE(task = taskOf(give("/clip.mp4")));
         ASSERT_TRUE(QTest::qWaitFor([&] { return ahead->waitingDownloaders().size() == 1; }, kWait));
         kept = ahead->waitingDownloaders().front();
       },
       false, false, 1, 1},
      {"the first link's analysis ends: what the second prepared stays",
       [&] {
         server->removeRoute("/hanging.html");
         server->releaseHeld();
         ASSERT_TRUE(QTest::qWaitFor([&] { return stale->done(); }, kWait));
         EXPECT_TRUE(alive(kept));
         EXPECT_EQ(ahead->waitingDownloaders(), std::vector<qint64>{kept});
       },
       false, false, 1, 0},
      {"a DASH link analysed and one of its downloads chosen",
       [&] {
         ASSERT_TRUE(task = taskOf(give(dash)));
         task->streamsRewritten = true;
         ahead->sheetShown(task, {"0,1", "1"});
         ahead->choiceMade("0,1");
         settle();
         ASSERT_TRUE(QTest::qWaitFor([&] { return ahead->waitingDownloaders().size() == 1; }, kWait));
         kept = ahead->waitingDownloaders().front();
       },
       false, false, 1, 0},
      {"Download: the task's run is the process that waited",
       [&] {
         task->formatCodes = "0,1";
         task->streamCount = 2;
         recorder = TaskRecorder::bind(task);
         server->setThrottle(50000);
         ahead->download(task);
         ASSERT_TRUE(
             QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::running; }, kWait));
         EXPECT_TRUE(alive(kept));
       },
       false, false, 0, 1},
      {"the download over, as the screen tells once its record is stored: the next link's processes load",
       [&] {
         server->setThrottle(0);
         ASSERT_TRUE(recorder->waitForFinish());
         ahead->downloadEnded();
         EXPECT_EQ(recorder->finishes(), QList<bool>{true}) << recorder->lines().join('\n').toStdString();
         EXPECT_EQ(filesIn(workFolder(*task)), (QStringList{"stream-0.mp4", "stream-1.m4a"}));
       },
       true, true, 0, 0},
      {"the window hidden", [&] { ahead->windowHidden(); }, false, false, 0, 0},
      {"the window shown again and a link analysed",
       [&] {
         ahead->barShown();
         ASSERT_TRUE(task = taskOf(give("/clip.mp4")));
       },
       false, false, 1, 0},
      {"quit", [&] { ahead.reset(); }, false, false, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (HasFatalFailure()) return;
    settle();
    const auto waitingNow = [&] { return ahead ? ahead->waitingDownloaders().size() : 0u; };
    const auto analysisNow = [] { return Fetchora::ReadyAnalysis::waitingProcessId() > 0; };
    const auto spareNow = [] { return Fetchora::ReadyDownloaders::spareProcessId() > 0; };
    const std::size_t expectedTools =
        step.waiting + step.others + (step.analysisWaits ? 1 : 0) + (step.spareWaits ? 1 : 0);
    const auto settled = [&] {
      return analysisNow() == step.analysisWaits && spareNow() == step.spareWaits &&
             waitingNow() == step.waiting && toolProcesses().size() == expectedTools;
    };
    const auto state = [&] {
      return QStringLiteral(
                 "analysis waits: %1, spare waits: %2, downloaders waiting: %3, tool processes: %4")
          .arg(analysisNow())
          .arg(spareNow())
          .arg(waitingNow())
          .arg(toolProcesses().size())
          .toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, kWait)) << state();
    // Nothing more comes after a while either. On a busy machine a process stopped a moment ago may still be
    // on its way out beside one that replaced it, so the state is waited for again: a process started too
    // many stays and fails it.
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor(settled, kWait)) << state();
    for (const auto& process : toolProcesses()) {
      EXPECT_EQ(niceValue(process.pid), niceValue(::getpid())) << process.name.toStdString();
    }
  }
}

}  // namespace
