// The playlist option sheet: what it writes into the tasks and answers on download and cancel, its popups,
// check marks and placeholders, its destination, and how the downloading tab shows and ends it
// (offscreen, hand-made tasks).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QScrollBar>

#include "Components/Window/PlaylistSheetWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadPlaylistDD.h"
#include "Controllers/Downloader/DownloadPlaylistViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Platform/NotificationCenter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace ClipSheetFixture;

namespace {

// A path or name as a sentence quotes it: isolated from the words around it.
QString iso(const QString& text) {
  // U+2068 is FIRST STRONG ISOLATE and U+2069 is POP DIRECTIONAL ISOLATE; the expected sheet texts
  // below wrap quoted titles and paths in this pair.
  return QStringLiteral("\u2068") + text + QStringLiteral("\u2069");
}

constexpr qint64 MB = 1000000;
// The host of this address is what the SelectDownloadItem event reports as eventInfo at the end of
// the first test.
const QString kPage = QStringLiteral("http://127.0.0.1:9/youtube/list.html?list=PL1");

// Looks up a key in the language that is current when called, so expectations follow each language
// switch.
QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// setLanguage alone, as in SetUp, changes lookups only; posting "changeLanguage" is what makes
// listening views relabel themselves.
void changeLanguage(const QString& code) {
  SwitchLanguageUtil::setLanguage(code);
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
}

// A playlist item as the analysis leaves it: a 1080-line and a 720-line video stream and two audio streams.
std::shared_ptr<DownloaderInfo> item(qint64 id = 0) {
  // Best in video mode is v1080 (9 MB) plus a128 (1 MB), so each row counts 10 MB: four rows total
  // 40.00 MB and thirty total 300.00 MB. a64 has size 0, which reads as unknown.
  auto info = task(kPage, {video("v720", 720, 4 * MB), video("v1080", 1080, 9 * MB)},
                   {audio("a128", 128, 1 * MB), audio("a64", 64, 0)});
  // With an id of 0 the task keeps the id task() gave it.
  if (id) info->taskID = id;
  return info;
}

// Counts the sheet's reloads.
class CountingSheet : public DownloadPlaylistViewController {
 public:
  // Counts first and then calls the base, so the rows still reload as they normally would.
  void reloadRows() override {
    ++reloads;
    DownloadPlaylistViewController::reloadRows();
  }
  int reloads = 0;
};

class PlaylistSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before anything sends an event: the event client reads its backend once.
    events = std::make_unique<ShellTestSupport::EventStub>();
    SwitchLanguageUtil::setLanguage("en");
    sheet = std::make_unique<CountingSheet>();
    // Each answer the sheet gives, the download flag and the task ids, is stored in order for the
    // tests to check.
    sheet->dismissAction = [this](bool download, const QList<qint64>& ids) {
      answers.append({download, ids});
    };
  }

  // Tasks and title are set before show. An ASSERT in a helper returns only from the helper, so a
  // window that never appears fails the test without stopping it.
  void present(const QList<std::shared_ptr<DownloaderInfo>>& infos) {
    sheet->downloaderInfos = infos;
    sheet->playlistTitle = "A list";
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), Waits::kBound));
  }

  // Scrolls first so that the row's visual rectangle lies inside the viewport; the click lands at
  // its centre. The 30-row test needs this for row 29.
  void clickRow(int row) {
    QListView* list = sheet->tableView();
    list->scrollTo(list->model()->index(row, 0));
    clickIn(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
  }

  void chooseType(const QString& type) {
    click(sheet->typeButton());
    // Menu entries are chosen by their index in downloadType; an index of -1 for an absent type
    // makes choose fail.
    ASSERT_TRUE(choose(sheet->typeMenu, int(sheet->downloadType.indexOf(type))));
  }
  void chooseContainer(const QString& container) {
    click(sheet->formatButton());
    // The container list depends on the mode: videoFormat in video mode, audioFormat in audio
    // mode.
    const QStringList& list = sheet->isVideo ? sheet->videoFormat : sheet->audioFormat;
    ASSERT_TRUE(choose(sheet->formatMenu, int(list.indexOf(container))));
  }
  void chooseQuality(const QString& quality) {
    click(sheet->qualityButton());
    // qualitiesSet has "Best" first, so its index matches the menu entry for each quality.
    ASSERT_TRUE(choose(sheet->qualityMenu, int(sheet->qualitiesSet.indexOf(quality))));
  }

  // Records pile up across cases and tests in the fixture, so callers compare counts taken before
  // and after.
  QList<QJsonObject> eventsNamed(const QString& name) const {
    QList<QJsonObject> found;
    for (const QJsonObject& record : events->records()) {
      if (record.value("event").toString() == name) found << record;
    }
    return found;
  }

  QString sizeText(int row) const {
    return sheet->dataDD()->model()->index(row, 0).data(DownloadPlaylistDD::SizeTextRole).toString();
  }

  std::unique_ptr<ShellTestSupport::EventStub> events;
  std::unique_ptr<CountingSheet> sheet;
  QList<std::pair<bool, QList<qint64>>> answers;
};

}  // namespace

// Download is offered only once something is checked. Checked items that have no stream in the chosen mode
// are named in one alert and left out; the others are written and reported. When nothing checked can be
// fetched, the sheet stays open as it was, so that another mode can be chosen.
TEST_F(PlaylistSheetTest, DownloadWritesTheCheckedTasksItCanFetchAndNamesTheOthers) {
  // Collects the alerts raised while it lives; the cases compare its count before and after.
  ShellTestSupport::AlertAnswerer alerts;
  struct Case {
    const char* name;
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    bool audio;
    QList<int> checked;  // rows clicked
    bool cancel;         // the cancel button instead of download
    QList<int> written;  // rows written and reported
    QList<int> leftOut;  // rows named in the alert
  };
  const auto noAudio = [] { return task(kPage, {video("v1080", 1080, 9 * MB)}, {}); };
  const auto noVideo = [] { return task(kPage, {}, {audio("a128", 128, 0)}); };
  // In "reported in ascending order" the ids 42, 7 and 19 come back as 7, 19, 42, rows 1, 2, 0.
  // noVideo has only audio, so video mode leaves it out, while audio mode writes it; noAudio is
  // left out in audio mode.
  const Case cases[] = {
      {"only the second of three", {item(), item(), item()}, false, {1}, false, {1}, {}},
      {"reported in ascending order", {item(42), item(7), item(19)}, false, {0, 1, 2}, false, {1, 2, 0}, {}},
      {"nothing checked: nothing to press", {item(), item()}, false, {}, false, {}, {}},
      {"cancel", {item(), item()}, false, {0, 1}, true, {}, {}},
      {"an audio item is no video download", {noVideo(), item()}, false, {0, 1}, false, {1}, {0}},
      {"nothing checked can be fetched", {noAudio(), item(), noAudio()}, true, {0, 2}, false, {}, {0, 2}},
      {"a video item is no audio download",
       {noAudio(), item(), noVideo()},
       true,
       {0, 1, 2},
       false,
       {1, 2},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.clear();
    // Counts before this case, since events and alerts from earlier cases stay recorded.
    const int selections = int(eventsNamed("SelectDownloadItem").size());
    const int clicks = int(eventsNamed("ClickDownload").size());
    const int alertsBefore = int(alerts.alerts().size());
    present(c.tasks);
    EXPECT_FALSE(sheet->downloadButton()->isEnabled()) << "nothing is checked yet";
    if (c.audio) chooseType("Audio");
    for (const int row : c.checked) clickRow(row);
    EXPECT_EQ(sheet->selectedLabel()->text(),
              QString("Selected: %1/%2").arg(c.checked.size()).arg(c.tasks.size()));
    EXPECT_EQ(sheet->downloadButton()->isEnabled(), !c.checked.isEmpty());
    if (c.audio) {
      EXPECT_EQ(sizeText(0), "N/A") << "no audio stream to show";
    }
    // The cast gives both branches of the conditional the same type, QWidget*.
    click(c.cancel ? sheet->cancelButton() : static_cast<QWidget*>(sheet->downloadButton()));

    // A disabled button takes the click but sends no ClickDownload.
    const bool pressed = !c.cancel && !c.checked.isEmpty();
    EXPECT_EQ(eventsNamed("ClickDownload").size(), clicks + (pressed ? 1 : 0));
    if (c.leftOut.isEmpty()) {
      EXPECT_EQ(alerts.alerts().size(), alertsBefore);
    } else {
      ASSERT_EQ(alerts.alerts().size(), alertsBefore + 1);
      const auto& alert = alerts.alerts().last();
      EXPECT_EQ(alert.text, text("playlist_left_out_title"));
      EXPECT_TRUE(alert.informativeText.startsWith(
          text(c.audio ? "playlist_no_audio_label" : "playlist_no_video_label")))
          << alert.informativeText.toStdString();
      for (int row = 0; row < c.tasks.size(); ++row) {
        EXPECT_EQ(alert.informativeText.contains(c.tasks.at(row)->title), c.leftOut.contains(row)) << row;
      }
    }
    QList<qint64> ids;
    for (const int row : c.written) ids << c.tasks.at(row)->taskID;
    // The sheet stays open when the button was disabled, or when download was pressed but every
    // checked row was left out.
    const bool staysOpen = c.checked.isEmpty() || (!c.cancel && c.written.isEmpty());
    if (staysOpen) {
      EXPECT_TRUE(answers.isEmpty()) << "the sheet is not ended";
      for (const auto& t : c.tasks) EXPECT_EQ(t->state.load(), DownloaderTaskState::created);
      sheet->hide();
      continue;
    }
    ASSERT_EQ(answers.size(), 1);
    // Cancel answers false with no ids; a download answers true with the written tasks' ids.
    EXPECT_EQ(answers.first().first, !ids.isEmpty());
    EXPECT_EQ(answers.first().second, ids);
    EXPECT_EQ(eventsNamed("SelectDownloadItem").size(), selections + (ids.isEmpty() ? 0 : 1));
    for (int row = 0; row < c.tasks.size(); ++row) {
      SCOPED_TRACE(row);
      const DownloaderInfo& t = *c.tasks.at(row);
      // Rows not written, whether unchecked or left out, end canceled.
      if (!c.written.contains(row)) {
        EXPECT_EQ(t.state.load(), DownloaderTaskState::canceled);
        continue;
      }
      EXPECT_EQ(t.state.load(), DownloaderTaskState::created);
      if (c.audio) {
        EXPECT_EQ(t.streamCount.load(), 1);
        EXPECT_EQ(t.videoQualityText, "");
        EXPECT_EQ(t.audioQualityText, "128kbps");
        EXPECT_EQ(t.targetExtension, "mp3");
        // A known size is taken; an unknown one leaves the analysis's value.
        EXPECT_EQ(t.expectedSize.load(), t.audioFormats.first().size > 0 ? 1 * MB : -1);
      } else {
        EXPECT_EQ(t.streamCount.load(), 2);
        EXPECT_EQ(t.videoQualityText, "1080p");
        EXPECT_EQ(t.audioQualityText, "128kbps");
        EXPECT_EQ(t.targetExtension, "mp4");
        // 9 MB video plus 1 MB audio.
        EXPECT_EQ(t.expectedSize.load(), 10 * MB);
      }
    }
    sheet->hide();
  }
  // The last event comes from the last case: audio mode, quality Best, container MP3.
  const QJsonObject last = eventsNamed("SelectDownloadItem").last();
  EXPECT_EQ(last.value("eventInfo").toString(), "127.0.0.1");
  EXPECT_EQ(last.value("eventInfo1").toString(), "audio");
  EXPECT_EQ(last.value("eventInfo2").toString(), "Best");
  EXPECT_EQ(last.value("eventInfo3").toString(), "MP3");
}

// A page without separate audio streams (one stream holds picture and sound) is fetched in video mode as
// that one stream.
TEST_F(PlaylistSheetTest, AVideoItemWithoutASeparateAudioStreamIsFetchedAsItsOneStream) {
  // v480 ranks above v240 by height though its size is 0, so it is fetched alone and its unknown
  // size gives -1.
  const auto combined = task(kPage, {video("v240", 240, 3 * MB), video("v480", 480, 0)}, {});
  present({combined, item()});
  clickRow(0);
  EXPECT_EQ(sizeText(0), "N/A") << "the best stream's size is unknown";
  click(sheet->downloadButton());
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(answers.first(), std::make_pair(true, QList<qint64>{combined->taskID}));
  EXPECT_EQ(combined->formatCodes, "v480");
  EXPECT_EQ(combined->streamCount.load(), 1);
  EXPECT_EQ(combined->videoQualityText, "480p");
  EXPECT_EQ(combined->audioQualityText, "");
  EXPECT_EQ(combined->expectedSize.load(), -1);
}

// Both sizes are 0, so the total is N/A before and after the check, yet the task still counts two
// streams.
TEST_F(PlaylistSheetTest, UnknownSizesGiveNoExpectedSize) {
  const auto unknown = task(kPage, {video("v", 240, 0)}, {audio("a", 65, 0)});
  present({unknown});
  EXPECT_EQ(sheet->totalLabel()->text(), "Total Size: N/A");
  clickRow(0);
  EXPECT_EQ(sheet->totalLabel()->text(), "Total Size: N/A");
  click(sheet->downloadButton());
  EXPECT_EQ(unknown->expectedSize.load(), -1);
  EXPECT_EQ(unknown->streamCount.load(), 2);
}

// An item whose page names neither its length nor its stream's height reads as unknown: no "00:00:00" on
// its row, no "0p" for its quality.
TEST_F(PlaylistSheetTest, UnknownLengthsAndHeightsReadAsUnknown) {
  const auto unknown = task(kPage, {video("v", 0, 0)}, {audio("a", 65, 0)});
  unknown->duration = 0;
  const auto known = item();
  present({unknown, known});
  // Reads the duration string the model gives for a row under DurationTextRole.
  const auto duration = [&](int row) {
    return sheet->dataDD()->model()->index(row, 0).data(DownloadPlaylistDD::DurationTextRole).toString();
  };
  EXPECT_EQ(duration(0), "--:--");
  EXPECT_EQ(duration(1), "00:12:34");
  clickRow(0);
  clickRow(1);
  click(sheet->downloadButton());
  EXPECT_EQ(unknown->videoQualityText, "Unknown");
  EXPECT_EQ(known->videoQualityText, "1080p");
}

// Streams whose page names no height or bit rate: the quality menu lists them once, last, as unknown in the
// user's language, never as "0p" or "0kbps"; choosing that entry fetches such a stream.
TEST_F(PlaylistSheetTest, TheQualityMenuCallsAStreamWithoutAFigureUnknown) {
  // In Japanese the word must differ from the English one, which shows the menu entry really is
  // translated.
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ja")}) {
    SwitchLanguageUtil::setLanguage(language);
    const QString unknownWord = text("unknown_title");
    if (language == "ja") {
      EXPECT_NE(unknownWord, "Unknown");
    }
    for (const bool audioMode : {false, true}) {
      SCOPED_TRACE(language.toStdString() + (audioMode ? " audio" : " video"));
      answers.clear();
      // Heights 0 and -1 fall into one unknown entry, listed last; a0 has bit rate 0.
      const auto unknown = task(kPage, {video("v0", 0, 0), video("vneg", -1, 0)}, {audio("a0", 0, 0)});
      const auto known = item();
      present({unknown, known});
      if (audioMode) chooseType("Audio");
      const QStringList expected = audioMode ? QStringList{"Best", "128kbps", "64kbps", unknownWord}
                                             : QStringList{"Best", "1080p", "720p", unknownWord};
      EXPECT_EQ(sheet->qualitiesSet, expected);
      chooseQuality(unknownWord);
      EXPECT_EQ(sheet->qualityButton()->text(), unknownWord);
      // Of the two unknown video streams v0 is taken, and the video codes still add a0, the task's
      // only audio.
      EXPECT_EQ(unknown->formatCodes, audioMode ? "a0" : "v0,a0");
      clickRow(0);
      click(sheet->downloadButton());
      ASSERT_EQ(answers.size(), 1);
      EXPECT_EQ(answers.first(), std::make_pair(true, QList<qint64>{unknown->taskID}));
      sheet->hide();
    }
  }
  // The language is set through a static call and stays set, so English is restored for the tests
  // that follow.
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(PlaylistSheetTest, PopupsChooseModeContainerAndQuality) {
  const auto first = item();
  const auto second = item();
  present({first, second});
  EXPECT_EQ(sheet->typeButton()->text(), "Video");
  EXPECT_EQ(sheet->formatButton()->text(), "MP4");
  EXPECT_EQ(sheet->qualityButton()->text(), "Best");
  EXPECT_EQ(sheet->qualitiesSet, (QStringList{"Best", "1080p", "720p"}));

  // Audio mode resets the container to MP3 and the quality to Best, and at once rewrites the codes
  // to the highest rate, a128.
  chooseType("Audio");
  EXPECT_EQ(sheet->typeButton()->text(), "Audio");
  EXPECT_EQ(sheet->formatButton()->text(), "MP3");
  EXPECT_EQ(sheet->qualityButton()->text(), "Best");
  EXPECT_EQ(sheet->qualitiesSet, (QStringList{"Best", "128kbps", "64kbps"}));
  EXPECT_EQ(first->formatCodes, "a128");

  int reloads = sheet->reloads;
  chooseContainer("M4A");
  EXPECT_EQ(sheet->formatButton()->text(), "M4A");
  EXPECT_EQ(sheet->reloads, reloads) << "a container changes no row";

  chooseQuality("64kbps");
  EXPECT_EQ(sheet->qualityButton()->text(), "64kbps");
  // A quality change reloads the rows once and takes a64 for the task.
  EXPECT_EQ(sheet->reloads, reloads + 1);
  EXPECT_EQ(first->formatCodes, "a64");

  clickRow(0);
  click(sheet->downloadButton());
  // The M4A choice reaches the task's extension; the unchecked second task ends canceled.
  EXPECT_EQ(first->targetExtension, "m4a");
  EXPECT_EQ(first->audioQualityText, "64kbps");
  EXPECT_EQ(second->state.load(), DownloaderTaskState::canceled);
}

TEST_F(PlaylistSheetTest, SelectAllTogglesEveryRowAndTheCountFollows) {
  const QList<std::shared_ptr<DownloaderInfo>> tasks = {item(), item(), item(), item()};
  present(tasks);
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 0/4");
  // The label and the image both toggle every row; four rows of 10 MB give 40.00 MB.
  click(sheet->selectAllLabel());
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 4/4");
  EXPECT_EQ(sheet->totalLabel()->text(), "Total Size: 40.00 MB");
  for (const auto& t : tasks) EXPECT_EQ(t->isSelected.load(), 1);
  click(sheet->selectAllImage());
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 0/4");
  EXPECT_EQ(sheet->totalLabel()->text(), "Total Size: N/A");
  for (const auto& t : tasks) EXPECT_EQ(t->isSelected.load(), 0);

  // A click on a row checks it and selects nothing.
  clickRow(2);
  EXPECT_EQ(tasks.at(2)->isSelected.load(), 1);
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 1/4");
  // The selection model may be null, so it is checked before hasSelection is asked.
  EXPECT_FALSE(sheet->tableView()->selectionModel() && sheet->tableView()->selectionModel()->hasSelection());
}

TEST_F(PlaylistSheetTest, ALongListKeepsItsRowsAndTotalWhileScrolled) {
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  // Codes are written into all 30 tasks at load, including rows never painted.
  for (int i = 0; i < 30; ++i) tasks << item();
  present(tasks);
  click(sheet->selectAllLabel());
  const QString total = sheet->totalLabel()->text();
  EXPECT_EQ(total, "Total Size: 300.00 MB");
  for (const auto& t : tasks) EXPECT_EQ(t->formatCodes, "v1080,a128") << "every row, seen or not";

  QScrollBar* bar = sheet->tableView()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list is longer than its view";
  // A click near the end keeps the list where it is.
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  clickRow(29);
  EXPECT_EQ(bar->value(), bar->maximum());
  clickRow(29);
  bar->setValue(0);
  // Scrolling, repainting and resizing must not add any sizes to the total.
  sheet->repaint();
  sheet->resize(sheet->size());
  QApplication::processEvents();
  EXPECT_EQ(sheet->totalLabel()->text(), total) << "painting adds nothing";
}

TEST_F(PlaylistSheetTest, ALanguageChangeShowsThePlaceholdersUntilTheNextReload) {
  present({item(), item()});
  clickRow(0);
  // After each change the labels show placeholders, "0/0" and "00 BB", not the real count and
  // size; the title stays isolated.
  for (const QString code : {"ja", "en"}) {
    SCOPED_TRACE(code.toStdString());
    changeLanguage(code);
    EXPECT_EQ(sheet->selectedLabel()->text(), text("Selected") + ": 0/0");
    EXPECT_EQ(sheet->totalLabel()->text(), text("Total Size") + ": 00 BB");
    EXPECT_EQ(sheet->qualityLabel()->text(), text("Quality") + ":");
    EXPECT_EQ(sheet->selectAllLabel()->text(), text("Select All"));
    EXPECT_EQ(sheet->titleLabel()->text(), "\u2068A list\u2069");
  }
  EXPECT_EQ(text("Best"), "Best");
  // The next click reloads the rows, and row 0, checked before the changes, still counts: 2/2.
  clickRow(1);
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 2/2");
}

TEST_F(PlaylistSheetTest, ASecondPlaylistStartsAfresh) {
  present({item(), item()});
  click(sheet->selectAllLabel());
  chooseType("Audio");
  chooseQuality("64kbps");
  sheet->hide();

  // A fresh list resets the check marks, mode, container and quality, and its codes are chosen
  // anew under Best.
  const QList<std::shared_ptr<DownloaderInfo>> next = {item(), item(), item()};
  present(next);
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 0/3");
  EXPECT_EQ(sheet->typeButton()->text(), "Video");
  EXPECT_EQ(sheet->formatButton()->text(), "MP4");
  EXPECT_EQ(sheet->qualityButton()->text(), "Best");
  EXPECT_EQ(next.first()->formatCodes, "v1080,a128");
  click(sheet->selectAllLabel());
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 3/3") << "the toggle starts unchecked again";
}

// Titles as written, on one line, each isolated from what surrounds it: a direction override in one reaches
// neither our words nor the next row.
TEST_F(PlaylistSheetTest, TitlesAreShownAsWrittenAndIsolated) {
  const auto odd = item();
  // Markup in a title must stay literal; the second title adds a direction override and a line
  // break.
  odd->title = "<b>Tom</b> &amp; Jerry";
  const auto turned = item();
  turned->title = "\u202Eline1\nline2";
  present({odd, turned});
  sheet->playlistTitle = "<i>List</i> & more\u202E";
  // The title was changed after present, so setupLanguage is called to show the new one.
  sheet->setupLanguage();
  EXPECT_EQ(sheet->titleLabel()->text(), "\u2068<i>List</i> & more\u2069");
  EXPECT_EQ(sheet->titleLabel()->textFormat(), Qt::PlainText);
  const QModelIndex row = sheet->dataDD()->model()->index(0, 0);
  // Direction overrides are dropped and the text wrapped in isolates; the tool tip goes through
  // convertFromPlainText, which escapes the markup.
  EXPECT_EQ(row.data(Qt::DisplayRole).toString(), "\u2068<b>Tom</b> &amp; Jerry\u2069");
  EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
            Qt::convertFromPlainText("\u2068<b>Tom</b> &amp; Jerry\u2069"));
  EXPECT_EQ(sheet->dataDD()->model()->index(1, 0).data(Qt::DisplayRole).toString(),
            "\u2068line1 line2\u2069");
  EXPECT_EQ(row.data(DownloadPlaylistDD::DurationTextRole).toString(), "00:12:34");
}

// A chosen folder takes every task's work folder or none of them: the button always shows the folder the
// downloads really go to, and a folder that cannot be used is explained in an alert and logged.
TEST_F(PlaylistSheetTest, AChosenFolderTakesEveryWorkFolderOrNoneAndSaysWhy) {
  ShellTestSupport::AlertAnswerer alerts;
  // Collects log lines; errorLinesOf filters them by that tag, spelled exactly as the sheet logs
  // it.
  LogCapture log;
  const QList<std::shared_ptr<DownloaderInfo>> tasks = {item(), item()};
  QStringList names;
  // Each task's work folder name, and the folder that holds the first one before any choice.
  for (const auto& t : tasks) names << QFileInfo(workFolder(*t)).fileName();
  const QString firstFolder = QFileInfo(workFolder(*tasks.at(0))).absolutePath();
  present(tasks);

  // An empty folder takes both; choosing it again changes nothing and says nothing.
  const QString empty = TestEnvironment::makeFolder("Playlist & Co");
  for (int again = 0; again < 2; ++again) {
    sheet->destinationChosen(empty);
    // The button shows ".../" and the folder's last name, with "&" doubled because a single one in
    // a button label marks a shortcut key.
    EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Playlist && Co");
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(workFolder(*tasks.at(i)), empty + "/" + names.at(i));
      EXPECT_TRUE(QFileInfo(workFolder(*tasks.at(i))).isDir());
      EXPECT_EQ(tasks.at(i)->targetFileURL, QUrl::fromLocalFile(empty));
    }
  }
  // The work folder was moved, not copied: nothing is left where it was.
  EXPECT_FALSE(QFileInfo::exists(firstFolder + "/" + names.at(0)));
  EXPECT_TRUE(alerts.alerts().isEmpty());
  EXPECT_TRUE(log.errorLinesOf("destinaitonSelectAction(_:)").isEmpty());

  // Taken already holds a folder named like the second task's, inside lies within a work folder,
  // and gone is never made.
  const QString taken = TestEnvironment::makeFolder("Taken");
  QDir(taken).mkdir(names.at(1));
  const QString inside = empty + "/" + names.at(1) + "/inner";
  QDir().mkpath(inside);
  const QString gone = empty + "/gone";
  const struct {
    const char* name;
    QString folder;
    QString reason;
  } refused[] = {
      {"a folder holding a folder named like the second task's", taken,
       text("destination_name_taken_label").arg(iso(taken), iso(names.at(1)))},
      {"a folder inside a work folder", inside, text("destination_inside_work_label").arg(iso(inside))},
      {"a folder nothing can be made in", "/proc", text("destination_not_writable_label").arg(iso("/proc"))},
      {"a folder that is not there", gone, text("destination_no_folder_label").arg(iso(gone))},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const int errors = int(log.errorLinesOf("destinaitonSelectAction(_:)").size());
    const int before = int(alerts.alerts().size());
    sheet->destinationChosen(c.folder);
    // Each refusal raises one alert: the reason, then a line naming the folder that is kept. The
    // log line is waited for because it may come after the alert.
    ASSERT_EQ(alerts.alerts().size(), before + 1);
    EXPECT_EQ(alerts.alerts().last().text, text("destination_unusable_title"));
    EXPECT_EQ(alerts.alerts().last().informativeText,
              c.reason + "\n" + text("destination_kept_label").arg(iso(empty)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.errorLinesOf("destinaitonSelectAction(_:)").size() > errors; }, Waits::kBound));
    EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Playlist && Co");
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(workFolder(*tasks.at(i)), empty + "/" + names.at(i)) << i;
      EXPECT_TRUE(QFileInfo(workFolder(*tasks.at(i))).isDir()) << i;
      EXPECT_EQ(tasks.at(i)->targetFileURL, QUrl::fromLocalFile(empty)) << i;
    }
    // Only the second name clashes, yet the first task was not moved into the refused folder
    // either.
    EXPECT_FALSE(QFileInfo::exists(taken + "/" + names.at(0))) << "nothing is left in the refused folder";
    EXPECT_TRUE(QFileInfo(inside).isDir());
  }
  for (const char* language : {"en", "ja"}) {
    SwitchLanguageUtil::setLanguage(language);
    for (const char* key :
         {"destination_unusable_title", "destination_name_taken_label", "destination_inside_work_label",
          "destination_not_writable_label", "destination_no_folder_label", "destination_kept_label"}) {
      // A key that came back unchanged would have no translation in that language.
      EXPECT_NE(text(key), key) << language;
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

// ---- Shown by the downloading tab

namespace {

// Adds a downloading tab, shown at 960×560; TearDown first dismisses a sheet that is still open,
// then destroys the tab.
class PlaylistSheetOnTheTab : public PlaylistSheetTest {
 protected:
  void SetUp() override {
    PlaylistSheetTest::SetUp();
    tab = std::make_unique<DownloadingViewController>();
    tab->resize(960, 560);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get(), Waits::kBound));
  }
  void TearDown() override {
    if (tab->playlistSheet()) tab->playlistSheetDismissed(false, {});
    tab.reset();
  }

  // Presents through the tab, waits until the sheet is the active modal widget and shown, and
  // returns the controller it holds.
  DownloadPlaylistViewController* open(const QList<std::shared_ptr<DownloaderInfo>>& tasks) {
    tab->presentPlaylistSheet(tasks, "Loopback & list");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == tab->playlistSheet(); },
                                Waits::kBound));
    EXPECT_TRUE(tab->playlistSheet() && QTest::qWaitForWindowExposed(tab->playlistSheet(), Waits::kBound));
    return tab->playlistViewController();
  }

  std::unique_ptr<DownloadingViewController> tab;
};

}  // namespace

TEST_F(PlaylistSheetOnTheTab, OneScreenServesEverySheetAndAClickTogglesOnce) {
  DownloadPlaylistViewController* screen = open({item(), item()});
  ASSERT_TRUE(screen);
  EXPECT_EQ(tab->playlistSheet()->rootWindow(), tab->window());
  EXPECT_EQ(tab->playlistSheet()->windowModality(), Qt::WindowModal);
  // A window-modal sheet on the tab's window, at 600×492.
  EXPECT_EQ(tab->playlistSheet()->size(), QSize(600, 492));
  EXPECT_EQ(screen->titleLabel()->text(), "\u2068Loopback & list\u2069");
  click(screen->cancelButton());
  EXPECT_FALSE(tab->playlistSheet());
  EXPECT_EQ(screen->parentWidget(), tab.get()) << "the screen went back to the tab";

  // The second sheet reuses the same controller. After a language round trip, each select-all
  // click toggles exactly once: 3/3, then 0/3.
  EXPECT_EQ(open({item(), item(), item()}), screen);
  changeLanguage("ja");
  changeLanguage("en");
  click(screen->selectAllLabel());
  EXPECT_EQ(screen->selectedLabel()->text(), "Selected: 3/3");
  click(screen->selectAllImage());
  EXPECT_EQ(screen->selectedLabel()->text(), "Selected: 0/3");
}

TEST_F(PlaylistSheetOnTheTab, EscapeCancelsEveryTaskAndRemovesTheirFolders) {
  const QList<std::shared_ptr<DownloaderInfo>> tasks = {item(), item()};
  DownloadPlaylistViewController* screen = open(tasks);
  clickIn(screen->tableView()->viewport(),
          screen->tableView()->visualRect(screen->tableView()->model()->index(0, 0)).center());
  // Escape cancels every task, including the checked row 0.
  QTest::keyClick(tab->playlistSheet(), Qt::Key_Escape);
  EXPECT_FALSE(tab->playlistSheet());
  for (const auto& t : tasks) {
    EXPECT_EQ(t->state.load(), DownloaderTaskState::canceled);
    // Removing the folders is waited for, as it need not be done when the sheet closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(workFolder(*t)); }, Waits::kBound));
  }
  EXPECT_EQ(tab->analyzeButton()->text(), text("analyze_title"));
}
