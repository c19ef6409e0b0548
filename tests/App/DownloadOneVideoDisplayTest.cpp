// The user's road on a real X display: paste a loopback link into the analyse bar, analyse it, pick a
// stream in the single-video sheet and download it with the real yt-dlp, ffmpeg and SQLite. Pictures of the
// open sheet (build/screenshots/clip-sheet-<language>.png) and of a failed and a paused row are kept for a
// person to look at.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QVariantAnimation>

#include "App/DownloaderWindowController.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloaderRoadFixture.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/DownloadFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/ShellTestSupport.h"
#include "support/StoredDownloads.h"
#include "support/Waits.h"

using namespace DownloadFixture;

namespace {

// A page with a poster, three sources of different heights and subtitles in two languages; and a DASH
// manifest with a 360-line and a 240-line video stream and one audio stream, under a "youtube" path so that
// the sheet adds the best audio to a chosen video stream.
void serveRoadPages() {
  const QString served = servedFolder();
  TestEnvironment::writeFile(served + "/one.ja.vtt", "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nこんにちは\n");
  TestEnvironment::writeFile(
      served + "/harbour.html",
      "<!DOCTYPE html><html><head><title>Harbour lights at dusk</title></head><body>\n"
      "<video controls poster=\"poster.jpg\">\n"
      "<source src=\"clip.mp4\" type=\"video/mp4\" res=\"360\" label=\"360p\">\n"
      "<source src=\"clip2.mp4\" type=\"video/mp4\" res=\"240\" label=\"240p\">\n"
      "<source src=\"clip.webm\" type=\"video/webm\" res=\"720\" label=\"720p\">\n"
      "<track kind=\"subtitles\" src=\"one.en.vtt\" srclang=\"en\" label=\"English\">\n"
      "<track kind=\"subtitles\" src=\"one.ja.vtt\" srclang=\"ja\" label=\"Japanese\">\n"
      "</video></body></html>\n");
  copyTree(cachedMedia("road-dash-360p-240p-96k",
                       [](const QString& path) {
                         QDir().mkpath(path);
                         return ffmpeg({"-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc2=size=640x360:rate=25:duration=4",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=44100:duration=4",
                                        "-map",
                                        "0:v",
                                        "-map",
                                        "0:v",
                                        "-map",
                                        "1:a",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-c:v",
                                        "libx264",
                                        "-s:v:1",
                                        "320x240",
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "96k",
                                        "-adaptation_sets",
                                        "id=0,streams=v id=1,streams=a",
                                        "-f",
                                        "dash",
                                        "-seg_duration",
                                        "2",
                                        path + "/manifest.mpd"});
                       }),
           served + "/youtube/road");
}

// Whether a button shows its whole title: the title's advance fits the width the button draws it in.
bool showsWholeTitle(const KTButton* button) {
  return button->fontMetrics().horizontalAdvance(button->text()) <= button->width() - 8;
}

class DownloadOneVideoDisplay : public DownloaderRoad {
 protected:
  void SetUp() override {
    DownloaderRoad::SetUp();
    serveRoadPages();
  }

  void TearDown() override {
    if (tab && tab->clipSheet()) tab->clipSheetDismissed(false);
    DownloaderRoad::TearDown();
  }

  // Closes the downloader window as its close button does and shows it again once it has given back its
  // native window.
  void closeAndReshow() {
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowHandle() == nullptr; }, kWait));
    DownloaderWindowController::show();
    ASSERT_EQ(DownloaderWindowController::shared()->window(), window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  }

  // Pastes the link into the analyse bar as a user does, presses analyse and waits for the sheet.
  void pasteAndAnalyse(const QString& link) {
    ASSERT_NO_FATAL_FAILURE(pasteAndPressAnalyse(link));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tab->clipSheet() && QApplication::activeModalWidget() == tab->clipSheet(); }, kWait));
    sheet = tab->clipViewController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab->clipSheet(), Waits::kBound));
  }

  void chooseRow(int resolution) {
    const QList<DownloaderVideoFormat>& rows = sheet->clipDD()->filteredData;
    for (int row = 0; row < rows.size(); ++row) {
      if (rows.at(row).resolution == resolution) {
        ClipSheetFixture::click(sheet->clipDD()->cellForRow(row));
        ASSERT_EQ(sheet->clipDD()->selectedRow, row);
        return;
      }
    }
    FAIL() << "no row of " << resolution;
  }

  DownloadingCellView* listRowOf(const std::shared_ptr<DownloaderInfo>& info) {
    return tab->tableDD() ? tab->tableDD()->rowCell.value(info->taskID).data() : nullptr;
  }

  // A task for a copy of the served clip under its own name, its one stream chosen.
  std::shared_ptr<DownloaderInfo> analysedRowTask(const QString& name) {
    const QString path = servedFolder() + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", path));
    const auto info = analyse(server->url("/" + name));
    if (!info) return nullptr;
    info->formatCodes = "mp4";
    info->streamCount = 1;
    info->videoQualityText = "240p";
    info->targetExtension = "mp4";
    return info;
  }

  // The served DASH manifest's 360p video and its audio, started from the tab in the language given while
  // the server sends rate bytes a second on each connection.
  std::shared_ptr<DownloaderInfo> startedDashTask(const QString& language, qint64 rate) {
    openDownloader(language);
    // The window may have been made in the other language: it follows the switch as it does for a user.
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    const auto info = analysedDashTask();
    if (!info) return nullptr;
    server->setThrottle(rate);
    startFromTab(info);
    return info;
  }

  // A task for the served DASH manifest, its 360p video and its audio chosen.
  std::shared_ptr<DownloaderInfo> analysedDashTask() {
    const auto info = analyse(server->url("/youtube/road/manifest.mpd"));
    if (!info) return nullptr;
    const auto video = std::find_if(info->videoFormats.cbegin(), info->videoFormats.cend(),
                                    [](const DownloaderVideoFormat& f) { return f.resolution == 360; });
    if (video == info->videoFormats.cend() || info->audioFormats.isEmpty()) {
      ADD_FAILURE() << "no 360p video or no audio in the manifest";
      return nullptr;
    }
    info->formatCodes = video->format + "," + info->audioFormats.first().format;
    info->streamCount = 2;
    info->videoQualityText = "360p";
    info->audioQualityText = "96kbps";
    info->targetExtension = "mp4";
    return info;
  }

  // Starts an analysed task from the tab, as its sheet does.
  void startFromTab(const std::shared_ptr<DownloaderInfo>& info) {
    tab->reloadList();
    tab->makeDownloadProcess(info);
    info->setDoneDelegate(tab, tab);
    DownloaderService::fileFormatDownload(info);
    tab->reloadList();
  }

  std::shared_ptr<DownloaderInfo> startRowTask(const QString& name) {
    const auto info = analysedRowTask(name);
    if (info) startFromTab(info);
    return info;
  }

  // One row of the list, as the screen shows it.
  void rowScreenshot(QWidget* widget, const QString& name) {
    const QPointer<QWidget> row = widget;
    QApplication::processEvents();
    QTest::qWait(400);  // fades and bar moves settle
    ASSERT_TRUE(row) << "the row went before its picture: " << name.toStdString();
    const QRect area(row->mapToGlobal(QPoint(0, 0)), row->size());
    const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/" + name + ".png"));
  }

  // The look a person checks: what the rich page puts in the sheet.
  void showTheRichSheet(const QString& language) {
    pasteAndAnalyse(server->url("/harbour.html"));
    EXPECT_FALSE(sheet->downloaderInfo->coverImage.isNull());
    EXPECT_EQ(sheet->durationLabel()->text(), "--:--") << "the page gives no duration";
    EXPECT_FALSE(sheet->subtitleView()->isHidden());
    EXPECT_EQ(sheet->subtitles, (QStringList{"English", "Japanese"}));
    EXPECT_EQ(sheet->videoFormat, (QStringList{"MP4", "MKV"}));
    chooseRow(360);
    ClipSheetFixture::click(sheet->subtitleCheckButton());
    EXPECT_TRUE(sheet->isSelectSubtitle);
    EXPECT_EQ(sheet->downloadButton()->text(), SwitchLanguageUtil::localizedString("download_title"));
    screenshotSheet(tab->clipSheet(), "clip-sheet", language);
    ClipSheetFixture::click(sheet->cancelButton());
    ASSERT_FALSE(tab->clipSheet());
  }

  std::shared_ptr<DownloadedInfo> storedRow(const QString& path) {
    return waitForStoredDownload(*tab->downloadedInfoTable(), path);
  }

  QPointer<DownloadClipViewController> sheet;
};

}  // namespace

// A paste far longer than a link may be: the field keeps what it held and an alert says the text is too
// long (pictured over the window).
TEST_F(DownloadOneVideoDisplay, ATooLongPasteIsRefusedInWords) {
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    // The window stays from one language to the next: it is told, as the language menu does.
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    ShellTestSupport::AlertAnswerer alerts;
    alerts.hold(true);
    QLineEdit* field = tab->analyzeLinkTextField();
    field->clear();
    QGuiApplication::clipboard()->setText(server->url("/clip.mp4?") + QString(135000, 'a'));
    field->setFocus();
    const QString picture =
        QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots/link-too-long-" + language + ".png";
    ClipSheetFixture::AlertPicture shot({window.data()}, picture, [&] { alerts.hold(false); });
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, kWait));
    EXPECT_TRUE(shot.saved());
    EXPECT_EQ(alerts.alerts().first().informativeText,
              SwitchLanguageUtil::localizedString("link_too_long_label"));
    EXPECT_EQ(field->text(), "");
  }
}

// A page of two videos pasted as one link: the sheet says, above its options and without cutting the
// line, that only the first is downloaded (pictured in both languages).
TEST_F(DownloadOneVideoDisplay, APageOfTwoVideosSaysSoInTheSheet) {
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    pasteAndAnalyse(server->url("/two.html"));
    QApplication::processEvents();  // the sheet lays out what it shows
    QLabel* line = sheet->pageVideosLabel();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), SwitchLanguageUtil::localizedString("page_videos_label").arg(2));
    const QRect shown(line->mapTo(sheet, QPoint(0, 0)), line->size());
    EXPECT_TRUE(sheet->rect().contains(shown));
    EXPECT_LE(shown.bottom(), sheet->typeLabel()->mapTo(sheet, QPoint(0, 0)).y()) << "above the options";
    const QRect needed = line->fontMetrics().boundingRect(QRect(0, 0, line->contentsRect().width(), 1000),
                                                          Qt::TextWordWrap, line->text());
    EXPECT_GE(line->contentsRect().height(), needed.height()) << "no line is cut";
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(tab->clipSheet()->grab().save(folder + "/clip-sheet-two-videos-" + language + ".png"));
    ClipSheetFixture::click(sheet->cancelButton());
    ASSERT_FALSE(tab->clipSheet());
  }
}

TEST_F(DownloadOneVideoDisplay, PasteAnalyseChooseAndDownloadInEnglish) {
  openDownloader("en");
  showTheRichSheet("en");
  // The sheets open over the window shown again in a new native window, and the download goes on from there.
  closeAndReshow();

  home->doneTipsView()->hide();
  pasteAndAnalyse(server->url("/youtube/road/manifest.mpd"));
  const auto info = sheet->downloaderInfo;
  chooseRow(360);
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  EXPECT_FALSE(tab->clipSheet());
  EXPECT_EQ(info->doneDelegate(), static_cast<DonwloaderDoneProtocol*>(tab.data()));
  const QString audio = info->audioQualityText;
  EXPECT_EQ(audio, "96kbps");
  EXPECT_EQ(info->streamCount.load(), 2);

  const QString target = saveFolder + "/manifest 360p " + audio + ".mp4";
  ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait))
      << DownloaderTaskStateText(info->state.load()).toStdString();
  EXPECT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
  const auto row = storedRow(target);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->resolution, "360p," + audio + ",");
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneTipsView()->isVisible(); }, kWait));
}

TEST_F(DownloadOneVideoDisplay, AudioIntoAChosenFolderInJapanese) {
  openDownloader("ja");
  showTheRichSheet("ja");

  pasteAndAnalyse(server->url("/youtube/road/manifest.mpd"));
  const auto info = sheet->downloaderInfo;
  ClipSheetFixture::click(sheet->typeButton());
  ASSERT_TRUE(ClipSheetFixture::choose(sheet->typeMenu, int(sheet->tabArray.indexOf("Audio"))));
  EXPECT_EQ(sheet->formatButton()->text(), "MP3");
  chooseRow(96);

  const QString chosen = TestEnvironment::makeFolder("Chosen folder");
  ClipSheetFixture::click(sheet->destinationPopupButton());
  ASSERT_NO_FATAL_FAILURE(chooseInFolderDialog(chosen));
  EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Chosen folder");
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);

  const QString target = chosen + "/manifest " + info->audioQualityText + ".mp3";
  ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait))
      << DownloaderTaskStateText(info->state.load()).toStdString();
  EXPECT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files).isEmpty()) << "nothing lands in the default folder";
  const auto row = storedRow(target);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->resolution, "," + info->audioQualityText + ",");
  EXPECT_EQ(row->type, "Audio");
}

// Rows of the list as a person sees them: a download whose server refused it says so in words, and a paused
// download's button stays readable under the pointer (build/screenshots/failed-row-<language>.png,
// paused-row-<language>.png).
TEST_F(DownloadOneVideoDisplay, AFailedRowAndAPausedRowReadWell) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);

    // The server refuses after the analysis: the row says so in words.
    const QString refused = "refused-" + language + ".mp4";
    QFile::copy(servedFolder() + "/clip.mp4", servedFolder() + "/" + refused);
    const auto failing = analyse(server->url("/" + refused));
    ASSERT_TRUE(failing);
    failing->formatCodes = "mp4";
    failing->videoQualityText = "240p";
    failing->targetExtension = "mp4";
    server->stop();
    tab->reloadList();
    tab->makeDownloadProcess(failing);
    DownloaderService::fileFormatDownload(failing);
    tab->reloadList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing->state.load() == DownloaderTaskState::failed; }, kWait));
    ASSERT_TRUE(server->start());
    DownloadingCellView* failed = listRowOf(failing);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->showsFailure(); }, kWait));
    EXPECT_EQ(failed->descLabel()->text(), SwitchLanguageUtil::localizedString("connection_refused_label"));
    EXPECT_FALSE(failed->pauseButton()->isVisible());
    rowScreenshot(failed, "failed-row-" + language);

    // A paused download with the pointer resting on its button.
    server->setThrottle(20000);
    const auto slow = startRowTask("paused-" + language + ".mp4");
    ASSERT_TRUE(slow);
    DownloadingCellView* paused = listRowOf(slow);
    ASSERT_TRUE(paused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused->pauseButton()->isVisible(); }, kWait));
    // The running download keeps reporting to its row through a close and a reshow.
    closeAndReshow();
    ASSERT_EQ(listRowOf(slow), paused);
    const QString reported = paused->descLabel()->text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused->descLabel()->text() != reported; }, kWait))
        << reported.toStdString();
    KTButton* button = paused->pauseButton();
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isHover(); }, Waits::kBound));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return button->text() == SwitchLanguageUtil::localizedString("downloaded_start_title"); },
        kWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QVariantAnimation* fade = button->backgroundAnimation();
          return !fade || fade->state() != QAbstractAnimation::Running;
        },
        Waits::kBound));
    EXPECT_TRUE(button->isHover());
    // Readable: the title's colour is not the background's.
    EXPECT_NE(button->palette().color(QPalette::ButtonText).rgb(), button->backgroundColor().rgb());
    EXPECT_EQ(paused->descLabel()->text(), SwitchLanguageUtil::localizedString("paused_label"));
    rowScreenshot(paused, "paused-row-" + language);

    QTest::mouseMove(window, QPoint(5, 5));
    server->setThrottle(0);
    tab->deleteRowTask(slow->taskID);
    tab->deleteRowTask(failing->taskID);
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}

// ffmpeg cut off by a signal while it makes the downloaded file: the row says so in a sentence of the user's
// language, whole, and its tooltip keeps the signal's number (pictured, build/screenshots/signal-row-*.png).
TEST_F(DownloadOneVideoDisplay, AMergeCutOffBySignalIsToldInTheUsersWords) {
  const QString standIn = TestEnvironment::root() + "/ffmpeg-cut-off";
  ASSERT_TRUE(TestEnvironment::writeFile(standIn, "#!/bin/sh\nkill -9 $$\n"));
  QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(standIn));
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    const auto info = startRowTask("cut-off-" + language + ".mp4");
    ASSERT_TRUE(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::failed; }, kWait));
    DownloadingCellView* row = listRowOf(info);
    ASSERT_TRUE(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->showsFailure(); }, kWait));
    QLabel* said = row->descLabel();
    const QString sentence = SwitchLanguageUtil::localizedString("download_cut_off_label");
    EXPECT_EQ(said->text(), sentence);
    EXPECT_LE(said->fontMetrics().horizontalAdvance(sentence), said->contentsRect().width()) << "whole";
    EXPECT_EQ(said->toolTip(), Qt::convertFromPlainText("ffmpeg was stopped by signal 9"));
    rowScreenshot(row, "signal-row-" + language);
    tab->deleteRowTask(info->taskID);
  }
}

// A downloader of a DASH download killed from outside while it runs: the row says in a sentence of the
// user's language, whole, that the download was cut off, and offers no pause any more (pictured,
// build/screenshots/killed-downloader-row-<language>.png).
TEST_F(DownloadOneVideoDisplay, AKilledDownloaderIsToldInTheUsersWords) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    server->setThrottle(0);
    pasteAndAnalyse(server->url("/youtube/road/manifest.mpd"));
    const auto info = sheet->downloaderInfo;
    chooseRow(360);
    server->setThrottle(4000);
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    DownloadingCellView* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          row = listRowOf(info);
          return row && row->descLabel()->text().startsWith(progressWords());
        },
        kWait));
    // Any downloader that fetches (not one that analyses).
    pid_t fetching = 0;
    for (const auto& p : downloaders()) {
      const auto arguments = readAll(QStringLiteral("/proc/%1/cmdline").arg(p.pid)).split('\0');
      if (!arguments.contains("-J")) fetching = p.pid;
    }
    ASSERT_GT(fetching, 0);
    ::kill(fetching, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::failed; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->showsFailure(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
    server->setThrottle(0);
    QLabel* said = row->descLabel();
    const QString sentence = SwitchLanguageUtil::localizedString("download_cut_off_label");
    EXPECT_EQ(said->text(), sentence);
    EXPECT_LE(said->fontMetrics().horizontalAdvance(sentence), said->contentsRect().width()) << "whole";
    EXPECT_TRUE(row->pauseButton()->isHidden());
    rowScreenshot(row, "killed-downloader-row-" + language);
    tab->deleteRowTask(info->taskID);
  }
}

// A stream whose list names no height: the sheet calls its quality unknown, the file's name carries no
// quality at all (never a bare " p"), and the record takes the height the file has.
TEST_F(DownloadOneVideoDisplay, AStreamWithoutAHeightIsNamedWithoutAQuality) {
  openDownloader("en");
  copyTree(hlsFolder(), servedFolder() + "/hls");
  pasteAndAnalyse(server->url("/hls/index.m3u8"));
  const auto info = sheet->downloaderInfo;
  ASSERT_FALSE(sheet->clipDD()->filteredData.isEmpty());
  chooseRow(sheet->clipDD()->filteredData.first().resolution);
  EXPECT_EQ(sheet->clipDD()->cellForRow(0)->resolutionLabel()->text(), "Unknown");
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  EXPECT_EQ(info->videoQualityText, "Unknown");
  ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait))
      << DownloaderTaskStateText(info->state.load()).toStdString();
  const QString target = saveFolder + "/" + info->title + ".mp4";
  EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(target));
  EXPECT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
  const auto row = storedRow(target);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->resolution, "240p,,");
}

// Five downloads at once, three running: the two in line say so and, like every row, keep a pause button
// whose title is whole, in English and Japanese; so does a paused download resumed while every slot is
// taken (build/screenshots/queued-top-<language>.png, queued-end-<language>.png).
TEST_F(DownloadOneVideoDisplay, DownloadsWaitingInLineSaySoAndKeepTheirButtons) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    // The window may have been made in the other language: it follows the switch as it does for a user.
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    window->resize(960, 760);
    server->setThrottle(20000);
    // All five analysed first, then started one after another, as five sheets in a row start them.
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    for (int n = 1; n <= 5; ++n) {
      tasks << analysedRowTask(QStringLiteral("queued-%1-%2.mp4").arg(language).arg(n));
      ASSERT_TRUE(tasks.last());
    }
    for (const auto& t : tasks) startFromTab(t);
    const auto count = [&](DownloaderTaskState state) {
      return std::count_if(tasks.cbegin(), tasks.cend(),
                           [&](const auto& t) { return t->state.load() == state; });
    };
    const auto rowsNow = [&] {
      std::string text;
      for (const auto& t : tasks) {
        DownloadingCellView* row = listRowOf(t);
        text += DownloaderTaskStateText(t->state.load()).toStdString() + ": " +
                (row ? row->descLabel()->text().toStdString() : std::string("no row")) + "\n";
      }
      return text;
    };
    // The running ones report before the rows are looked at.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (count(DownloaderTaskState::running) != 3 || count(DownloaderTaskState::waiting) != 2)
            return false;
          for (const auto& t : tasks) {
            if (t->state.load() == DownloaderTaskState::running &&
                !listRowOf(t)->descLabel()->text().startsWith(progressWords()))
              return false;
          }
          return true;
        },
        kWait))
        << rowsNow();
    QApplication::processEvents();

    const QString waiting = SwitchLanguageUtil::localizedString("Waiting In Line");
    const auto expectRows = [&] {
      for (const auto& t : tasks) {
        SCOPED_TRACE(t->title.toStdString());
        DownloadingCellView* row = listRowOf(t);
        ASSERT_TRUE(row);
        if (t->state.load() == DownloaderTaskState::waiting) {
          EXPECT_EQ(row->descLabel()->text(), waiting);
        } else {
          EXPECT_TRUE(row->descLabel()->text().startsWith(progressWords()))
              << row->descLabel()->text().toStdString();
        }
        KTButton* button = row->pauseButton();
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->text().isEmpty());
        EXPECT_TRUE(showsWholeTitle(button)) << button->text().toStdString() << " in " << button->width();
      }
    };
    expectRows();
    // The newest row in line, under the pointer, still has its button.
    KTButton* newest = listRowOf(tasks.last())->pauseButton();
    tab->scrollView()->ensureWidgetVisible(newest);
    QApplication::processEvents();
    QTest::mouseMove(newest, newest->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return newest->isHover(); }, Waits::kBound));
    EXPECT_TRUE(newest->isVisible());
    QTest::mouseMove(window, QPoint(5, 5));

    // A running download paused and resumed while every slot is taken waits in line again.
    const auto resumed = tasks.first();
    QTest::mouseClick(listRowOf(resumed)->pauseButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return resumed->state.load() == DownloaderTaskState::suspended; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(DownloaderTaskState::running) == 3; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listRowOf(resumed)->pauseButton()->status(); }, kWait));
    QTest::mouseClick(listRowOf(resumed)->pauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return listRowOf(resumed)->pauseButton()->text() ==
                 SwitchLanguageUtil::localizedString("resume_waiting_title");
        },
        kWait));
    EXPECT_EQ(resumed->state.load(), DownloaderTaskState::waiting);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (const auto& t : tasks) {
            if (t->state.load() == DownloaderTaskState::running &&
                !listRowOf(t)->descLabel()->text().startsWith(progressWords()))
              return false;
          }
          return true;
        },
        kWait));
    QApplication::processEvents();
    expectRows();

    QTest::qWait(400);  // fades and bar moves settle
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    // All five rows: the window shows four at a time, so once scrolled to the top and once to the end.
    QScrollBar* scroll = tab->scrollView()->verticalScrollBar();
    scroll->setValue(scroll->minimum());
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(folder + "/queued-top-" + language + ".png"));
    scroll->setValue(scroll->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(folder + "/queued-end-" + language + ".png"));

    server->setThrottle(0);
    for (const auto& t : tasks) tab->deleteRowTask(t->taskID);
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}

// A DASH download's video and audio fetched over the task's connections from a slow server, pictured at three
// moments in English and Japanese (build/screenshots/dash-progress-<moment>-<language>.png): under way, after
// a pause and a resume, and further on. While the streams' sizes are only estimated the row says so; its
// percent never goes back, and no reading of its speed, not even the one right after the resume, is faster
// than the server sends.
TEST_F(DownloadOneVideoDisplay, ADashDownloadReadsSteadilyAtThreeMoments) {
  constexpr qint64 kRate = 20000;  // bytes per second on each connection
  // The server sends at most this much a second: the task's fragments come over all its connections at once.
  constexpr qint64 kMostPerSecond = kRate * Fetchora::DownloadPlan::kConnections;
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    const auto info = startedDashTask(language, kRate);
    ASSERT_TRUE(info);
    const QPointer<DownloadingCellView> row = listRowOf(info);
    ASSERT_TRUE(row);

    // "Downloading: <size> - <speed> - <time left>", the size an estimate in the user's words.
    const QString about = SwitchLanguageUtil::localizedString("size_estimate_label").arg("");
    static const QRegularExpression speedForm("- ([0-9.]+)(B|KB|MB)/s -");
    QStringList seen;
    QStringList wrong;
    int shownPercent = 0;
    const auto percent = [&] { return row->progressLabel()->text().chopped(1).toInt(); };
    const auto watch = [&] {
      if (!row) return;
      const QString text = row->descLabel()->text();
      if (!text.startsWith(progressWords()) || (!seen.isEmpty() && seen.last() == text)) return;
      seen << text;
      // Once every stream is in, the size is the real one.
      const bool allIn = row->progressLabel()->text() == "100%" || row->progressLabel()->text().isEmpty();
      // The description's sizes, then the fragments' lengths as the downloader tells them: an estimate
      // from the first line on.
      if (!allIn && !text.contains(about)) wrong << "no estimate said: " + text;
      if (!allIn && percent() < shownPercent) wrong << "the percent went back: " + text;
      if (!allIn) shownPercent = percent();
      const auto m = speedForm.match(text);
      const double factor = m.captured(2) == "MB" ? 1048576 : m.captured(2) == "KB" ? 1024 : 1;
      if (m.hasMatch() && m.captured(1).toDouble() * factor > kMostPerSecond * 1.3)
        wrong << "too fast: " + text;
    };
    const auto watchUntil = [&](const std::function<bool()>& done) {
      return QTest::qWaitFor(
          [&] {
            watch();
            return !row || done() || row->showsFailure();
          },
          kWait);
    };

    ASSERT_TRUE(watchUntil([&] { return seen.size() >= 3; }) && row) << seen.join(" | ").toStdString();
    rowScreenshot(row, "dash-progress-1-" + language);

    info->pauseHandler();
    ASSERT_TRUE(watchUntil([&] { return info->state.load() == DownloaderTaskState::suspended; }));
    QTest::qWait(2000);  // what the server sends meanwhile waits in the buffers
    const qsizetype before = seen.size();
    info->resumeHandler();
    // Past the moment the speed leaves out after a resume.
    ASSERT_TRUE(watchUntil([&] { return seen.size() >= before + 8; })) << seen.join(" | ").toStdString();
    rowScreenshot(row, "dash-progress-2-" + language);

    const qsizetype resumedAt = seen.size();
    ASSERT_TRUE(watchUntil([&] { return seen.size() >= resumedAt + 5; }) && row)
        << seen.join(" | ").toStdString();
    rowScreenshot(row, "dash-progress-3-" + language);
    EXPECT_FALSE(row->showsFailure());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join("\n").toStdString();

    server->setThrottle(0);
    tab->deleteRowTask(info->taskID);
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}

// A steady DASH download's row pictured at five moments, then while the server sends nothing, in English
// and Japanese (build/screenshots/dash-steady-<moment>-<language>.png, dash-stalled-<language>.png): an
// estimated total from the start, the row's percent and figures moving with the bytes, and, once nothing
// comes, the row saying it waits for the server until bytes come again.
TEST_F(DownloadOneVideoDisplay, ASteadyDashDownloadAndAStallAsTheRowShowsThem) {
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SCOPED_TRACE(language.toStdString());
    const auto info = startedDashTask(language, 40000);
    ASSERT_TRUE(info);
    const QPointer<DownloadingCellView> row = listRowOf(info);
    ASSERT_TRUE(row);
    const QString about = SwitchLanguageUtil::localizedString("size_estimate_label").arg("");
    const QString waiting =
        SwitchLanguageUtil::localizedString("download_stalled_label").section(QLatin1Char('%'), 0, 0);
    const auto percent = [&] { return row ? row->progressLabel()->text().chopped(1).toInt() : 100; };
    int moment = 0;
    for (const int at : {5, 20, 40, 60}) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !row || percent() >= at || row->showsFailure(); }, kWait));
      ASSERT_TRUE(row && !row->showsFailure());
      EXPECT_TRUE(row->descLabel()->text().contains(about)) << row->descLabel()->text().toStdString();
      rowScreenshot(row, QStringLiteral("dash-steady-%1-").arg(++moment) + language);
    }
    // The last moment while nothing comes: the row says so within a few seconds.
    server->setSendingStopped(true);
    rowScreenshot(row, QStringLiteral("dash-steady-%1-").arg(++moment) + language);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row || row->descLabel()->text().startsWith(waiting); }, kWait));
    ASSERT_TRUE(row);
    rowScreenshot(row, "dash-stalled-" + language);
    server->setSendingStopped(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !row || row->descLabel()->text().startsWith(progressWords()) || percent() == 100; },
        kWait));
    EXPECT_FALSE(row && row->showsFailure());

    server->setThrottle(0);
    tab->deleteRowTask(info->taskID);
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}
