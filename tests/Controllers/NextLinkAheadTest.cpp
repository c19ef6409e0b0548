// While the analyse bar is on screen, the next link's analysis process and the downloader for its first
// stream wait for it whenever the user waits for nothing, however the last download or sheet ended; beside a
// download that runs, neither loads. Real yt-dlp against the loopback server, the real downloading tab.
#include <QApplication>
#include <QFile>
#include <QTest>
#include <functional>

#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/PlaylistSheetWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloadPlaylistViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/DownloadingTabFixture.h"
#include "Fetchora/Download/ReadyAnalysis.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/DownloadFixture.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace DownloadFixture;

namespace {

QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// The processes that wait for the next link: its analysis's and its first stream's downloader.
struct Waiting {
  qint64 analysis = 0;
  qint64 spare = 0;
  std::size_t children = 0;  // the program's yt-dlp processes, these two included
  bool operator==(const Waiting&) const = default;
};

Waiting waitingNow() {
  return {Fetchora::ReadyAnalysis::waitingProcessId(), Fetchora::ReadyDownloaders::spareProcessId(),
          toolProcesses().size()};
}

// The two wait, and no other yt-dlp of ours runs beside them.
bool nextLinkWaits() {
  const Waiting now = waitingNow();
  return now.analysis > 0 && now.spare > 0 && now.children == 2;
}

std::string said(const Waiting& w) {
  return QStringLiteral("analysis %1, spare %2, yt-dlp processes %3")
      .arg(w.analysis)
      .arg(w.spare)
      .arg(w.children)
      .toStdString();
}

class NextLinkAhead : public DownloadingTabTest {
 protected:
  void TearDown() override {
    if (tab && tab->playlistSheet()) tab->playlistSheetDismissed(false, {});
    DownloadingTabTest::TearDown();
  }

  bool sheetShown() {
    return QTest::qWaitFor([&] { return tab->clipSheet() && tab->clipSheet()->isVisible(); }, kWait);
  }

  // The link analysed in the tab, its sheet shown; none when no sheet came.
  DownloadClipViewController* sheetFor(const QString& path) {
    tab->analyzeLinkTextField()->setText(server->url(path));
    ClipSheetFixture::click(tab->analyzeButton());
    if (!sheetShown()) {
      ADD_FAILURE() << "no sheet for " << path.toStdString();
      return nullptr;
    }
    DownloadClipViewController* sheet = tab->clipViewController();
    if (!sheet->clipDD() || !sheet->clipDD()->cellForRow(0)) {
      ADD_FAILURE() << "the sheet lists no stream";
      return nullptr;
    }
    return sheet;
  }

  // Download of the sheet's first stream; the task.
  std::shared_ptr<DownloaderInfo> download(DownloadClipViewController* sheet) {
    const auto task = sheet->downloaderInfo;
    ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
    ClipSheetFixture::click(sheet->downloadButton());
    return task;
  }

  // The download of a clip of its own through its sheet, which runs until the test removes it: the server
  // holds its requests once the sheet is up, while it answers the next links.
  std::shared_ptr<DownloaderInfo> running() {
    static int count = 0;
    const QString path = QStringLiteral("/held-%1.mp4").arg(++count);
    serveCopy(path);
    DownloadClipViewController* sheet = sheetFor(path);
    if (!sheet) return nullptr;
    server->setRouteHold(path);
    const int asked = server->requestCount(path);
    const auto task = download(sheet);
    if (!QTest::qWaitFor([&] { return server->requestCount(path) > asked && rowOf(task); }, kWait)) {
      ADD_FAILURE() << "the download did not run";
      return nullptr;
    }
    return task;
  }

  void remove(const std::shared_ptr<DownloaderInfo>& task) {
    ASSERT_TRUE(rowOf(task));
    ClipSheetFixture::click(rowOf(task)->deleteButton());
  }

  // Nothing for the next link loads while a download runs: the user waits for it.
  void noneLoadsBesideIt(const char* what) {
    QTest::qWait(500);
    const Waiting now = waitingNow();
    EXPECT_EQ(now.analysis, 0) << what << ": " << said(now);
    EXPECT_EQ(now.spare, 0) << what << ": " << said(now);
  }

  // A copy of the clip served under path, which a test may take away.
  void serveCopy(const QString& path) {
    QFile::remove(servedFolder() + path);
    ASSERT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", servedFolder() + path));
  }

  // A playlist link of the served page analysed (the clips it names beside it), the playlist question
  // answered as alerts answer it.
  void analysePlaylist(const QString& page) {
    for (const QString& file : {page, QStringLiteral("/clip.mp4"), QStringLiteral("/clip2.mp4")}) {
      QFile::remove(servedFolder() + "/youtube" + file);
      QFile::copy(servedFolder() + file, servedFolder() + "/youtube" + file);
    }
    tab->analyzeLinkTextField()->setText(server->url("/youtube" + page + "?v=1&list=PL0"));
    ClipSheetFixture::click(tab->analyzeButton());
  }
};

}  // namespace

// Every road by which the processes for the next link were used or stopped ends with them waiting again once
// the user waits for nothing: a download over however it ended, a row removed, a sheet gone; and while
// another download runs, only once it is over.
TEST_F(NextLinkAhead, TheNextLinksProcessesWaitOnceNothingIsLeftToWaitFor) {
  ShellTestSupport::AlertAnswerer alerts(text("Download Playlist"));
  struct Road {
    const char* name;
    std::function<void()> take;
  };
  const Road roads[] = {
      {"a clip downloaded and recorded",
       [&] {
         DownloadClipViewController* sheet = sheetFor("/clip.mp4");
         ASSERT_TRUE(sheet);
         const auto task = download(sheet);
         ASSERT_TRUE(QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::done; }, kWait));
       }},
      {"a clip's download removed while it runs",
       [&] {
         const auto task = running();
         ASSERT_TRUE(task);
         remove(task);
       }},
      {"a clip's download failed, then its row removed",
       [&] {
         serveCopy("/gone-soon.mp4");
         DownloadClipViewController* sheet = sheetFor("/gone-soon.mp4");
         ASSERT_TRUE(sheet);
         QFile::remove(servedFolder() + "/gone-soon.mp4");
         const auto task = download(sheet);
         ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(task) && rowOf(task)->showsFailure(); }, kWait));
         EXPECT_TRUE(QTest::qWaitFor(nextLinkWaits, Waits::kBound))
             << "once the failed download's processes are gone: " << said(waitingNow());
         const Waiting before = waitingNow();
         remove(task);
         ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(task); }, kWait));
         QTest::qWait(500);
         EXPECT_EQ(waitingNow(), before) << "the row's removal keeps those that wait";
       }},
      {"a download removed while another runs, then the other removed",
       [&] {
         const auto first = running();
         ASSERT_TRUE(first);
         const auto second = running();
         ASSERT_TRUE(second);
         remove(second);
         ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(second); }, kWait));
         noneLoadsBesideIt("the first download still runs");
         remove(first);
       }},
      {"a sheet cancelled while a download runs, then the download removed",
       [&] {
         const auto task = running();
         ASSERT_TRUE(task);
         DownloadClipViewController* sheet = sheetFor("/clip2.mp4");
         ASSERT_TRUE(sheet);
         ClipSheetFixture::click(sheet->cancelButton());
         noneLoadsBesideIt("the download still runs");
         remove(task);
       }},
      {"a playlist's sheet cancelled",
       [&] {
         analysePlaylist("/two.html");
         ASSERT_TRUE(QTest::qWaitFor([&] { return tab->playlistSheet(); }, kWait));
         ClipSheetFixture::click(tab->playlistViewController()->cancelButton());
       }},
      {"a playlist downloaded",
       [&] {
         analysePlaylist("/two.html");
         ASSERT_TRUE(QTest::qWaitFor([&] { return tab->playlistSheet(); }, kWait));
         DownloadPlaylistViewController* sheet = tab->playlistViewController();
         const auto tasks = sheet->downloaderInfos;
         QTest::mouseClick(sheet->selectAllLabel(), Qt::LeftButton);
         QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
         ASSERT_FALSE(tab->playlistSheet());
         for (const auto& task : tasks) {
           ASSERT_TRUE(
               QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::done; }, kWait));
         }
       }},
      {"a playlist link that gave nothing",
       [&] {
         const qsizetype before = alerts.alerts().size();
         analysePlaylist("/no-such-list.html");
         ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == before + 2; }, kWait));
         EXPECT_EQ(alerts.alerts().last().informativeText, text("download_analysis_error_title"));
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(QTest::qWaitFor(nextLinkWaits, Waits::kBound)) << said(waitingNow());
    road.take();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(QTest::qWaitFor(nextLinkWaits, Waits::kBound)) << said(waitingNow());
  }
}
