// A download task is one thing however many downloader processes fetch it: whichever of them ends without
// success, from outside the program and at any moment, the task fails in words on its row, its other
// processes stop, and nothing of it stays on disk or in the history. Real yt-dlp against the loopback server,
// the real downloading tab.
#include <SQLiteCpp/Database.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <mutex>

#include "Components/KTButton.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloadingTabFixture.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/DownloadFixture.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/MediaProbe.h"
#include "OrnUITools/HoverButton.h"
#include "Platform/UserDefaults.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/SQLService.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/LogCapture.h"

using namespace DownloadFixture;

namespace {

QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// When a process started, in clock ticks since the machine's start; 0 when it is gone.
qulonglong startedAt(pid_t pid) {
  const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
  // The fields after the name, which is in parentheses and may hold anything: the start is the 22nd field.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

// The downloaders that fetch a stream (not those that analyse), by the stream they fetch. The dash page's
// video comes in one fragment and its audio in two: neither shares, and each has its process, the video's
// (served first, the bigger one) started first, whether ahead or with the task.
std::vector<ChildProcessInfo> fetching(bool firstStream) {
  std::vector<ChildProcessInfo> all;
  for (const auto& c : downloaders()) {
    const QList<QByteArray> arguments = readAll(QStringLiteral("/proc/%1/cmdline").arg(c.pid)).split('\0');
    if (!arguments.contains("-J")) all.push_back(c);
  }
  std::stable_sort(all.begin(), all.end(), [](const ChildProcessInfo& a, const ChildProcessInfo& b) {
    const qulonglong at = startedAt(a.pid), bt = startedAt(b.pid);
    return at != bt ? at < bt : a.pid < b.pid;
  });
  std::vector<ChildProcessInfo> found;
  if (all.size() == 2) {
    found.push_back(all[firstStream ? 0 : 1]);
  } else if (all.size() == 1 && firstStream) {
    found.push_back(all[0]);
  }
  return found;
}

class TaskProcesses : public DownloadingTabTest {
 protected:
  // As a user does it: the link analysed in the tab (downloaders start ahead meanwhile), the first stream
  // chosen in the sheet, Download.
  std::shared_ptr<DownloaderInfo> downloadThroughTheSheet(const QString& link, qint64 throttle = 3000) {
    tab->analyzeLinkTextField()->setText(link);
    ClipSheetFixture::click(tab->analyzeButton());
    if (!QTest::qWaitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, kWait)) {
      ADD_FAILURE() << "no sheet";
      return nullptr;
    }
    DownloadClipViewController* sheet = tab->clipViewController();
    if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
      ADD_FAILURE() << "the sheet lists no stream";
      return nullptr;
    }
    const auto task = sheet->downloaderInfo;
    ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
    server->setThrottle(throttle);
    ClipSheetFixture::click(sheet->downloadButton());
    return task;
  }

  // Straight to Fetchora, with processes of the task's own.
  std::shared_ptr<DownloaderInfo> downloadDirectly(const QString& link) {
    const auto info = analyse(link);
    if (!info) return nullptr;
    info->formatCodes = "0,1";
    info->streamCount = 2;
    info->videoQualityText = "360p";
    info->audioQualityText = "96kbps";
    info->targetExtension = "mp4";
    server->setThrottle(3000);
    tab->reloadList();
    tab->makeDownloadProcess(info);
    info->setDoneDelegate(tab, tab);
    DownloaderService::fileFormatDownload(info);
    tab->reloadList();
    return info;
  }
};

}  // namespace

TEST_F(TaskProcesses, AnyProcessEndingWithoutSuccessFailsTheWholeTaskInWords) {
  enum class When { running, beforeItsFirstLine, paused };
  struct Case {
    const char* name;
    bool throughTheSheet;  // its processes were started ahead, while the link was analysed
    bool video;            // kill the video's downloader
    bool audio;            // kill the audio's downloader
    When when;
  };
  const Case cases[] = {
      {"video killed", false, true, false, When::running},
      {"audio killed", false, false, true, When::running},
      {"video started ahead killed", true, true, false, When::running},
      {"audio started ahead killed", true, false, true, When::running},
      {"both killed", true, true, true, When::running},
      {"video killed before its first line", false, true, false, When::beforeItsFirstLine},
      {"audio killed while paused", true, false, true, When::paused},
  };
  const QString link = server->url("/youtube/dash1/manifest.mpd");
  std::mutex mutex;
  QStringList fetchoraLines;
  Fetchora::setLogHandler([&](Fetchora::LogLevel, const QString& line) {
    const std::lock_guard lock(mutex);
    fetchoraLines << line;
  });
  const auto linesWith = [&](const QString& part) {
    const std::lock_guard lock(mutex);
    return fetchoraLines.filter(part);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    server->setThrottle(0);
    const auto info = c.throughTheSheet ? downloadThroughTheSheet(link) : downloadDirectly(link);
    ASSERT_TRUE(info);
    const QString work = info->workFolderURL.toLocalFile();
    const QString json = Fetchora::InfoJsonStore::pathFor(info->taskID);
    // Through the sheet, the process fetching the stream served first was started ahead; one held to its
    // share of the connections beside it starts for it alone.
    const QString started = QStringLiteral("Task %1: 2 downloader process(es), ").arg(info->taskID);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesWith(started).isEmpty(); }, kWait))
        << linesWith(QStringLiteral("Task %1:").arg(info->taskID)).join("\n").toStdString();
    const QString ahead = linesWith(started).constFirst().section(", ", 1).section(' ', 0, 0);
    if (c.throughTheSheet) {
      EXPECT_GE(ahead.toInt(), 1) << ahead.toStdString();
    } else {
      EXPECT_EQ(ahead, "0");
    }

    if (c.when == When::beforeItsFirstLine) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !fetching(c.video).empty(); }, kWait));
    } else {
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            const DownloadingCellView* row = rowOf(info);
            return row && row->descLabel()->text().startsWith("Downloading:") && fetching(true).size() == 1 &&
                   fetching(false).size() == 1;
          },
          kWait));
    }
    if (c.when == When::paused) {
      info->pauseHandler();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            const auto list = downloaders();
            return info->state.load() == DownloaderTaskState::suspended && list.size() == 2 &&
                   std::all_of(list.begin(), list.end(), [](const auto& p) { return p.state == 'T'; });
          },
          kWait));
    }
    if (c.video) {
      for (const auto& p : fetching(true)) ::kill(p.pid, SIGKILL);
    }
    if (c.audio) {
      for (const auto& p : fetching(false)) ::kill(p.pid, SIGKILL);
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::failed; }, kWait))
        << "state " << int(info->state.load());
    EXPECT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait)) << "no process left";
    DownloadingCellView* row = rowOf(info);
    ASSERT_TRUE(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->showsFailure(); }, kWait));
    EXPECT_EQ(row->descLabel()->text(), text("download_cut_off_label"));
    EXPECT_FALSE(row->descLabel()->toolTip().isEmpty());
    EXPECT_TRUE(row->pauseButton()->isHidden());
    EXPECT_FALSE(QFileInfo::exists(work)) << "no work folder";
    EXPECT_FALSE(QFileInfo::exists(json)) << "no analysis";
    EXPECT_EQ(storedRowsHere(), 0);
    EXPECT_FALSE(log.errorLines().filter("signal 9").isEmpty()) << "the log says what happened";

    // The failed row goes when the user removes it.
    ClipSheetFixture::click(row->deleteButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rowOf(info); }, kWait));
    EXPECT_EQ(QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
  }
  Fetchora::setLogHandler({});
}

// A site that serves its picture and its sound apart: whatever its address, the video comes with the sound.
TEST_F(TaskProcesses, ADashVideoOfAnySiteComesWithItsSound) {
  copyTree(servedFolder() + "/youtube/dash1", servedFolder() + "/site/dash");
  const auto info = downloadThroughTheSheet(server->url("/site/dash/manifest.mpd"), 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->formatCodes.split(',').size(), 2) << info->formatCodes.toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto state = info->state.load();
        return state == DownloaderTaskState::done || state == DownloaderTaskState::failed;
      },
      kWait));
  ASSERT_EQ(info->state.load(), DownloaderTaskState::done);
  const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::probe(info->targetFileURL.toLocalFile());
  EXPECT_TRUE(probe.hasVideo);
  EXPECT_TRUE(probe.hasAudio);
}

// However a task ends, once its row has gone nothing of it stays in memory: not the task, not its job. A row
// that says something went wrong keeps saying it through the list's reloads until the user removes it.
TEST_F(TaskProcesses, AnEndedTaskLeavesNothingBehindInMemory) {
  enum class Ending { recorded, failedThenRemoved, recordHeldUp, deletedWhileRunning, sheetCancelled };
  struct Case {
    const char* name;
    QString path;
    Ending ending;
  };
  QFile::remove(servedFolder() + "/memory-gone.mp4");
  ASSERT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", servedFolder() + "/memory-gone.mp4"));
  const Case cases[] = {
      {"recorded", "/clip.mp4", Ending::recorded},
      {"failed, then its row removed", "/memory-gone.mp4", Ending::failedThenRemoved},
      {"its record held up by another program, then stored", "/clip.mp4", Ending::recordHeldUp},
      {"deleted while it runs", "/clip.mp4", Ending::deletedWhileRunning},
      {"its sheet cancelled", "/clip.mp4", Ending::sheetCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->setThrottle(0);
    std::weak_ptr<DownloaderInfo> task;
    std::weak_ptr<DownloadProcessService> job;
    qint64 id = 0;
    // Another program holds the history while the download ends.
    std::unique_ptr<SQLite::Database> holder;
    if (c.ending == Ending::recordHeldUp) {
      table->updateTableData();  // opened before the other program takes its lock
      SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(300));
      holder = std::make_unique<SQLite::Database>((DataFolder::path() + "/db.sqlite3").toStdString(),
                                                  SQLite::OPEN_READWRITE);
      holder->exec("BEGIN EXCLUSIVE");
    }
    {
      const auto info = analyse(server->url(c.path));
      ASSERT_TRUE(info);
      task = info;
      id = info->taskID;
      if (c.ending == Ending::sheetCancelled) {
        tab->presentClipSheet(info);
        ASSERT_TRUE(tab->clipSheet());
        ClipSheetFixture::click(tab->clipViewController()->cancelButton());
      } else {
        info->formatCodes = "mp4";
        info->videoQualityText = "240p";
        info->targetExtension = "mp4";
        if (c.path == "/memory-gone.mp4") QFile::remove(servedFolder() + c.path);
        if (c.ending == Ending::deletedWhileRunning) server->setThrottle(20000);
        tab->reloadList();
        job = tab->makeDownloadProcess(info);
        info->setDoneDelegate(tab, tab);
        DownloaderService::fileFormatDownload(info);
        tab->reloadList();
      }
      switch (c.ending) {
        case Ending::recorded:
          ASSERT_TRUE(
              QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait));
          break;
        case Ending::failedThenRemoved: {
          ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(info) && rowOf(info)->showsFailure(); }, kWait));
          // Failed, the task stays as long as its row says so.
          tab->reloadList();
          ASSERT_TRUE(rowOf(info));
          ClipSheetFixture::click(rowOf(info)->deleteButton());
          break;
        }
        case Ending::recordHeldUp: {
          // The row says the record waits, in words that stay through the list's reloads.
          const QString waiting = text("record_pending_label");
          ASSERT_TRUE(QTest::qWaitFor(
              [&] { return rowOf(info) && rowOf(info)->descLabel()->text() == waiting; }, kWait));
          tab->reloadList();
          ASSERT_TRUE(rowOf(info)) << "the row went with its words at a reload";
          EXPECT_EQ(rowOf(info)->descLabel()->text(), waiting);
          const QString file = info->targetFileURL.toLocalFile();
          holder->exec("ROLLBACK");
          SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
          // Let go, the database takes the record, and the row goes with its task.
          ASSERT_TRUE(QTest::qWaitFor(
              [&] {
                table->updateTableData();
                const auto rows = table->tableData();
                return std::any_of(rows.begin(), rows.end(),
                                   [&](const auto& row) { return row->url == file; });
              },
              kWait));
          break;
        }
        case Ending::deletedWhileRunning:
          ASSERT_TRUE(
              QTest::qWaitFor([&] { return rowOf(info) && !rowOf(info)->pauseButton()->isHidden(); }, kWait));
          ClipSheetFixture::click(rowOf(info)->deleteButton());
          break;
        case Ending::sheetCancelled:
          break;
      }
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return task.expired() && job.expired();
        },
        kWait))
        << "task kept " << task.use_count() << ", job kept " << job.use_count();
    for (const auto& listed : DownloaderService::DownloaderingList()) EXPECT_NE(listed->taskID, id);
    EXPECT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}
