// The finished-downloads tab: its list, rows, checks, sort, search, hand-off and deletes, on a real SQLite
// file and real files (offscreen).
#include <gtest/gtest.h>

#include <QAction>
#include <QEnterEvent>
#include <QFile>
#include <QScrollBar>
#include <QTest>

#include "Components/AnimateTipView.h"
#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/FinishedListFixture.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"

using namespace FinishedList;
using ShellTestSupport::AlertAnswerer;

namespace {

// Looks the key up in whichever language was set last, so an expectation built with it follows a
// test's own switch to "ja"; text compared as a plain literal, such as "Date" or "Fail", is not
// translated.
QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

// A text isolated as the rows show outside text.
QString iso(const QString& text) {
  // Wraps the text in U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, the pair the
  // expectations below put around titles and tooltips.
  return QStringLiteral("\u2068") + text + QStringLiteral("\u2069");
}

// Names the fixture so that each TEST_F below can use its helpers: add, open, shown, cell,
// chooseSort, typeSearch, reappear, refuseDelete and rowsInDatabase.
class FinishedListTest : public Fixture {};

// Plays nothing: notes which record each play click reached.
class PlayRecordingScreen : public DownloadedViewController {
 public:
  // Records the id of the record bound to the clicked cell and plays nothing, so a test can see
  // which record a reused row widget reports, and how many times.
  void playButtonAction(DownloadedCellView* sender) override { played << sender->downloadedInfo->id; }
  QList<qint64> played;
};

}  // namespace

// The stored title is HTML-escaped and shows decoded and isolated. "1080p,,MP4" splits on commas,
// and its empty middle part gives no tag. 185 seconds reads 00:03:05, and 12000000 bytes reads
// 12.00 MB, a decimal megabyte.
TEST(DownloadedCell, ShowsTheRecordAsTheListDescribesIt) {
  const QString folder = TestEnvironment::makeFolder("cell");
  const QString media = folder + "/clip.mkv";
  TestEnvironment::writeFile(media, "x");
  DownloadedCellView cell;
  auto record = std::make_shared<DownloadedInfo>(1, std::nullopt, std::nullopt, "&amp; one", "Video", media,
                                                 185, 12000000, "1080p,,MP4");
  // With the second argument true, the play button shows and the missing-file label stays hidden;
  // the last block passes false to see the other state.
  cell.configure(record, true);
  EXPECT_EQ(cell.titleLabel()->text(), iso("& one"));
  EXPECT_EQ(cell.tagTexts(), (QStringList{"1080p", "MP4"}));
  EXPECT_FALSE(cell.playButton()->isHidden());
  EXPECT_TRUE(cell.missingLabel()->isHidden());
  EXPECT_FALSE(cell.coverImage()->image().isNull()) << "no cover shows the application's icon";
  QStringList facts;
  for (QLabel* label : cell.factLabels()) facts << label->text();
  // The facts are the extension taken from the media path, the duration, the size and an empty
  // fourth label.
  EXPECT_EQ(facts, (QStringList{"mkv", "00:03:05", "12.00 MB", ""}));

  // A length nobody knows reads "--:--" whether it was stored as 0 or as -1: one wording for it everywhere.
  for (const qint64 unknown : {0, -1}) {
    record->duration = unknown;
    cell.configure(record, true);
    EXPECT_EQ(cell.factLabels().at(1)->text(), "--:--") << unknown;
  }
  // A size of -1 reads as the localized unknown word. A cover path that cannot be read leaves the
  // image null, while a record with no cover at all gets the application icon.
  record->fileSize = -1;
  record->coverImage = folder + "/no such cover.png";
  record->resolution = "720p";
  cell.configure(record, true);
  EXPECT_EQ(cell.factLabels().at(2)->text(), L("unknown_title"));
  EXPECT_EQ(cell.tagTexts(), QStringList{"720p"}) << "boxes of the record bound before are hidden";
  EXPECT_TRUE(cell.coverImage()->image().isNull()) << "an unreadable cover leaves the view empty";

  // With false, the cell shows the red 14-pixel missing-file label in place of the play button and
  // hides the parent of every fact label.
  cell.configure(record, false);
  EXPECT_TRUE(cell.playButton()->isHidden());
  EXPECT_FALSE(cell.missingLabel()->isHidden());
  EXPECT_EQ(cell.missingLabel()->text(), L("file_missing_label"));
  EXPECT_EQ(cell.missingLabel()->palette().color(QPalette::WindowText), QColor(255, 44, 66));
  EXPECT_EQ(cell.missingLabel()->font().pixelSize(), 14);
  for (QLabel* label : cell.factLabels()) EXPECT_TRUE(label->parentWidget()->isHidden());
}

// A record keeps the qualities as they were written; one without a figure ("0kbps", "Unknown") is shown as
// unknown in the user's language, and the subtitle tag stays as it is.
TEST(DownloadedCell, AnUnknownQualityReadsAsUnknownInTheTags) {
  const QString folder = TestEnvironment::makeFolder("cell-unknown");
  const QString media = folder + "/clip.mp4";
  TestEnvironment::writeFile(media, "x");
  DownloadedCellView cell;
  const struct {
    const char* language;
    const char* resolution;
    QStringList tags;  // "?" for the unknown word
  } cases[] = {
      {"en", "240p,0kbps,", {"240p", "?"}},
      {"ja", "Unknown,0kbps,CC", {"?", "?", "CC"}},
      {"ja", ",0kbps,", {"?"}},
      {"ja", "1080p HD,128kbps,CC", {"1080p HD", "128kbps", "CC"}},
  };
  // Each case sets its language first, so the unknown word is compared in that language. An empty
  // part, like the leading one in ",0kbps,", gives no tag. A quality with a figure, such as
  // 128kbps, stays as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.resolution);
    SwitchLanguageUtil::setLanguage(c.language);
    auto record = std::make_shared<DownloadedInfo>(1, std::nullopt, std::nullopt, "one", "Video", media, 185,
                                                   12000000, c.resolution);
    cell.configure(record, true);
    QStringList expected;
    for (const QString& tag : c.tags) expected << (tag == "?" ? L("unknown_title") : tag);
    EXPECT_EQ(cell.tagTexts(), expected);
  }
  // Puts back the language this test changed, so later tests in the process start from English.
  SwitchLanguageUtil::setLanguage("en");
}

// A title is outside text: on one line, cut by characters, and isolated, so that a direction override it
// carries reaches nothing beyond it; the tooltip holds it whole.
TEST(DownloadedCell, TitlesAreCutFromSixtyOneUnitsAndShownIsolatedOnOneLine) {
  // Sixty units fill the limit and show whole. One letter more (61 units) is cut back to 60, with
  // "..." added outside the isolate.
  const QString sixty(60, 'a');
  // 59 letters and a flag of two regional indicators (four UTF-16 units, one character).
  const QString flag = QString(59, 'b') + QStringLiteral("\U0001F1EF\U0001F1F5") + "tail";
  // U+202E is a right-to-left override. The last two cases show that direction controls are
  // dropped and a newline becomes a space, so the title stays on one line.
  const QString rlo = QStringLiteral("\u202E");
  const struct {
    QString title;
    QString shown;
    QString tooltip;  // inside the isolate
  } cases[] = {
      {sixty, iso(sixty), iso(sixty)},
      {sixty + "z", iso(sixty) + "...", iso(sixty + "z")},
      {flag, iso(QString(59, 'b') + QStringLiteral("\U0001F1EF\U0001F1F5")) + "...", iso(flag)},
      {rlo + "line1\nline2", iso("line1 line2"), iso("line1 line2")},
      {"x\u202Ay\u202Cz\u2067w\u2069", iso("xyzw"), iso("xyzw")},
  };
  DownloadedCellView cell;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    // shownTitle is static, so it is checked directly and again through configure. The expected
    // tooltip goes through Qt::convertFromPlainText because the label holds rich text.
    EXPECT_EQ(DownloadedCellView::shownTitle(c.title), c.shown);
    cell.configure(std::make_shared<DownloadedInfo>(1, "", "", c.title, "Video", "/no/such.mp4", 1, 1, ""),
                   false);
    EXPECT_EQ(cell.titleLabel()->text(), c.shown);
    EXPECT_EQ(cell.titleLabel()->toolTip(), Qt::convertFromPlainText(c.tooltip));
  }
}

TEST(DownloadedCell, AFiveEntrySettingShowsTwoEntriesWithoutText) {
  // Gives the cell configured below this five-entry info array; the format key appears twice in
  // it.
  ShellTestSupport::ShellResources resources(
      {{"videoconvert_sourceandtarget_info_array",
        QStringList{"info_format", "info_duration", "info_size", "info_resolution", "info_format"}}});
  const QString media = TestEnvironment::makeFolder("five") + "/clip.webm";
  TestEnvironment::writeFile(media, "x");
  DownloadedCellView cell;
  cell.configure(std::make_shared<DownloadedInfo>(1, "", "", "t", "Video", media, 185, 12000000, ""), true);
  QStringList facts;
  for (QLabel* label : cell.factLabels()) facts << label->text();
  // The fourth and fifth labels are empty. Only the fourth icon is hidden, and it keeps its space
  // so the icons after it do not shift.
  EXPECT_EQ(facts, (QStringList{"webm", "00:03:05", "12.00 MB", "", ""}));
  ASSERT_EQ(cell.factIcons().size(), 5);
  EXPECT_TRUE(cell.factIcons().at(3)->isHidden());
  EXPECT_TRUE(cell.factIcons().at(3)->sizePolicy().retainSizeWhenHidden()) << "it keeps its place";
  EXPECT_FALSE(cell.factIcons().at(4)->isHidden());
}

TEST_F(FinishedListTest, SortChoicesReverseOnTheSameKeyAndTheButtonReadsDateAgainAfterReappearing) {
  // The second argument is the size. The records go in as ten, thirty and twenty, and the default
  // order shows the last one added first.
  const Made ten = add("b ten", 10);
  const Made thirty = add("c thirty", 30);
  const Made twenty = add("a twenty", 20);
  open();
  EXPECT_EQ(shown(), (QList<qint64>{twenty.id, thirty.id, ten.id})) << "newest first";
  // A new key sorts descending (30, 20, 10). Choosing the same key again flips it to ascending
  // (10, 20, 30). Switching to Name starts descending again: c, b, a.
  chooseSort("Size");
  EXPECT_EQ(shown(), (QList<qint64>{thirty.id, twenty.id, ten.id}));
  EXPECT_EQ(screen->sortByButton()->text(), L("Size"));
  chooseSort("Size");
  EXPECT_EQ(shown(), (QList<qint64>{ten.id, twenty.id, thirty.id}));
  chooseSort("Name");
  EXPECT_EQ(shown(), (QList<qint64>{thirty.id, ten.id, twenty.id}));

  SwitchLanguageUtil::setLanguage("ja");
  chooseSort("Duration");
  EXPECT_EQ(screen->sortByButton()->text(), L("Duration"));
  EXPECT_NE(L("Duration"), "Duration");
  chooseSort("Name");
  // After reappearing, the button reads the untranslated "Date" even in Japanese, but the rows
  // keep the Name order chosen before.
  reappear();
  EXPECT_EQ(screen->sortByButton()->text(), "Date");
  EXPECT_EQ(shown(), (QList<qint64>{thirty.id, ten.id, twenty.id})) << "the order chosen stays";
}

TEST_F(FinishedListTest, CountsAndTheBottomButtonsFollowTheChecks) {
  open();
  // The count uses the plural key even for zero. Select All on an empty list checks nothing.
  EXPECT_EQ(screen->itemsCountLabel()->text(), "0 " + L("items_title"));
  EXPECT_TRUE(screen->multiDeleteButton()->isHidden());
  EXPECT_TRUE(screen->addToConvertButton()->isHidden());
  screen->selectAllAction();
  EXPECT_TRUE(screen->multiSelectSet.isEmpty());

  // Records added after opening show only once reappear reloads the list.
  add("one");
  add("two");
  reappear();
  EXPECT_EQ(screen->itemsCountLabel()->text(), "2 " + L("items_title"));
  // A click on the title label checks the row. The delete button then counts with the singular key
  // for one row and the plural key for two.
  QTest::mouseClick(cell(0)->titleLabel(), Qt::LeftButton);
  EXPECT_EQ(screen->multiDeleteButton()->text(), L("delete_title") + " 1 " + L("item_title"));
  EXPECT_FALSE(screen->addToConvertButton()->isHidden());
  EXPECT_TRUE(cell(0)->checkState());
  QTest::mouseClick(cell(1)->titleLabel(), Qt::LeftButton);
  EXPECT_EQ(screen->multiDeleteButton()->text(), L("delete_title") + " 2 " + L("items_title"));
  EXPECT_TRUE(screen->isSelectAll);
  // A click on the cell itself toggles the row too, so the second row goes back to unchecked and
  // one record stays in the set.
  QTest::mouseClick(cell(1), Qt::LeftButton);
  EXPECT_FALSE(cell(1)->checkState());
  EXPECT_EQ(screen->multiSelectSet.size(), 1);
}

TEST_F(FinishedListTest, SelectAllReachesRowsOutOfViewAndASearchUnchecksWhatItHides) {
  QList<qint64> ids;
  // Odd indexes become "song" records, so 20 of the 40 match the search below.
  for (int i = 0; i < 40; ++i)
    ids << add(i % 2 ? "song " + QString::number(i) : "talk " + QString::number(i)).id;
  open(QSize(900, 400));
  // The view is 400 high, so only a few rows have cells. Select All must therefore work on the
  // records, not on the bound cells.
  ASSERT_LT(screen->finishDetailDD()->rowCell.size(), 10) << "only the rows in view have cells";
  screen->selectAllAction();
  EXPECT_EQ(screen->multiSelectSet.size(), 40);
  EXPECT_TRUE(screen->isSelectAll);
  screen->selectAllAction();
  EXPECT_TRUE(screen->multiSelectSet.isEmpty());
  EXPECT_FALSE(screen->isSelectAll) << "so that the next click checks every row again";
  screen->selectAllAction();
  EXPECT_EQ(screen->multiSelectSet.size(), 40);
  // Scrolling to the bottom binds cells to rows never shown before, and each of them must come up
  // checked.
  screen->tableView()->verticalScrollBar()->setValue(screen->tableView()->verticalScrollBar()->maximum());
  for (const auto& c : screen->finishDetailDD()->rowCell)
    EXPECT_TRUE(c->checkState()) << "bound later, checked";
  // The search ignores case. The 20 "talk" records it hides leave the checked set, and clearing
  // the search does not bring their checks back.
  typeSearch("SONG");
  EXPECT_EQ(shown().size(), 20);
  EXPECT_EQ(screen->multiSelectSet.size(), 20) << "records searched away are unchecked";
  typeSearch("");
  EXPECT_EQ(shown().size(), 40);
  EXPECT_EQ(screen->multiSelectSet.size(), 20);
  EXPECT_FALSE(screen->isSelectAll);
}

// Select All shows ticked only while every shown row is checked: after the checked rows of a search are
// deleted with their files and the search is cleared, none of the rows left is checked, and the next click
// checks them all.
TEST_F(FinishedListTest, SelectAllIsTickedOnlyWhileEveryShownRowIsChecked) {
  QList<Made> picked;
  for (int i = 0; i < 12; ++i) {
    // Indexes 0, 4 and 8 get the "pick" title, so the search below shows three rows.
    const Made made = add(i % 4 ? "talk " + QString::number(i) : "pick " + QString::number(i));
    if (i % 4 == 0) picked << made;
  }
  open(QSize(900, 400));
  // Compares the drawn 16-pixel icon with the CheckOn image, so the check covers what the button
  // shows, not only isSelectAll.
  const auto ticked = [&] {
    return screen->selectAllButton()->icon().pixmap(16).toImage() ==
           NamedImage::named(QStringLiteral("CheckOn")).pixmap(16).toImage();
  };
  typeSearch("pick");
  ASSERT_EQ(shown().size(), 3);
  screen->selectAllAction();
  EXPECT_TRUE(screen->isSelectAll);
  EXPECT_TRUE(ticked());

  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  // Answers the delete question with the button titled by this key, which here deletes the files
  // as well as the records.
  AlertAnswerer answerer(L("remove_file_title"));
  QTest::mouseClick(screen->multiDeleteButton(), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(kWait));
  for (const Made& made : picked) EXPECT_FALSE(QFileInfo::exists(made.media));
  EXPECT_FALSE(screen->isSelectAll) << "nothing shown is checked";
  EXPECT_FALSE(ticked());

  typeSearch("");
  ASSERT_EQ(shown().size(), 9);
  EXPECT_TRUE(screen->multiSelectSet.isEmpty());
  EXPECT_FALSE(screen->isSelectAll);
  EXPECT_FALSE(ticked());
  screen->selectAllAction();
  EXPECT_EQ(screen->multiSelectSet.size(), 9) << "the click checks every row";
  EXPECT_TRUE(ticked());

  // A row unchecked by hand unticks it; checked again, every row is checked and it is ticked again.
  screen->selectRow(0);
  EXPECT_FALSE(screen->isSelectAll);
  EXPECT_FALSE(ticked());
  screen->selectRow(0);
  EXPECT_TRUE(screen->isSelectAll);
  EXPECT_TRUE(ticked());
}

TEST_F(FinishedListTest, TheContextMenuDisablesFileItemsForAMissingFile) {
  add("kept");
  // Added last, "gone" shows on row 0, and its media is removed after the list opened.
  const Made gone = add("gone");
  open();
  QFile::remove(gone.media);
  screen->tableView()->setClickedRow(0);
  // Each update sets the enabled state for the clicked row on the same three actions, so the list
  // read once can be checked again after the second update.
  screen->menuNeedsUpdate();
  const QList<QAction*> actions = screen->tableMenu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_TRUE(actions.at(0)->isEnabled());
  EXPECT_FALSE(actions.at(1)->isEnabled());
  EXPECT_FALSE(actions.at(2)->isEnabled());
  EXPECT_EQ(actions.at(2)->text(), "Show in Folder");
  screen->tableView()->setClickedRow(1);
  screen->menuNeedsUpdate();
  EXPECT_TRUE(actions.at(1)->isEnabled());
  EXPECT_TRUE(actions.at(2)->isEnabled());
}

TEST_F(FinishedListTest, AddToConvertHandsOverExistingCheckedFilesAndShowsTheTip) {
  const Made a = add("a");
  const Made b = add("b");
  const Made c = add("c");
  // Opens the list inside the downloader screen, whose animated tip is expected to start on a
  // hand-off.
  DownloaderViewController* home = openInDownloader();
  ASSERT_TRUE(home);
  QTimer* tip = home->animatedTipView()->wobbleTimer();
  EXPECT_FALSE(tip->isActive());
  screen->selectAllAction();
  // The media of b is removed after all three rows are checked. Only a and c, whose files still
  // exist, are handed over.
  QFile::remove(b.media);
  QTest::mouseClick(screen->addToConvertButton(), Qt::LeftButton);
  EXPECT_EQ(AddToConvertServiceConfigure::shared().toHandleURLs,
            (QSet<QUrl>{QUrl::fromLocalFile(a.media), QUrl::fromLocalFile(c.media)}));
  EXPECT_TRUE(tip->isActive());
  EXPECT_EQ(screen->multiSelectSet.size(), 3) << "the checks stay";

  tip->stop();
  // A clicked row of -1 means no record. The menu action still starts the tip and adds nothing, so
  // two URLs remain.
  screen->tableView()->setClickedRow(-1);
  screen->menuAddToConvertListAction();
  EXPECT_TRUE(tip->isActive()) << "the menu item without a record still shows the tip";
  EXPECT_EQ(AddToConvertServiceConfigure::shared().toHandleURLs.size(), 2);
}

TEST_F(FinishedListTest, RevealingAMissingFileSaysSo) {
  // The last argument false adds the record without a media file.
  const Made gone = add("gone", 1000, "Video", false);
  open();
  LogCapture log;
  AlertAnswerer answerer;
  cell(0)->openButton()->click();
  screen->tableView()->setClickedRow(0);
  screen->menuRevealInFinderAction();
  // Waits because the alerts may arrive after the calls return. Both the open button and the
  // reveal menu item must raise one alert each.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.alerts().size() == 2; }, kWait));
  for (const auto& alert : answerer.alerts()) {
    EXPECT_EQ(alert.text, L("notice_label"));
    EXPECT_EQ(alert.informativeText, L("file_open_fail_label"));
  }
  EXPECT_EQ(log.errorLines().filter("Fail to open " + gone.media).size(), 2) << "the menu logs too";
}

TEST_F(FinishedListTest, APooledRowBoundFiftyTimesReportsOnceToTheRecordBoundLast) {
  QList<qint64> ids;
  for (int i = 0; i < 50; ++i) ids << add("row " + QString::number(i)).id;
  auto* played = open<PlayRecordingScreen>(QSize(900, 300));
  RowPoolListView* list = played->tableView();
  // A list exactly one row high: every step binds the one widget to the next record.
  played->resize(900, 300 - (list->viewport()->height() - DownloadedDetailDD::heightOfRow));
  QApplication::processEvents();
  ASSERT_EQ(list->viewport()->height(), DownloadedDetailDD::heightOfRow);
  QScrollBar* bar = list->verticalScrollBar();
  // One row at a time through the whole list and back to the top.
  for (int value = 0; value <= bar->maximum(); value += DownloadedDetailDD::heightOfRow) bar->setValue(value);
  bar->setValue(0);
  // Stepping one row at a time through 50 records needs at most three pooled widgets. Fifty
  // reloads must reuse them and create none.
  const int made = list->pooledWidgetCount();
  EXPECT_LE(made, 3);
  for (int round = 0; round < 50; ++round) played->reloadList();
  EXPECT_EQ(list->pooledWidgetCount(), made);

  DownloadedCellView* row = cell(0);
  ASSERT_TRUE(row);
  // Back at the top, row 0 holds the newest record, the last one added.
  EXPECT_EQ(row->downloadedInfo->id, ids.last());
  // After so many rebinds, the delete button still has one tracking area.
  EXPECT_EQ(row->deleteButton()->trackingAreas().size(), 1);
  int hovers = 0;
  // Wraps the current hover callback so that it counts entries and still calls the original. A
  // single enter event must therefore count once.
  row->deleteButton()->modifyHoverAction([&hovers](std::function<void(bool)>& action) {
    action = [&hovers, inner = action](bool inside) {
      if (inside) ++hovers;
      inner(inside);
    };
  });
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(row->deleteButton(), &enter);
  EXPECT_EQ(hovers, 1);
  row->playButton()->click();
  // The play click reaches the override once, with the record bound last.
  EXPECT_EQ(played->played, QList<qint64>{ids.last()});
}

// ---- Deleting
// --------------------------------------------------------------------------------------------------

TEST_F(FinishedListTest, DeletesDoWhatTheAnswerSays) {
  // Each case sets which button answers the question, whether the second record's media is already
  // gone, and whether the database refuses the second record's delete. It then lists what must
  // remain afterwards.
  struct Case {
    const char* name;
    bool multiple;
    const char* button;  // the key of the button pressed
    bool mediaGoneBefore;
    bool refuseSecond;  // the database refuses the second record's delete
    // Expected, for the records asked about:
    bool mediaKept;
    bool picturesKept;
    int rowsLeft;       // of those records in the database
    int listedAfter;    // records the screen lists, of three
    const char* alert;  // the informative text or title of an alert after the question, or none
  };
  const Case cases[] = {
      {"cancel one", false, "cancel_title", false, false, true, true, 1, 3, nullptr},
      {"cancel several", true, "cancel_title", false, false, true, true, 3, 3, nullptr},
      {"records only", false, "only_remove_title", false, false, true, true, 0, 2, nullptr},
      {"files too, media already gone", false, "remove_file_title", true, false, false, false, 0, 2, nullptr},
      {"files too", false, "remove_file_title", false, false, false, false, 0, 2, nullptr},
      {"three checked", true, "only_remove_title", false, false, true, true, 0, 0, nullptr},
      {"three checked, the second refused", true, "only_remove_title", false, true, true, true, 1, 3,
       "warn_label"},
      {"one refused", false, "only_remove_title", false, true, true, true, 1, 3, "Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs TearDown and SetUp by hand, so that each case starts from the state the fixture builds.
    TearDown();
    SetUp();
    const QList<Made> made = {add("first"), add("second"), add("third")};
    if (c.mediaGoneBefore) QFile::remove(made.at(1).media);
    // One record (the second) or all three.
    const QList<Made> asked = c.multiple ? made : QList<Made>{made.at(1)};
    if (c.refuseSecond) refuseDelete(made.at(1).id);
    open();
    QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
    AlertAnswerer answerer(L(c.button));
    if (c.multiple) {
      screen->selectAllAction();
      QTest::mouseClick(screen->multiDeleteButton(), Qt::LeftButton);
    } else {
      // Finds the second record's row by id rather than assuming its position.
      const int row = screen->finishDetailDD()->rowOfID(made.at(1).id);
      cell(row)->deleteButton()->click();
    }
    const bool cancelled = QString(c.button) == "cancel_title";
    // A cancel starts no slide and sends no finished signal, so nothing is waited for, and row 0
    // stays at x 0.
    if (cancelled) {
      EXPECT_FALSE(screen->isRemoving(asked.first().id)) << "no animation";
      EXPECT_EQ(screen->tableView()->rowWidget(0)->x(), 0);
    } else {
      ASSERT_TRUE(finished.wait(kWait));
    }
    ASSERT_GE(answerer.alerts().size(), 1);
    // The question uses the plural key when several records are asked about and the singular key
    // for one.
    EXPECT_EQ(answerer.alerts().first().informativeText,
              L(c.multiple ? "remove_items_title" : "remove_item_title"));
    if (c.alert) {
      ASSERT_EQ(answerer.alerts().size(), 2);
      const auto& alert = answerer.alerts().at(1);
      // A refused multiple delete raises a second alert titled with the warn_label text. A single
      // refused delete puts an untranslated "Fail" in the informative text.
      EXPECT_EQ(QString(c.alert) == "Fail" ? alert.informativeText : alert.text,
                QString(c.alert) == "Fail" ? QString("Fail") : L(c.alert));
    } else {
      EXPECT_EQ(answerer.alerts().size(), 1);
    }
    int left = 0;
    for (const Made& m : asked) {
      left += rowsInDatabase(m.id);
      // The meta rows tied to a record by relatedID must go or stay together with the record
      // itself.
      EXPECT_EQ(rowsInDatabase(m.id, "DownloadedMetaInfo", "relatedID"), rowsInDatabase(m.id))
          << "meta rows too";
      // When the media was gone before the delete, its absence says nothing about the answer, so
      // only the pictures are checked.
      if (!c.mediaGoneBefore) {
        EXPECT_EQ(QFileInfo::exists(m.media), c.mediaKept);
      }
      EXPECT_EQ(QFileInfo::exists(m.cover), c.picturesKept);
      EXPECT_EQ(QFileInfo::exists(m.icon), c.picturesKept);
    }
    EXPECT_EQ(left, c.rowsLeft);
    EXPECT_EQ(shown().size(), c.listedAfter);
    // After a multiple delete, the checks, the delete button and both counters are reset. No bound
    // row may stay checked.
    if (c.multiple && !cancelled) {
      EXPECT_TRUE(screen->multiSelectSet.isEmpty());
      EXPECT_TRUE(screen->multiDeleteButton()->isHidden());
      EXPECT_EQ(screen->currentCount, 0);
      EXPECT_EQ(screen->successCount, 0);
      for (const auto& row : screen->finishDetailDD()->rowCell) EXPECT_FALSE(row->checkState());
    }
    if (c.alert) {
      // Every row is back in place, fully opaque.
      for (int row : screen->tableView()->boundRows()) {
        QWidget* widget = screen->tableView()->rowWidget(row);
        EXPECT_EQ(widget->x(), 0);
        EXPECT_FALSE(widget->graphicsEffect());
        EXPECT_TRUE(cell(row)->isVisibleTo(widget));
      }
    }
  }
}

TEST_F(FinishedListTest, TheFailAlertReadsFailInJapaneseToo) {
  const Made kept = add("kept");
  refuseDelete(kept.id);
  SwitchLanguageUtil::setLanguage("ja");
  open();
  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  AlertAnswerer answerer(L("only_remove_title"));
  cell(0)->deleteButton()->click();
  ASSERT_TRUE(finished.wait(kWait));
  ASSERT_EQ(answerer.alerts().size(), 2);
  // The failure alert has an empty title and an untranslated "Fail", with a single OK button in
  // the current language.
  EXPECT_EQ(answerer.alerts().at(1).text, "");
  EXPECT_EQ(answerer.alerts().at(1).informativeText, "Fail");
  EXPECT_EQ(answerer.alerts().at(1).buttons, QStringList{L("ok_title")});
  EXPECT_EQ(shown(), QList<qint64>{kept.id});
}

TEST_F(FinishedListTest, TheCheckedRecordIsDeletedAfterASearchOrSortMovedAnotherIntoItsRow) {
  for (const bool bySearch : {true, false}) {
    SCOPED_TRACE(bySearch ? "search" : "sort");
    TearDown();
    SetUp();
    const Made a = add("apple pie", 10);
    const Made b = add("banana", 20);
    open();
    ASSERT_EQ(shown(), (QList<qint64>{b.id, a.id}));
    // Checks "apple pie", which sits on row 1 below the larger "banana".
    screen->selectRow(1);  // a
    if (bySearch) {
      // The search moves apple to row 0 and hides banana. The size sort instead puts banana on row
      // 1, the row that was checked.
      typeSearch("apple");
    } else {
      chooseSort("Size");
      chooseSort("Size");  // ascending: a on row 0, b on row 1
    }
    ASSERT_EQ(screen->finishDetailDD()->rowOfID(b.id) == 1, !bySearch);
    QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
    AlertAnswerer answerer(L("remove_file_title"));
    // Whatever now occupies the checked row, only apple's record and media go; banana keeps its
    // row, media and cover.
    screen->multiDeleteAction();
    ASSERT_TRUE(finished.wait(kWait));
    EXPECT_EQ(rowsInDatabase(a.id), 0);
    EXPECT_FALSE(QFileInfo::exists(a.media));
    EXPECT_EQ(rowsInDatabase(b.id), 1);
    EXPECT_TRUE(QFileInfo::exists(b.media));
    EXPECT_TRUE(QFileInfo::exists(b.cover));
  }
}

TEST_F(FinishedListTest, ThirtyCheckedRowsInAViewOfFiveAllGo) {
  for (int i = 0; i < 30; ++i) add("row " + QString::number(i));
  open(QSize(900, 620));
  // The view is 620 high, so at most six rows are bound while all 30 records are checked.
  EXPECT_LE(screen->tableView()->boundRows().size(), 6);
  screen->selectAllAction();
  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  AlertAnswerer answerer(L("only_remove_title"));
  screen->multiDeleteAction();
  ASSERT_TRUE(finished.wait(kWait));
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_TRUE(table->searchKeyForDownloadedInfo("select * from DownloadedInfo").isEmpty());
  // Only the question is shown; no failure alert follows.
  EXPECT_EQ(answerer.alerts().size(), 1);
}

TEST_F(FinishedListTest, ALoadDuringTheSlideDoesNotChangeWhichRecordIsDeleted) {
  const Made a = add("a");
  const Made b = add("b");
  const Made c = add("c");
  open();
  ASSERT_EQ(shown(), (QList<qint64>{c.id, b.id, a.id}));
  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  AlertAnswerer answerer(L("only_remove_title"));
  cell(0)->deleteButton()->click();  // c
  // Row 0 held c, and its slide-out is now running.
  ASSERT_TRUE(screen->isRemoving(c.id));
  // A load arrives mid-slide with the rows in another order.
  QList<int> backwards;
  // The indexes 2, 1, 0 are taken before the sorts and then applied to the list as it stands after
  // them, giving a load in another order.
  for (int index = screen->downloadedInfo->size() - 1; index >= 0; --index) backwards << index;
  chooseSort("Name");
  chooseSort("Name");
  screen->didLoadDownloadedInfos(
      std::make_shared<DownloadedRecords>(screen->downloadedInfo->reordered(backwards)));
  // After that load, a is on row 0, so this second click must delete a while c is still being
  // deleted.
  ASSERT_EQ(screen->finishDetailDD()->rowOfID(a.id), 0);
  cell(0)->deleteButton()->click();
  EXPECT_EQ(answerer.alerts().size(), 2) << "another row can be deleted meanwhile";
  ASSERT_TRUE(finished.wait(kWait));
  // The two deletes may finish in either order; a second wait collects the second signal if the
  // first wait caught only one.
  if (finished.size() < 2) {
    ASSERT_TRUE(finished.wait(kWait));
  }
  EXPECT_EQ(rowsInDatabase(c.id), 0);
  EXPECT_EQ(rowsInDatabase(a.id), 0);
  EXPECT_EQ(rowsInDatabase(b.id), 1);
  EXPECT_EQ(shown(), QList<qint64>{b.id});
}

TEST_F(FinishedListTest, ARowSlidingOutIgnoresAnotherDeleteClick) {
  const Made a = add("a");
  open();
  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  AlertAnswerer answerer(L("only_remove_title"));
  screen->deleteRow(0);
  // Repeated clicks and the menu item on a row already sliding out add no question and no second
  // delete. The extra 100 ms wait lets any late signal show up.
  screen->deleteRow(0);
  screen->tableView()->setClickedRow(0);
  screen->menuRemoveAction();
  ASSERT_TRUE(finished.wait(kWait));
  QTest::qWait(100);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(answerer.alerts().size(), 1);
  EXPECT_EQ(rowsInDatabase(a.id), 0);
}

// Every showing and every load replaces the list's records: the old ones go in full, whatever held them
// (the data source, a search, a delete that ran meanwhile).
TEST_F(FinishedListTest, ReloadedManyTimesTheListHoldsOneCopyOfItsRecords) {
  for (int i = 0; i < 5; ++i) add("record " + QString::number(i));
  // Records held before the screen opens form the baseline; each later count is compared against
  // it.
  const qint64 elsewhere = DownloadedRecords::recordsHeld();
  open();
  EXPECT_EQ(DownloadedRecords::recordsHeld() - elsewhere, 5);
  typeSearch("record");
  chooseSort("Name");
  // Ten reappearances and loads, after a search and a sort, must leave exactly five records held,
  // not copies of them.
  for (int i = 0; i < 10; ++i) {
    reappear();
    QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
    screen->loadDownloadedInfos();
    ASSERT_TRUE(loaded.wait(kWait));
  }
  EXPECT_EQ(DownloadedRecords::recordsHeld() - elsewhere, 5);
  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  AlertAnswerer answerer(L("only_remove_title"));
  screen->deleteRow(0);
  ASSERT_TRUE(finished.wait(kWait));
  reappear();
  EXPECT_EQ(DownloadedRecords::recordsHeld() - elsewhere, 4);
  EXPECT_EQ(shown().size(), 4);
  // Destroying the screen releases every record it held, bringing the count back to the baseline.
  delete screen.data();
  EXPECT_EQ(DownloadedRecords::recordsHeld(), elsewhere);
}
