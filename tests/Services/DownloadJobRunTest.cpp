// Real downloads through the downloading tab's jobs: yt-dlp against the loopback server, ffmpeg merging or
// converting, SQLite recording, and the row's and menu's controls on throttled downloads.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "App/Support/DataFolder.h"
#include "App/Support/SwitchLanguageUtil.h"
#include "Components/KTButton.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Fetchora/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Fetchora/MediaProbe.h"
#include "Models/DownloadedInfoTable.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Services/DownloadProcessService.h"
#include "support/ClipMaker.h"
#include "support/LogCapture.h"
#include "support/MediaStreams.h"

using namespace DownloadFixture;

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// Raw codec values compared with MediaProbe's result for merged video and audio.
constexpr qint64 kH264 = 27;
constexpr qint64 kAAC = 86018;

// Every line the application's logger sends to the system log.
class LogLines : public LogCapture {
 public:
  // Every captured line so far that contains the text as a substring.
  QStringList containing(const QString& text) const { return lines().filter(text); }
};

// Each test gets a fresh, shown downloader window. Its downloading tab and that tab's downloaded
// table are what the tests drive and read.
class DownloadJobRun : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // Set before any task starts, so merges and conversions use the same ffmpeg that made the
    // clips.
    ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
    // The tab reads the download folder from the user's choice each time it appears.
    UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(saveFolder + "/").toString());
    home = std::make_unique<DownloaderViewController>();
    home->resize(960, 640);
    home->show();
    tab = home->downloadingViewController();
    table = tab->downloadedInfoTable();
  }

  void TearDown() override {
    // Any task still listed is interrupted first, so nothing keeps running into the base fixture's
    // teardown. The window is destroyed last.
    for (const auto& task : DownloaderService::DownloaderingList()) DownloaderService::interruptTask(task);
    DownloadTest::TearDown();
    home.reset();
  }

  // As the option sheet leaves it: the streams chosen, the qualities named.
  static void choose(DownloaderInfo& info, const QString& codes, const QString& video, const QString& audio,
                     const QString& extension, const QString& subtitle = {}) {
    // The stream count follows the codes: "0,1" gives 2 and "mp4" gives 1.
    info.formatCodes = codes;
    info.streamCount = static_cast<int>(codes.split(',').size());
    info.videoQualityText = video;
    info.audioQualityText = audio;
    info.targetExtension = extension;
    // A subtitle is asked for only when a language is given, and it is then always vtt.
    if (!subtitle.isEmpty()) {
      info.subtitleLanguage = subtitle;
      info.subtitleFormat = "vtt";
    }
  }

  // The process and its done delegates are set up before fileFormatDownload, so the tab hears the
  // task's end. The reloads before and after make the tab show the task's row.
  void start(const std::shared_ptr<DownloaderInfo>& info) {
    tab->reloadList();
    tab->makeDownloadProcess(info);
    info->setDoneDelegate(tab, tab);
    DownloaderService::fileFormatDownload(info);
    tab->reloadList();
  }

  bool waitForState(const std::shared_ptr<DownloaderInfo>& info, DownloaderTaskState state) {
    return QTest::qWaitFor([&] { return info->state.load() == state; }, kWait);
  }
  // Ends on either done or failed, so callers check which one after waiting.
  bool waitForEnd(const std::shared_ptr<DownloaderInfo>& info) {
    return QTest::qWaitFor(
        [&] {
          const auto s = info->state.load();
          return s == DownloaderTaskState::done || s == DownloaderTaskState::failed;
        },
        kWait);
  }

  // Refreshes from storage before searching. The path must match the row's url exactly; nullptr is
  // returned when no row matches.
  std::shared_ptr<DownloadedInfo> storedRow(const QString& path) {
    table->updateTableData();
    for (const auto& row : table->tableData()) {
      if (row->url == path) return row;
    }
    return nullptr;
  }

  // The row cell is looked up by taskID. It is null when the tab has no table delegate or no cell
  // for the task.
  DownloadingCellView* rowOf(const std::shared_ptr<DownloaderInfo>& info) {
    return tab->tableDD() ? tab->tableDD()->rowCell.value(info->taskID).data() : nullptr;
  }

  // Any earlier copy is removed first so the copy can succeed. The result is the URL path the
  // server serves the copy under.
  QString ownClip(const QString& name) {
    const QString path = servedFolder() + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", path));
    return "/" + name;
  }

  // A task for a copy of the served clip under its own name, its one stream chosen.
  std::shared_ptr<DownloaderInfo> plainTask(const QString& name) {
    const auto info = analyse(server->url(ownClip(name)));
    if (info) choose(*info, "mp4", "240p", "", "mp4");
    return info;
  }

  std::unique_ptr<DownloaderViewController> home;
  QPointer<DownloadingViewController> tab;
  std::shared_ptr<DownloadedInfoTable> table;
};

}  // namespace

TEST_F(DownloadJobRun, DashVideoAndAudioBecomeOneRecordedFile) {
  // The first round's file stays in place, so the second download of the same manifest gets the
  // "-1" name.
  for (const QString& name : {QString("manifest 360p 96kbps.mp4"), QString("manifest 360p 96kbps-1.mp4")}) {
    SCOPED_TRACE(name.toStdString());
    const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "0,1", "360p", "96kbps", "mp4");
    const QString work = info->workFolderURL.toLocalFile();
    // Hidden first, so the later wait for it to become visible proves that this round showed the
    // tips.
    home->doneTipsView()->hide();
    start(info);
    ASSERT_TRUE(waitForEnd(info));

    const QString target = saveFolder + "/" + name;
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    EXPECT_EQ(info->finishedStreamCount.load(), 2);
    const MediaProbeResult probe = MediaProbe::probe(target);
    EXPECT_EQ(probe.videoCodec.rawValue(), kH264);
    EXPECT_EQ(probe.audioCodec.rawValue(), kAAC);
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "Video");
    // The resolution holds the video and audio qualities and an empty subtitle field.
    EXPECT_EQ(row->resolution, "360p,96kbps,");
    EXPECT_EQ(row->fileSize, QFileInfo(target).size());
    // A successful merge removes the task's work folder.
    EXPECT_FALSE(QFileInfo::exists(work));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneTipsView()->isVisible(); }, kWait));
    EXPECT_FALSE(home->doneTipsView()->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->tableDD()->filterFiles.contains(info); }, kWait));
  }
}

TEST_F(DownloadJobRun, DashAudioAloneBecomesAnMp3) {
  const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
  ASSERT_TRUE(info);
  choose(*info, "1", "", "96kbps", "mp3");
  start(info);
  ASSERT_TRUE(waitForEnd(info));
  // With no video quality chosen, the name carries only the audio quality.
  const QString target = saveFolder + "/manifest 96kbps.mp3";
  EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
  const auto row = storedRow(target);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->type, "Audio");
  EXPECT_EQ(row->resolution, ",96kbps,");
}

TEST_F(DownloadJobRun, APageVideoKeepsItsSubtitleAndAnEarlierFile) {
  QByteArray firstBytes;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto info = analyse(server->url("/one.html"));
    ASSERT_TRUE(info);
    choose(*info, "0", "360p", "", "mp4", "en");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    const QString first = saveFolder + "/" + info->title + " 360p.mp4";
    const QString target = round == 0 ? first : saveFolder + "/" + info->title + " 360p-1.mp4";
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(target));
    EXPECT_EQ(MediaStreams::kindsOf(target), (QStringList{"video", "audio", "subtitle"}));
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    // The third field reads CC when a subtitle was embedded.
    EXPECT_EQ(row->resolution, "360p,,CC");
    if (round == 0) {
      firstBytes = readAll(first);
    } else {
      // The second round wrote to the "-1" name, so the first file's bytes must match those read
      // in round 0.
      EXPECT_EQ(readAll(first), firstBytes) << "the earlier download stays as it was";
    }
  }
}

TEST_F(DownloadJobRun, AMissingFileAndARefusedServerFailTheTask) {
  const QString gone = ownClip("job-gone.mp4");
  const auto missing = analyse(server->url(gone));
  ASSERT_TRUE(missing);
  choose(*missing, "mp4", "240p", "", "mp4");
  // Removed after analysis, so the download itself fails.
  QFile::remove(servedFolder() + gone);
  start(missing);
  ASSERT_TRUE(waitForState(missing, DownloaderTaskState::failed));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(missing)->descLabel()->toolTip().isEmpty(); }, kWait));
  EXPECT_EQ(rowOf(missing)->descLabel()->toolTip(),
            Qt::convertFromPlainText(SwitchLanguageUtil::localizedString("download_error_label")));
  EXPECT_FALSE(QFileInfo::exists(missing->workFolderURL.toLocalFile()));

  LogLines log;
  const auto refused = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(refused);
  choose(*refused, "mp4", "240p", "", "mp4");
  // The server stops after analysis, so every attempt is refused. The log must then show attempts
  // 0 through 5, each exactly once, and a single timeout line.
  server->stop();
  start(refused);
  ASSERT_TRUE(waitForState(refused, DownloaderTaskState::failed));
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  for (int n = 0; n <= 5; ++n) {
    EXPECT_EQ(log.containing(QStringLiteral("Try to restart the task: %1 / 5").arg(n)).size(), 1) << n;
  }
  EXPECT_EQ(log.containing("Request Timeout: ").size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(refused)->descLabel()->toolTip().isEmpty(); }, kWait));
  EXPECT_EQ(rowOf(refused)->descLabel()->toolTip(),
            Qt::convertFromPlainText(SwitchLanguageUtil::localizedString("request_timeout")));
  EXPECT_FALSE(QFileInfo::exists(refused->workFolderURL.toLocalFile()));
}

TEST_F(DownloadJobRun, RowButtonsPauseAndResumeAndTheNextTaskTakesTheSlot) {
  // With one slot, the second task must wait while the slow one runs.
  DownloaderService::setMaxConcurrentDownloads(1);
  const auto slow = plainTask("job-slow.mp4");
  const auto next = plainTask("job-next.mp4");
  ASSERT_TRUE(slow && next);
  server->setThrottle(30000);
  start(slow);
  start(next);
  EXPECT_EQ(next->state.load(), DownloaderTaskState::waiting);
  DownloadingCellView* row = rowOf(slow);
  ASSERT_TRUE(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->pauseButton()->isHidden(); }, kWait));
  const QString work = slow->workFolderURL.toLocalFile();
  // Returns -1 when the work folder has no .part file, otherwise the size of the first one listed.
  const auto partSize = [&] {
    const QStringList parts = QDir(work).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    return parts.isEmpty() ? qint64(-1) : QFileInfo(work + "/" + parts.first()).size();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return partSize() > 0; }, kWait));

  QTest::mouseClick(row->pauseButton(), Qt::LeftButton);
  // Fetchora marks the task suspended before it answers; the answer then reaches the row.
  const QString resumeTitle = SwitchLanguageUtil::localizedString("downloaded_start_title");
  // The button's title turning to the resume title shows the pause answer reached the row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->pauseButton()->text() == resumeTitle; }, kWait));
  EXPECT_TRUE(row->pauseButton()->status());
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::suspended);
  const qint64 pausedAt = partSize();
  EXPECT_GT(pausedAt, 0) << QDir(work).entryList(QDir::AllEntries | QDir::Hidden).join(", ").toStdString();

  // The freed slot goes to the waiting task, which runs to its end meanwhile.
  server->setThrottle(0);
  ASSERT_TRUE(waitForEnd(next));
  EXPECT_EQ(next->state.load(), DownloaderTaskState::done);
  // Even after another task used the freed slot to finish, the paused partial file has not grown.
  EXPECT_EQ(partSize(), pausedAt) << "a paused download does not grow";
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::suspended);

  // The same button now resumes the task, which runs on to a stored file.
  QTest::mouseClick(row->pauseButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return slow->state.load() != DownloaderTaskState::suspended; }, kWait));
  ASSERT_TRUE(waitForEnd(slow));
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::done);
  EXPECT_TRUE(storedRow(saveFolder + "/" + slow->title + " 240p.mp4"));
}

TEST_F(DownloadJobRun, TheMenuPausesAndResumesAndADeleteIsNeverAFailure) {
  const auto info = plainTask("job-menu.mp4");
  ASSERT_TRUE(info);
  server->setThrottle(20000);
  start(info);
  DownloadingCellView* row = rowOf(info);
  ASSERT_TRUE(row && row->row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->pauseButton()->isHidden(); }, kWait));

  // The menu is refreshed before its actions are read. Pause, the first action, is enabled only
  // while running; resume, the second, is enabled once suspended.
  tab->menuNeedsUpdate(*row->row);
  EXPECT_TRUE(tab->itemCellMenu()->actions().at(0)->isEnabled());
  tab->itemCellMenuPauseAction();
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::suspended));
  tab->menuNeedsUpdate(*row->row);
  EXPECT_FALSE(tab->itemCellMenu()->actions().at(0)->isEnabled());
  EXPECT_TRUE(tab->itemCellMenu()->actions().at(1)->isEnabled());
  tab->itemCellMenuResumeAction();
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::running));

  // Becomes null once the cell is deleted, which the wait below relies on.
  QPointer<DownloadingCellView> watched = row;
  QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
  // Deleting marks the task canceled at once and drops its cell from rowCell.
  EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
  EXPECT_FALSE(tab->tableDD()->rowCell.contains(info->taskID));
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kWait));
  // Whatever the interrupted run still reported has been handled.
  bool drained = false;
  Dispatch::main().async([&] { drained = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, kWait));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
  // A failure would remove the work folder, as the failure test shows. Its presence shows the
  // cancel was never handled as one.
  EXPECT_TRUE(QFileInfo::exists(info->workFolderURL.toLocalFile())) << "no failure removed it";
  EXPECT_FALSE(tab->tableDD()->filterFiles.contains(info));
}

TEST_F(DownloadJobRun, PauseAllAndResumeAllActOnTheRunningAndThePaused) {
  const auto first = plainTask("job-all-1.mp4");
  const auto second = plainTask("job-all-2.mp4");
  ASSERT_TRUE(first && second);
  server->setThrottle(20000);
  start(first);
  start(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloaderService::downloadingList().size() == 2; }, kWait));

  // Pause all must suspend both running tasks, and resume all must set both running again. Both
  // then finish once the throttle is lifted.
  tab->pauseAllAction();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::suspended));
  ASSERT_TRUE(waitForState(second, DownloaderTaskState::suspended));
  tab->resumeAllAction();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::running));
  ASSERT_TRUE(waitForState(second, DownloaderTaskState::running));
  server->setThrottle(0);
  ASSERT_TRUE(waitForEnd(first));
  ASSERT_TRUE(waitForEnd(second));
  EXPECT_EQ(first->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(second->state.load(), DownloaderTaskState::done);
}
