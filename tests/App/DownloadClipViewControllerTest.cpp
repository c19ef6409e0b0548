// The single-video option sheet: what it offers for a task, what it writes into the task on download, its
// subtitles, its destination, and how the downloading tab ends it (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QScrollBar>

#include "App/DownloaderWindowController.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/Downloader/SubtitleLanguagesInfo.h"
#include "Controllers/MainTabViewController.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Platform/PropertyList.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace ClipSheetFixture;
using ShellTestSupport::AlertAnswerer;

namespace {

const QString kYouTube = QStringLiteral("http://127.0.0.1:9/youtube/watch.html");
const QString kOtherSite = QStringLiteral("http://127.0.0.1:9/clips/page.html");

QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

class ClipSheetTest : public ::testing::Test {
 protected:
  // The sheet's dismissAction appends each answer to `answers`: true for download, false for
  // cancel. Tests compare that list to learn how the sheet ended.
  void SetUp() override {
    // Before anything sends an event: the event client reads its backend once.
    events = std::make_unique<ShellTestSupport::EventStub>();
    setLanguages({{"en", "English"}, {"ja", "Japanese"}});
    sheet = std::make_unique<DownloadClipViewController>();
    sheet->dismissAction = [this](bool download) { answers << download; };
  }

  // The resource "Languages.plist" with these entries; none at all for an empty map.
  void setLanguages(const QVariantMap& entries) {
    // The old file is removed first, so an empty map leaves no Languages.plist at all.
    // SubtitleLanguagesInfo::languages() is then empty.
    const QString path = events->resources().path() + "/Languages.plist";
    QFile::remove(path);
    if (!entries.isEmpty()) {
      ASSERT_TRUE(PropertyList::write(entries, path));
    }
  }

  // Hiding the sheet drops the per-presentation state (the table, tabArray and isVideo). Each
  // presentation therefore sets the task first and only then shows the sheet, which builds
  // everything from that task.
  void present(const std::shared_ptr<DownloaderInfo>& info) {
    sheet->downloaderInfo = info;
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), Waits::kBound));
  }

  void chooseType(const QString& type) {
    click(sheet->typeButton());
    // The menu entry is the index of the type in tabArray. For a type that is not offered, indexOf
    // gives -1 and the ASSERT on choose is expected to stop the test.
    ASSERT_TRUE(choose(sheet->typeMenu, int(sheet->tabArray.indexOf(type))));
  }

  void chooseContainer(const QString& container) {
    click(sheet->formatButton());
    // The container menu follows the current mode, so the index is taken from the video list or
    // the audio list.
    const QStringList& list = sheet->isVideo ? sheet->videoFormat : sheet->audioFormat;
    ASSERT_TRUE(choose(sheet->formatMenu, int(list.indexOf(container))));
  }

  void chooseStream(const QString& id) {
    // Rows are looked up by stream id in the filtered data, so the row numbers follow the current
    // type and container filter.
    const int row = int(ids(sheet->clipDD()->filteredData).indexOf(id));
    ASSERT_GE(row, 0) << id.toStdString();
    click(sheet->clipDD()->cellForRow(row));
  }

  // Scans every record and keeps the last one with that name, giving the most recent event. It
  // returns an empty object when no such event was sent.
  QJsonObject lastEvent(const QString& name) const {
    QJsonObject found;
    for (const QJsonObject& record : events->records()) {
      if (record.value("event").toString() == name) found = record;
    }
    return found;
  }

  std::unique_ptr<ShellTestSupport::EventStub> events;
  std::unique_ptr<DownloadClipViewController> sheet;
  QList<bool> answers;
};

}  // namespace

TEST_F(ClipSheetTest, TypesAndContainersFollowTheTasksStreams) {
  struct Case {
    const char* name;
    QList<DownloaderVideoFormat> videos;
    QList<DownloaderVideoFormat> audios;
    QStringList types;
    QStringList containers;
    bool isVideo;
    QString container;
    int rows;
  };
  // Offered types and containers follow the streams. In "mp4 and webm" both MP4 and MKV are
  // offered, but only the 720p mp4 row is listed under the starting MP4 filter. Webm alone opens
  // in MKV. Without video the sheet opens in audio mode with MP3. With no stream at all the sheet
  // still shows MP3, with zero rows.
  const Case cases[] = {
      {"mp4 only", {video("1", 720, 1), video("2", 360, 1)}, {}, {"Video"}, {"MP4"}, true, "MP4", 2},
      {"mp4 and webm",
       {video("1", 720, 1), video("2", 360, 1, "webm")},
       {audio("3", 128, 1)},
       {"Video", "Audio"},
       {"MP4", "MKV"},
       true,
       "MP4",
       1},
      {"webm only",
       {video("1", 720, 1, "webm")},
       {audio("3", 128, 1)},
       {"Video", "Audio"},
       {"MKV"},
       true,
       "MKV",
       1},
      {"audio only", {}, {audio("3", 128, 1), audio("4", 64, 1)}, {"Audio"}, {}, false, "MP3", 2},
      {"no stream", {}, {}, {}, {}, false, "MP3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = task(kOtherSite, c.videos, c.audios);
    present(info);
    EXPECT_EQ(sheet->tabArray, c.types);
    EXPECT_EQ(sheet->videoFormat, c.containers);
    EXPECT_EQ(sheet->isVideo, c.isVideo);
    EXPECT_EQ(sheet->selectedFormat, c.container);
    EXPECT_EQ(sheet->formatButton()->text(), c.container);
    EXPECT_EQ(sheet->typeButton()->text(), c.isVideo ? "Video" : "Audio");
    // Presenting already writes the lowercase of the starting container into the task, for example
    // "MP4" becomes "mp4".
    EXPECT_EQ(info->targetExtension, c.container.toLower());
    EXPECT_EQ(sheet->clipDD()->numberOfRows(), c.rows);
    // Hiding resets the sheet: the table is gone, no types are offered, and the mode returns to
    // video.
    sheet->hide();
    EXPECT_FALSE(sheet->clipDD()) << "each presentation makes its own table";
    EXPECT_TRUE(sheet->tabArray.isEmpty());
    EXPECT_TRUE(sheet->isVideo);
  }
}

TEST_F(ClipSheetTest, OutsideTextIsShownAsWrittenAndTheFixedTextsAreLocalised) {
  const auto info = task(kOtherSite, {video("1", 720, 1)}, {});
  info->title = "<b>Tom</b> &amp; Jerry";
  const QString ampersand = TestEnvironment::makeFolder("Rock & Roll");
  DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(ampersand + "/"));
  present(info);
  // Isolated: a direction override or a line break in it stays inside it.
  EXPECT_EQ(sheet->titleLabel()->text(), "\u2068<b>Tom</b> & Jerry\u2069");
  EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(sheet->titleLabel()->toolTip(), Qt::convertFromPlainText("\u2068<b>Tom</b> & Jerry\u2069"));
  sheet->hide();
  // A right-to-left override is dropped and the line break turns into a space, still inside the
  // isolates.
  info->title = "\u202Eline1\nline2";
  present(info);
  EXPECT_EQ(sheet->titleLabel()->text(), "\u2068line1 line2\u2069");
  EXPECT_EQ(sheet->durationLabel()->text(), "00:12:34");
  // The destination shows ".../" and the last folder name. The "&" is doubled so the button does
  // not read it as a mnemonic.
  EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Rock && Roll");
  EXPECT_EQ(sheet->typeLabel()->text(), SwitchLanguageUtil::localizedString("download_title") + ":");
  EXPECT_EQ(sheet->formatLabel()->text(), SwitchLanguageUtil::localizedString("Format") + ":");
  EXPECT_EQ(sheet->downloadButton()->text(), SwitchLanguageUtil::localizedString("download_title"));
  EXPECT_EQ(sheet->cancelButton()->text(), SwitchLanguageUtil::localizedString("cancel_title"));
  EXPECT_TRUE(sheet->subtitleView()->isHidden());
}

TEST_F(ClipSheetTest, DownloadWritesTheChoiceIntoTheTask) {
  struct Case {
    const char* name;
    QString page;
    QList<DownloaderVideoFormat> videos;
    QList<DownloaderVideoFormat> audios;
    struct {
      QString type;       // empty: the mode the sheet opens in
      QString container;  // empty: the first of the mode
      QString stream;
      bool subtitle;
    } choice;
    // What the task gets.
    struct {
      QString codes;
      QString videoText;
      QString audioText;
      int streamCount;
      qint64 expectedSize;
      QString extension;
      // The "SelectDownloadItem" event's values.
      QString kind;
      QString qualities;
    } task;
  };
  // Two audio streams tie at 160 kbps. The cases expect the first listed, a160x, so a tie keeps
  // the earlier stream.
  const QList<DownloaderVideoFormat> youtubeAudio = {audio("a129", 129, 10), audio("a160x", 160, 20),
                                                     audio("a160y", 160, 30)};
  // As a worked example, "youtube adds the best audio" picks video 271 (size 100) and adds a160x
  // (size 20), giving codes "271,a160x", 2 streams and an expected size of 120. Sizes of 0 give
  // -1. A missing quality is written "nil" in the event, a zero height shows "Unknown", and a
  // chosen subtitle turns the kind into "video/cc" and adds its code to the qualities.
  const Case cases[] = {
      {"youtube adds the best audio",
       kYouTube,
       {video("271", 1440, 100), video("22", 720, 50)},
       youtubeAudio,
       {"", "", "271", false},
       {"271,a160x", "1440p HD", "160kbps", 2, 120, "mp4", "video", "1440p HD 160kbps"}},
      {"facebook adds it too",
       "http://127.0.0.1:9/facebook/v",
       {video("8", 2160, 7, "webm")},
       youtubeAudio,
       {"", "", "8", false},
       {"8,a160x", "2160p 4K", "160kbps", 2, 27, "mkv", "video", "2160p 4K 160kbps"}},
      {"youtube adds it to a stream with sound too",
       kYouTube,
       {video("22", 720, 50, "mp4", true)},
       youtubeAudio,
       {"", "", "22", false},
       {"22,a160x", "720p", "160kbps", 2, 70, "mp4", "video", "720p 160kbps"}},
      {"another site's stream with sound keeps one stream",
       kOtherSite,
       {video("22", 720, 50, "mp4", true)},
       youtubeAudio,
       {"", "", "22", false},
       {"22", "720p", "", 1, 50, "mp4", "video", "720p nil"}},
      // A picture alone would be a silent video: any site's gets the best audio.
      {"another site's silent stream gets the best audio",
       kOtherSite,
       {video("v1", 1080, 40, "mp4", false), video("22", 720, 50, "mp4", true)},
       youtubeAudio,
       {"", "", "v1", false},
       {"v1,a160x", "1080p HD", "160kbps", 2, 60, "mp4", "video", "1080p HD 160kbps"}},
      {"another site's stream of unknown sound gets it too",
       kOtherSite,
       {video("v2", 480, 40)},
       youtubeAudio,
       {"", "", "v2", false},
       {"v2,a160x", "480p", "160kbps", 2, 60, "mp4", "video", "480p 160kbps"}},
      {"another site's silent stream without an audio stream stays one",
       kOtherSite,
       {video("v3", 480, 40, "mp4", false)},
       {},
       {"", "", "v3", false},
       {"v3", "480p", "", 1, 40, "mp4", "video", "480p nil"}},
      {"no sizes",
       kYouTube,
       {video("18", 360, 0)},
       {audio("a", 96, 0)},
       {"", "", "18", false},
       {"18,a", "360p", "96kbps", 2, -1, "mp4", "video", "360p 96kbps"}},
      {"audio as m4a",
       kYouTube,
       {video("22", 720, 50)},
       youtubeAudio,
       {"Audio", "M4A", "a129", false},
       {"a129", "", "129kbps", 1, 10, "m4a", "audio", "nil 129kbps"}},
      // A direct file or a stream list that names no height: no "p" without a number.
      {"a stream without a height",
       kOtherSite,
       {video("direct", 0, 50)},
       {},
       {"", "", "direct", false},
       {"direct", "Unknown", "", 1, 50, "mp4", "video", "Unknown nil"}},
      {"subtitles",
       kOtherSite,
       {video("22", 720, 50)},
       {},
       {"", "", "22", true},
       {"22", "720p", "", 1, 50, "mp4", "video/cc", "720p nil en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    const auto info =
        task(c.page, c.videos, c.audios, c.choice.subtitle ? QStringList{"en", "ja"} : QStringList{});
    present(info);
    if (!c.choice.type.isEmpty()) chooseType(c.choice.type);
    if (!c.choice.container.isEmpty()) chooseContainer(c.choice.container);
    chooseStream(c.choice.stream);
    // Ticking writes the first offered code, "en", with the "vtt" format into the task on
    // download.
    if (c.choice.subtitle) click(sheet->subtitleCheckButton());
    click(sheet->downloadButton());

    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(info->formatCodes, c.task.codes);
    EXPECT_EQ(info->videoQualityText, c.task.videoText);
    EXPECT_EQ(info->audioQualityText, c.task.audioText);
    EXPECT_EQ(info->streamCount.load(), c.task.streamCount);
    EXPECT_EQ(info->expectedSize.load(), c.task.expectedSize);
    EXPECT_EQ(info->targetExtension, c.task.extension);
    EXPECT_EQ(info->subtitleLanguage, c.choice.subtitle ? "en" : "");
    EXPECT_EQ(info->subtitleFormat, c.choice.subtitle ? "vtt" : "");
    const QJsonObject event = lastEvent("SelectDownloadItem");
    EXPECT_EQ(event.value("eventInfo").toString(), "127.0.0.1");
    EXPECT_EQ(event.value("eventInfo1").toString(), c.task.kind);
    EXPECT_EQ(event.value("eventInfo2").toString(), c.task.qualities);
    EXPECT_EQ(event.value("eventInfo3").toString(), c.task.extension);
    sheet->hide();
  }
  // ClickDownload is recorded once per download click, so once per case.
  EXPECT_EQ(events->count("ClickDownload"), int(std::size(cases)));
}

TEST_F(ClipSheetTest, DownloadWithoutAChosenRowAlertsAndTouchesNothing) {
  AlertAnswerer alerts;
  const auto info = task(kYouTube, {video("22", 720, 50), video("43", 360, 10, "webm")}, {audio("a", 96, 5)});
  present(info);
  chooseStream("22");
  // Switching the container refilters the rows and clears the chosen row, so the download click
  // below has no row.
  chooseContainer("MKV");  // a new container clears the choice
  EXPECT_EQ(sheet->clipDD()->selectedRow, -1);
  const QString extension = info->targetExtension;
  // With no chosen row, download shows a single error alert, keeps the sheet open and writes
  // nothing into the task. ClickDownload is still counted, but SelectDownloadItem is never sent.
  click(sheet->downloadButton());
  ASSERT_EQ(alerts.alerts().size(), 1);
  EXPECT_EQ(alerts.alerts().first().text, SwitchLanguageUtil::localizedString("error_title"));
  EXPECT_EQ(alerts.alerts().first().informativeText,
            SwitchLanguageUtil::localizedString("format_download_title"));
  EXPECT_TRUE(answers.isEmpty()) << "the sheet stays";
  EXPECT_TRUE(info->formatCodes.isEmpty());
  EXPECT_EQ(info->targetExtension, extension);
  EXPECT_EQ(info->expectedSize.load(), -1);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(events->count("SelectDownloadItem"), 0);
  EXPECT_EQ(events->count("ClickDownload"), 1);
}

TEST_F(ClipSheetTest, AChosenRowKeepsItsMarkAndTheCancelButtonWritesNothing) {
  const auto info = task(kOtherSite, {video("a", 720, 1), video("b", 480, 1), video("c", 360, 1)}, {});
  present(info);
  // Only one row stays checked: choosing "c" unchecks "b", and selectedRow follows the latest
  // choice.
  chooseStream("b");
  chooseStream("c");
  EXPECT_EQ(sheet->clipDD()->selectedRow, 2);
  EXPECT_FALSE(sheet->clipDD()->cellForRow(1)->isChecked());
  EXPECT_TRUE(sheet->clipDD()->cellForRow(2)->isChecked());
  // Scrolling to the end must not rebuild cells, which would lose the check mark on row 2.
  sheet->scrollView()->verticalScrollBar()->setValue(sheet->scrollView()->verticalScrollBar()->maximum());
  EXPECT_TRUE(sheet->clipDD()->cellForRow(2)->isChecked()) << "scrolling refills nothing";
  click(sheet->cancelButton());
  EXPECT_EQ(answers, QList<bool>{false});
  EXPECT_TRUE(info->formatCodes.isEmpty());
}

TEST_F(ClipSheetTest, SubtitlesAreListedByNameAndOneClickTogglesOnce) {
  // The empty code is dropped, and known codes take their Languages.plist names. zh-Hant, absent
  // from the list, shows as its lowercase code. "en" is chosen first. Two presentations check that
  // state and toggles do not pile up.
  const auto info = task(kOtherSite, {video("22", 720, 50)}, {}, {"", "en", "zh-Hant", "ja"});
  for (int presentation = 0; presentation < 2; ++presentation) {
    SCOPED_TRACE(presentation);
    present(info);
    EXPECT_FALSE(sheet->subtitleView()->isHidden());
    EXPECT_EQ(sheet->subtitlesArray,
              (QMap<QString, QString>{{"en", "English"}, {"ja", "Japanese"}, {"zh-Hant", "zh-hant"}}));
    EXPECT_EQ(sheet->subtitles, (QStringList{"English", "Japanese", "zh-hant"}));
    EXPECT_EQ(sheet->selectedSubtitle, "en");
    EXPECT_EQ(sheet->languagePopupButton()->text(), "English");
    EXPECT_FALSE(sheet->isSelectSubtitle);
    // Clicking the label toggles the tick like the check button, each click exactly once. Hiding
    // resets it to unticked.
    click(sheet->subtitleLabel());
    EXPECT_TRUE(sheet->isSelectSubtitle);
    click(sheet->subtitleCheckButton());
    EXPECT_FALSE(sheet->isSelectSubtitle);
    click(sheet->subtitleCheckButton());
    EXPECT_TRUE(sheet->isSelectSubtitle);
    sheet->hide();
    EXPECT_FALSE(sheet->isSelectSubtitle);
  }

  present(info);
  click(sheet->languagePopupButton());
  // Entry 2 of the menu is zh-Hant, and the button shows its name, the lowercase code.
  ASSERT_TRUE(choose(sheet->subtitleMenu, 2));
  EXPECT_EQ(sheet->selectedSubtitle, "zh-Hant");
  EXPECT_EQ(sheet->languagePopupButton()->text(), "zh-hant");
  chooseType("Video");
  EXPECT_FALSE(sheet->subtitleView()->isHidden());
  sheet->hide();

  // Another task without subtitles keeps nothing of them; an audio choice hides them too.
  const auto plain = task(kOtherSite, {video("22", 720, 50)}, {audio("a", 96, 5)});
  present(plain);
  EXPECT_TRUE(sheet->subtitleView()->isHidden());
  EXPECT_TRUE(sheet->subtitles.isEmpty());
  sheet->hide();
  present(info);
  chooseType("Video");
  EXPECT_FALSE(sheet->subtitleView()->isHidden());
  sheet->hide();
  const auto both = task(kOtherSite, {video("22", 720, 50)}, {audio("a", 96, 5)}, {"en"});
  present(both);
  // Audio mode hides subtitles even when the task offers some.
  chooseType("Audio");
  EXPECT_TRUE(sheet->subtitleView()->isHidden());
  sheet->hide();

  // Without the language list every language is its code in lower case.
  setLanguages({});
  EXPECT_TRUE(SubtitleLanguagesInfo::languages().isEmpty());
  present(info);
  EXPECT_EQ(sheet->subtitles, (QStringList{"en", "ja", "zh-hant"}));
}

TEST_F(ClipSheetTest, TheChosenDestinationTakesTheWorkFolderOrSaysWhyItCannot) {
  AlertAnswerer alerts;
  LogCapture log;
  const auto info = task(kOtherSite, {video("22", 720, 50)}, {});
  // The work folder gets a file in it, so a move has content. The folder's name must survive the
  // move.
  const QString work = workFolder(*info);
  const QString name = QFileInfo(work).fileName();
  TestEnvironment::writeFile(work + "/part.tmp", "x");
  const QString shown = TestEnvironment::makeFolder("Shown folder");
  DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(shown + "/"));
  present(info);
  ASSERT_EQ(sheet->destinationPopupButton()->text(), ".../Shown folder");

  // Through the folder chooser, which opens at the folder the button names (never in the hidden work
  // folder), in the program's language.
  const auto openChooser = [&] {
    click(sheet->destinationPopupButton());
    QPointer<QFileDialog> opened;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          opened = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          return opened;
        },
        Waits::kBound));
    return opened;
  };
  for (const char* language : {"ja", "en"}) {
    SCOPED_TRACE(language);
    // Each language switch must relabel the chooser. The dialog opens at the folder the button
    // shows.
    SwitchLanguageUtil::setLanguage(language);
    QPointer<QFileDialog> dialog = openChooser();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), shown);
    EXPECT_EQ(dialog->windowTitle(), text("choose_folder_title"));
    EXPECT_EQ(dialog->labelText(QFileDialog::LookIn), text("folder_look_in_label"));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), text("folder_name_label"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), text("choose_title"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Reject), text("cancel_title"));
    dialog->reject();
    // Rejecting must delete the dialog, which the QPointer detects as null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, Waits::kBound));
  }
  EXPECT_EQ(workFolder(*info), work) << "a cancelled choice moves nothing";

  QPointer<QFileDialog> dialog = openChooser();
  ASSERT_TRUE(dialog);
  // The chooser is parented to the sheet's window.
  EXPECT_EQ(dialog->parentWidget(), sheet->window());
  const QString chosen = TestEnvironment::makeFolder("Chosen & kept");
  dialog->setDirectory(chosen);
  // Accepting with `chosen` set moves the work folder into it under the same name and removes the
  // old path. It also points targetFileURL at `chosen` and relabels the button, with no error
  // logged and no alert shown.
  static_cast<QDialog*>(dialog.data())->accept();
  EXPECT_EQ(workFolder(*info), chosen + "/" + name);
  EXPECT_TRUE(QFileInfo(workFolder(*info)).isDir());
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(chosen));
  EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Chosen && kept");
  EXPECT_TRUE(log.errorLinesOf("destinationButtonAction(_:)").isEmpty());

  EXPECT_TRUE(alerts.alerts().isEmpty());

  // The folder that already holds it: nothing to move, nothing to say.
  const QString moved = workFolder(*info);
  // Choosing the folder that already holds the work folder moves nothing and raises no alert and
  // no error.
  sheet->destinationChosen(chosen);
  EXPECT_EQ(workFolder(*info), moved);
  EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Chosen && kept");
  EXPECT_TRUE(alerts.alerts().isEmpty());
  EXPECT_TRUE(log.errorLinesOf("destinationButtonAction(_:)").isEmpty());

  // A folder that cannot take it: the button goes on showing the folder the download goes to, and an
  // alert says why the chosen one could not be used.
  const QString taken = TestEnvironment::makeFolder("Taken");
  // `taken` already has a subfolder with the work folder's name. `gone` is never created, and
  // `inner` lies inside the moved work folder.
  QDir(taken).mkdir(name);
  const QString gone = taken + "/gone";
  QDir().mkpath(moved + "/inner");
  struct Case {
    const char* name;
    QString folder;
    QString reason;
  };
  // The paths are outside text, each isolated in the sentence that quotes it.
  const auto iso = [](const QString& path) { return "\u2068" + path + "\u2069"; };
  const Case refused[] = {
      {"a folder holding one of its name", taken,
       text("destination_name_taken_label").arg(iso(taken), iso(name))},
      {"the work folder itself", moved, text("destination_inside_work_label").arg(iso(moved))},
      {"a folder inside it", moved + "/inner",
       text("destination_inside_work_label").arg(iso(moved + "/inner"))},
      {"a folder nothing can be made in", "/proc", text("destination_not_writable_label").arg(iso("/proc"))},
      {"a folder that is not there", gone, text("destination_no_folder_label").arg(iso(gone))},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const int errors = int(log.errorLinesOf("destinationButtonAction(_:)").size());
    const int before = int(alerts.alerts().size());
    // Each refusal adds one alert: the reason, then a line naming the folder still in use. An
    // error line is logged asynchronously, hence the wait. The work folder, target URL and button
    // stay on `chosen`, and nothing is moved into `inner`.
    sheet->destinationChosen(c.folder);
    ASSERT_EQ(alerts.alerts().size(), before + 1);
    EXPECT_EQ(alerts.alerts().last().text, text("destination_unusable_title"));
    EXPECT_EQ(alerts.alerts().last().informativeText,
              c.reason + "\n" + text("destination_kept_label").arg(iso(chosen)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.errorLinesOf("destinationButtonAction(_:)").size() == errors + 1; }, Waits::kBound));
    EXPECT_EQ(workFolder(*info), moved);
    EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(chosen));
    EXPECT_TRUE(QFileInfo::exists(moved + "/inner"));
    EXPECT_FALSE(QFileInfo::exists(moved + "/inner/" + name));
    EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Chosen && kept");
  }
}

TEST(ClipSheetEndings, TheTabShowsTheSheetOverItsWindowAndEndsIt) {
  ShellTestSupport::EventStub events;
  DownloadingViewController tab;
  tab.resize(960, 560);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab, Waits::kBound));

  struct Case {
    const char* name;
    bool folderPresent;
    bool escape;
    DownloaderTaskState after;
  };
  // Cancel and Escape both end the sheet with the task canceled. Without a work folder the task
  // stays in the created state.
  const Case cases[] = {
      {"cancel button", true, false, DownloaderTaskState::canceled},
      {"escape key", true, true, DownloaderTaskState::canceled},
      {"no work folder", false, false, DownloaderTaskState::created},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = task(kOtherSite, {video("22", 720, 50)}, {}, {"en"});
    if (!c.folderPresent) QDir(workFolder(*info)).removeRecursively();
    tab.presentClipSheet(info);
    QPointer<ClipSheetWindow> sheet = tab.clipSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == sheet; }, Waits::kBound));
    // The sheet is a 600x510 frameless window-modal window over the tab's window. The job handlers
    // are bound when it is shown, but the done delegate is set only on download.
    EXPECT_EQ(sheet->rootWindow(), tab.window());
    EXPECT_EQ(sheet->size(), QSize(600, 510));
    EXPECT_TRUE(sheet->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(info->outputHandler && info->finishHandler && info->pauseHandler && info->resumeHandler)
        << "the job is bound when the sheet is shown";
    EXPECT_EQ(info->doneDelegate(), nullptr) << "and the done delegate only on download";
    EXPECT_EQ(tab.clipViewController()->downloaderInfo, info);
    EXPECT_TRUE(tab.clipViewController()->isVisible());

    // One click toggles once, however often the screen has been shown.
    click(tab.clipViewController()->subtitleLabel());
    EXPECT_TRUE(tab.clipViewController()->isSelectSubtitle);

    if (c.escape) {
      QTest::keyClick(sheet, Qt::Key_Escape);
    } else {
      click(tab.clipViewController()->cancelButton());
    }
    // Ending the sheet clears the tab's sheet pointer, hides the controller, removes the work
    // folder and writes no codes. The sheet window is deleted afterwards, and the controller is
    // handed back to the tab for the next sheet.
    EXPECT_FALSE(tab.clipSheet());
    EXPECT_FALSE(tab.clipViewController()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(workFolder(*info)));
    EXPECT_EQ(info->state.load(), c.after);
    EXPECT_TRUE(info->formatCodes.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, Waits::kBound))
        << "each sheet goes once ended";
    EXPECT_EQ(tab.clipViewController()->parentWidget(), &tab) << "the screen is kept for the next sheet";
  }
}

TEST(ClipSheetEndings, WithoutAShownTabTheDownloaderWindowTakesTheSheet) {
  ShellTestSupport::EventStub events;
  DownloaderWindowController::show();
  QPointer<MainWindow> window = DownloaderWindowController::shared()->window();
  auto* home =
      qobject_cast<DownloaderViewController*>(DownloaderWindowController::shared()->contentViewController());
  ASSERT_TRUE(window && home);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  DownloadingViewController* tab = home->downloadingViewController();
  MainTabViewController* tabs = home->tabViewController();

  // The finished tab is shown: the home turns back to the downloading tab for the sheet.
  home->switchTab(1);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return tabs->currentIndex() == 1 && !tabs->isTransitioning(); }, Waits::kBound));
  ASSERT_FALSE(tab->isVisible());
  tab->presentClipSheet(task(kOtherSite, {video("22", 720, 50)}, {}));
  ASSERT_TRUE(tab->clipSheet());
  EXPECT_EQ(tab->clipSheet()->rootWindow(), window.data());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return tabs->currentIndex() == 0 && !tabs->isTransitioning(); }, Waits::kBound));
  // The sheet is ended between steps, so the next presentation starts with no sheet up.
  tab->clipSheetDismissed(false);

  // The window was closed: it comes back, and the sheet with it.
  window->hide();
  // A hidden downloader window is shown again for the sheet, and the sheet becomes the active
  // modal widget over it.
  tab->presentClipSheet(task(kOtherSite, {video("22", 720, 50)}, {}));
  ASSERT_TRUE(tab->clipSheet());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(tab->clipSheet()->rootWindow(), window.data());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return QApplication::activeModalWidget() == tab->clipSheet(); }, Waits::kBound));
  tab->clipSheetDismissed(false);
}
