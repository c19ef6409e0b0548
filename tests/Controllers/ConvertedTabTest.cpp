// The converted-files tab (offscreen) on a real database and real files: counts and checks, the rows, and
// deleting one row or the checked rows with every answer of the question, including failing deletes.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDesktopServices>
#include <QFile>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>

#include "Components/AspectFillImageView.h"
#include "Components/KTButton.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "ConverterScreenFixture.h"
#include "OrnUITools/HoverButton.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/StandInOpener.h"
#include "support/TestEnvironment.h"

using ShellTestSupport::AlertAnswerer;

namespace {

using ConverterScreen::kWait;
using ConverterScreen::lineTexts;
using ConverterScreen::switchLanguage;

// Looks up a key in the current language's strings, so the expectations below hold whichever
// language is active when they run.
QString tr(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// Opens a separate read-write connection to the same database file the table uses. The tests use
// it to clear rows and add triggers without going through the table. Each call opens a new
// connection, which closes when the returned pointer goes.
std::unique_ptr<SQLite::Database> rawDatabase() {
  return std::make_unique<SQLite::Database>(DataFolder::filePath("db.sqlite3").toStdString(),
                                            SQLite::OPEN_READWRITE);
}

// Counts its list redraws.
class CountingTab : public ConvertedViewController {
 public:
  // Counts calls to reloadList. The tests use it to prove that a cancelled delete redraws nothing
  // and that a batch delete redraws exactly once.
  int reloads = 0;
  void reloadList() override {
    ++reloads;
    ConvertedViewController::reloadList();
  }
};

// Each test gets its own file folder, a shared table with no records, and a log of deleted ids.
// The tab is made on the first showTab and reused by later calls in the same test.
class ConvertedTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each test a folder of its own, so files left by one test never meet the
    // names used by another.
    static int counter = 0;
    folder = TestEnvironment::makeFolder(QStringLiteral("converted-%1").arg(++counter));
    table = ConvertedInfoTable::shared(QUrl::fromLocalFile(DataFolder::path()), DataFolder::path());
    // The shared table opens the database at its first operation: this one makes the file and the table.
    table->updateTableDate();
    // Checked only after updateTableDate, because the table opens its database at its first
    // operation.
    ASSERT_TRUE(table && table->isUsable());
    auto raw = rawDatabase();
    // Empties the records left by earlier tests. It also drops stop_delete in case a test that
    // made it failed before TearDown could drop it.
    raw->exec("DELETE FROM ConvertedInfo");
    raw->exec("DROP TRIGGER IF EXISTS stop_delete");
    raw->exec("DROP TRIGGER IF EXISTS log_delete");
    raw->exec("CREATE TABLE IF NOT EXISTS deleted_log (id INTEGER)");
    raw->exec("DELETE FROM deleted_log");
    // Every deleted record's id lands in deleted_log in the order of deletion. deletedIds reads it
    // back by rowid to check which records went and in what order.
    raw->exec(
        "CREATE TRIGGER log_delete AFTER DELETE ON ConvertedInfo BEGIN "
        "INSERT INTO deleted_log VALUES (old.id); END");
  }
  // Waits until the tab is neither deleting nor loading before destroying it, so the tab goes only
  // once it is idle. Then stop_delete is dropped so the next test's deletes succeed.
  void TearDown() override {
    if (tab) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->isDeleting() && !tab->isLoading(); }, kWait));
    }
    tab.reset();
    rawDatabase()->exec("DROP TRIGGER IF EXISTS stop_delete");
  }

  // A converted file on disk with its record; thumbnail names a BMP made beside it (shared when two records
  // name the same one). Returns the file's path.
  QString add(const QString& title, const QString& fileName, qint64 width = 1280, qint64 height = 720,
              const QString& thumbnailName = {}, qint64 duration = 75) {
    const QString path = folder + "/" + fileName;
    EXPECT_TRUE(TestEnvironment::writeFile(path, QByteArray(2048, 'v')));
    std::optional<QUrl> thumbnail;
    if (!thumbnailName.isEmpty()) {
      const QString picture = folder + "/" + thumbnailName;
      // A picture that already exists is reused rather than redrawn. That is how two records come
      // to share one thumbnail file.
      if (!QFileInfo::exists(picture)) {
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(picture, "BMP"));
      }
      thumbnail = QUrl::fromLocalFile(picture);
    }
    bool stored = false;
    // A width above 0 stores a "Video" record and 0 stores an "Audio" one. The check after the
    // call expects insert to have called back before it returned.
    table->insert(ConvertedInfo(0, title, width > 0 ? "Video" : "Audio", QUrl::fromLocalFile(path), duration,
                                2048, width, height, thumbnail),
                  [&](bool ok, const QString&) { stored = ok; });
    EXPECT_TRUE(stored);
    return path;
  }

  // Shows the tab afresh, as switching to it does, and waits for its rows.
  void showTab() {
    if (!tab) {
      tab = std::make_unique<CountingTab>();
      tab->resize(900, 600);
    }
    // Hiding and then showing again reloads the rows the way switching to the tab does, even when
    // the tab is already on screen.
    tab->hide();
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading(); }, kWait));
  }

  // value() gives null for a row that has no cell, so asking for a row past the list yields null
  // rather than failing here.
  ConvertedCellView* cell(int row) const { return tab->tableDD()->rowCell.value(row); }
  QStringList titles() const {
    QStringList out;
    // Records marked removed stay in the list while their rows are on their way out. Skipping them
    // gives the titles a user still sees.
    const ConvertedRecords& records = *tab->convertedInfoArray;
    for (int index = 0; index < records.size(); ++index) {
      if (!records.isRemoved(index)) out << records.title(index);
    }
    return out;
  }
  // Reads what the database holds, as distinct from what the tab lists. The failure tests rely on
  // that difference.
  QStringList storedTitles() const {
    QStringList out;
    for (const auto& info : table->selectAll()) out << info->title;
    return out;
  }
  QList<qint64> deletedIds() const {
    QList<qint64> ids;
    auto raw = rawDatabase();
    SQLite::Statement query(*raw, "SELECT id FROM deleted_log ORDER BY rowid");
    while (query.executeStep()) ids << query.getColumn(0).getInt64();
    return ids;
  }
  // Gives -1 when no stored record has the title.
  qint64 idOf(const QString& title) const {
    for (const auto& info : table->selectAll()) {
      if (info->title == title) return info->id;
    }
    return -1;
  }
  void waitForDeletes() {
    // After the tab reports no delete under way, the short wait lets events already queued behind
    // it run before the checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isDeleting(); }, kWait));
    QTest::qWait(10);
  }

  QString folder;
  std::shared_ptr<ConvertedInfoTable> table;
  std::unique_ptr<CountingTab> tab;
};

}  // namespace

TEST_F(ConvertedTabTest, TheCountAndTheDeleteButtonFollowTheRowsAndTheChecks) {
  struct Case {
    int rows;
    QString count;
  };
  // One row takes the singular key; zero and two take the plural. Each case adds one row to those
  // before it, so the list holds exactly c.rows rows.
  const Case cases[] = {
      {0, "0 " + tr("items_title")}, {1, "1 " + tr("item_title")}, {2, "2 " + tr("items_title")}};
  for (const Case& c : cases) {
    if (c.rows > 0) add(QString("row %1").arg(c.rows), QString("r%1.mp4").arg(c.rows));
    showTab();
    EXPECT_EQ(tab->itemCountLabel->text(), c.count) << c.rows;
    EXPECT_TRUE(tab->deleteButton->isHidden());
  }

  // Checking any one row shows the delete button, and its text counts the checked rows.
  QTest::mouseClick(cell(0), Qt::LeftButton);
  EXPECT_FALSE(tab->deleteButton->isHidden());
  EXPECT_EQ(tab->deleteButton->text(), tr("delete_title") + " 1 " + tr("item_title"));
  QTest::mouseClick(cell(1), Qt::LeftButton);
  EXPECT_EQ(tab->deleteButton->text(), tr("delete_title") + " 2 " + tr("items_title"));
  EXPECT_TRUE(cell(1)->checkState);
  // Unchecking both rows hides the button again.
  QTest::mouseClick(cell(0), Qt::LeftButton);
  QTest::mouseClick(cell(1), Qt::LeftButton);
  EXPECT_TRUE(tab->deleteButton->isHidden());

  // Leaving the tab forgets the checks; the rows come back unchecked.
  QTest::mouseClick(cell(1), Qt::LeftButton);
  // Row 1 was checked just before showing the tab again. Afterwards the set of checks is empty and
  // the cell reads unchecked.
  showTab();
  EXPECT_TRUE(tab->multiSelectSet.isEmpty());
  EXPECT_TRUE(tab->deleteButton->isHidden());
  EXPECT_FALSE(cell(1)->checkState);
}

TEST_F(ConvertedTabTest, RowsShowTheirDetailsOrThatTheFileIsGone) {
  add("video", "video.mp4", 1280, 720, "video.bmp");
  // Width and height 0 make this an audio record.
  add("song", "song.mp3", 0, 0);
  const QString missing = add("gone", "gone.mp4");
  // The record stays but its file is removed before the list is shown, so its row must say the
  // file is missing.
  QFile::remove(missing);
  const QString odd = add("odd name", "a file:b.mp4");
  showTab();
  ASSERT_EQ(titles(), (QStringList{"video", "song", "gone", "odd name"}));

  // Four lines in order: extension, length, size, and width × height joined by U+00D7.
  EXPECT_EQ(lineTexts(cell(0)->detailInfoStackView).join('|'),
            "mp4|" + Formatter::durationText(75) + "|" + Formatter::sizeText(2048) + "|1280\u00D7720");
  EXPECT_FALSE(cell(0)->coverImage->image().isNull());
  EXPECT_EQ(lineTexts(cell(1)->detailInfoStackView).size(), 3);  // no frame size for sound
  // A missing file replaces all detail lines with one notice label and hides its play and folder
  // buttons.
  EXPECT_TRUE(lineTexts(cell(2)->detailInfoStackView).isEmpty());
  const QList<QLabel*> notice = cell(2)->detailInfoStackView->findChildren<QLabel*>();
  ASSERT_EQ(notice.size(), 1);
  EXPECT_EQ(notice.first()->text(), tr("file_missing_label"));
  EXPECT_TRUE(cell(2)->playButton->isHidden());
  EXPECT_TRUE(cell(2)->openFolderButton->isHidden());
  EXPECT_EQ(lineTexts(cell(3)->detailInfoStackView).first(), "mp4");
  EXPECT_FALSE(cell(3)->playButton->isHidden());

  // A name holding "file:" is revealed as it is.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const StandInOpener opener(StandInOpener::Kind::Succeeds);
  QTest::mouseClick(cell(3)->openFolderButton, Qt::LeftButton);
  // Reveals run in the background, so the checks wait until none is under way.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Workspace::revealsUnderWay() == 0; }, kWait));
  // The folder is revealed by its own address; the "file:" inside the name does not change which
  // folder is asked for.
  EXPECT_EQ(opener.calls(), QStringList{StandInOpener::addressOfFolder(folder)});
  EXPECT_EQ(odd, folder + "/a file:b.mp4");

  // A file that went after the list was shown: the reveal fails in words.
  LogCapture log;
  AlertAnswerer answerer;
  // The file goes after its row was drawn, so the row still offers the reveal, and only the
  // attempt finds the file gone.
  QFile::remove(folder + "/video.mp4");
  QTest::mouseClick(cell(0)->openFolderButton, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Workspace::revealsUnderWay() == 0; }, kWait));
  // Exactly one error line names the path that failed, next to the one alert below.
  EXPECT_EQ(log.errorLinesOf("openItemFolderAction").filter("Fail to open " + folder + "/video.mp4").size(),
            1);
  ASSERT_EQ(answerer.alerts().size(), 1);
  EXPECT_EQ(answerer.alerts().first().text, tr("notice_label"));
  EXPECT_EQ(answerer.alerts().first().informativeText, tr("file_open_fail_label"));
}

TEST_F(ConvertedTabTest, ShownRowsFollowANewLanguageAndAFileThatWentSinceTheLastShowing) {
  const QString kept = add("kept", "kept.mp4");
  showTab();
  EXPECT_EQ(cell(0)->openFolderButton->text(), tr("open_folder_label"));
  // Switching language reloads the shown rows, hence the wait for loading to end before reading
  // the new text.
  switchLanguage("ja");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading(); }, kWait));
  EXPECT_EQ(cell(0)->openFolderButton->text(), QStringLiteral("フォルダーに表示"));
  // Set back to English so later tests read English strings.
  switchLanguage("en");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading(); }, kWait));

  QFile::remove(kept);
  // Showing again re-checks each file, so the row now reads as missing.
  showTab();
  EXPECT_TRUE(cell(0)->playButton->isHidden());
  EXPECT_EQ(cell(0)->detailInfoStackView->findChildren<QLabel*>().first()->text(), tr("file_missing_label"));
}

// Records that know no length hold 0 or -1, whoever wrote them: both read as one unknown length.
TEST_F(ConvertedTabTest, AnUnknownLengthReadsTheSameWhateverWasStored) {
  add("none", "none.mp4", 1280, 720, {}, 0);
  add("negative", "negative.mp4", 1280, 720, {}, -1);
  add("known", "known.mp4", 1280, 720, {}, 75);
  showTab();
  ASSERT_EQ(titles(), (QStringList{"none", "negative", "known"}));
  // A stored 0 and a stored -1 both show "--:--" as the second line. A known 75 seconds shows as
  // one minute and fifteen seconds, "00:01:15".
  EXPECT_EQ(lineTexts(cell(0)->detailInfoStackView).value(1), "--:--");
  EXPECT_EQ(lineTexts(cell(1)->detailInfoStackView).value(1), "--:--");
  EXPECT_EQ(lineTexts(cell(2)->detailInfoStackView).value(1), "00:01:15");
}

TEST_F(ConvertedTabTest, AFifthDetailLabelReadsNotAvailable) {
  // Replaces the list of detail keys with five entries. The fifth repeats a key that works in the
  // first place, yet it still reads "N/A", so it is the fifth place, not the key, that decides.
  ShellTestSupport::ShellResources resources(
      {{"videoconvert_sourceandtarget_info_array",
        QVariantList{"info_format", "info_duration", "info_size", "info_resolution", "info_format"}}});
  add("video", "five.mp4");
  showTab();
  EXPECT_EQ(lineTexts(cell(0)->detailInfoStackView).size(), 5);
  EXPECT_EQ(lineTexts(cell(0)->detailInfoStackView).last(), "N/A");
}

TEST_F(ConvertedTabTest, DeletingOneRowDoesWhatTheAnswerSays) {
  struct Case {
    const char* what;
    const char* button;  // key of the button pressed
    bool fileGoneBefore;
    bool sharedThumbnail;
    bool fileKept;
    bool thumbnailKept;
    bool recordGone;
    bool errorLogged;
  };
  // Each case names the button pressed and what must remain afterwards. A thumbnail shared with
  // the other record survives the deletion of the file.
  const Case cases[] = {
      {"cancel", "cancel_title", false, false, true, true, false, false},
      {"record only", "only_remove_title", false, false, true, true, true, false},
      {"file and record", "remove_file_title", false, false, false, false, true, false},
      // The picture belongs to the record, whoever removed its file.
      {"file already gone", "remove_file_title", true, false, false, false, true, true},
      {"thumbnail shared", "remove_file_title", false, true, false, true, true, false},
      {"file already gone, thumbnail shared", "remove_file_title", true, true, false, true, true, true},
  };
  // The folder persists across cases, so n gives each case its own file names and old files cannot
  // answer for new ones.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rawDatabase()->exec("DELETE FROM ConvertedInfo");
    ++n;
    const QString thumbnail = QString("thumb-%1.bmp").arg(n);
    const QString file = add("target", QString("target-%1.mp4").arg(n), 1280, 720, thumbnail);
    // The other record either shares the target's thumbnail or has one of its own. The check at
    // the end proves that its file is never touched.
    add("other", QString("other-%1.mp4").arg(n), 1280, 720,
        c.sharedThumbnail ? thumbnail : QString("other-%1.bmp").arg(n));
    if (c.fileGoneBefore) QFile::remove(file);
    showTab();
    const int reloadsBefore = tab->reloads;

    LogCapture log;
    AlertAnswerer answerer(tr(c.button));
    QTest::mouseClick(cell(0)->removeButton, Qt::LeftButton);
    ASSERT_EQ(answerer.alerts().size(), 1);
    // The question always offers the same three buttons in this order, whichever one is pressed.
    EXPECT_EQ(answerer.alerts().first().buttons,
              (QStringList{tr("cancel_title"), tr("only_remove_title"), tr("remove_file_title")}));
    if (c.recordGone) {
      EXPECT_TRUE(cell(0)->graphicsEffect());  // sliding out
      ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{"other"}; }, kWait));
    } else {
      EXPECT_FALSE(cell(0)->graphicsEffect());
      // A kept record must bring no redraw. The 700 ms wait gives a stray reload time to show up
      // in the counter.
      QTest::qWait(700);
      EXPECT_EQ(tab->reloads, reloadsBefore);
    }
    waitForDeletes();
    EXPECT_EQ(storedTitles(), c.recordGone ? QStringList({"other"}) : QStringList({"target", "other"}));
    // The file survives only when it was kept and had not already been removed before the delete.
    EXPECT_EQ(QFileInfo::exists(file), c.fileKept && !c.fileGoneBefore);
    EXPECT_EQ(QFileInfo::exists(folder + "/" + thumbnail), c.thumbnailKept);
    // An error is logged just when the file was already gone before a delete that asked to remove
    // it.
    EXPECT_EQ(!log.errorLinesOf("deleteItemAction").isEmpty(), c.errorLogged);
    EXPECT_TRUE(QFileInfo::exists(folder + QString("/other-%1.mp4").arg(n)));
  }
}

TEST_F(ConvertedTabTest, AFailedSingleDeleteSaysFailAndPutsTheRowBack) {
  add("stays", "stays.mp4");
  add("second", "second.mp4");
  // This trigger aborts every delete of a record, so any delete attempt fails in the database.
  rawDatabase()->exec(
      "CREATE TRIGGER stop_delete BEFORE DELETE ON ConvertedInfo BEGIN SELECT RAISE(ABORT, 'no'); END");
  // In both languages the failure alert has empty text and the informative text "Fail" (unchanged
  // by the language), with one localized OK button.
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    switchLanguage(language);
    showTab();
    // The row's place before the delete, to prove it came back to the same spot after the failure.
    const QPoint place = cell(0)->pos();
    AlertAnswerer answerer(tr("only_remove_title"));
    QTest::mouseClick(cell(0)->removeButton, Qt::LeftButton);
    // Two alerts arrive: the question first, then the failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.alerts().size() == 2; }, kWait));
    const AlertAnswerer::Alert failure = answerer.alerts()[1];
    EXPECT_EQ(failure.text, "");
    EXPECT_EQ(failure.informativeText, "Fail");
    EXPECT_EQ(failure.buttons, QStringList{tr("ok_title")});
    waitForDeletes();
    EXPECT_EQ(titles(), (QStringList{"stays", "second"}));
    EXPECT_EQ(storedTitles(), (QStringList{"stays", "second"}));
    EXPECT_FALSE(cell(0)->graphicsEffect());
    EXPECT_EQ(cell(0)->pos(), place);
    // After the failure the record is no longer marked as being removed.
    EXPECT_FALSE(tab->isRemoving(idOf("stays")));
  }
  switchLanguage("en");
}

// A row's record deleted by its row, without the question: the record alone goes, its file stays; on its
// own or as a batch of one, each completes without a word, and a row that lists no record does nothing.
TEST_F(ConvertedTabTest, DeletingARecordByItsRowTakesTheRecordAloneAndLeavesItsFile) {
  const QStringList files = {add("first", "first.mp4"), add("second", "second.mp4"),
                             add("third", "third.mp4")};
  showTab();
  struct Case {
    const char* what;
    int row;
    bool single;
    QStringList left;
  };
  // Rows 3 and -1 point at no record and change nothing. Row 0 used a second time still points at
  // the already deleted "first", not at "second", and nothing more goes. The batch of one then
  // takes row 1, which is "second".
  const Case cases[] = {
      {"a row past the list", 3, true, {"first", "second", "third"}},
      {"a row before the list", -1, false, {"first", "second", "third"}},
      {"one row on its own", 0, true, {"second", "third"}},
      {"a row already deleted", 0, true, {"second", "third"}},
      {"one row as a batch", 1, false, {"third"}},
  };
  // The answerer would press OK on any alert, and the check after the loop requires that none came
  // at all.
  AlertAnswerer answerer(tr("ok_title"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tab->deleteRecord(c.row, c.single);
    waitForDeletes();
    EXPECT_EQ(titles(), c.left);
    EXPECT_EQ(storedTitles(), c.left);
    EXPECT_EQ(tab->itemCountLabel->text(),
              QString::number(c.left.size()) + " " + tr(c.left.size() == 1 ? "item_title" : "items_title"));
  }
  // Every file survives, because this path takes only records.
  for (const QString& file : files) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  EXPECT_TRUE(answerer.alerts().isEmpty());

  // What a click on a row runs: the row's check turns.
  tab->selectRowWithRow(0);
  // After the batch the list reads just "third", so row 0 is its row.
  EXPECT_TRUE(tab->isRecordChecked(idOf("third")));
  EXPECT_TRUE(cell(0)->checkState);
}

TEST_F(ConvertedTabTest, TheCheckedRowsGoHighestFirstWithOneRedrawOrAllStayAfterAFailure) {
  for (bool secondFails : {false, true}) {
    SCOPED_TRACE(secondFails ? "the second delete fails" : "all succeed");
    rawDatabase()->exec("DELETE FROM ConvertedInfo");
    rawDatabase()->exec("DELETE FROM deleted_log");
    add("r0", "b0.mp4");
    add("r1", "b1.mp4");
    add("r2", "b2.mp4");
    showTab();
    // Ids in row order, r0 to r2, for comparing against the order of deletion in the log.
    const QList<qint64> ids{idOf("r0"), idOf("r1"), idOf("r2")};
    if (secondFails) {
      // Only r1's delete aborts; the deletes of r0 and r2 still go through.
      rawDatabase()->exec("CREATE TRIGGER stop_delete BEFORE DELETE ON ConvertedInfo WHEN old.id = " +
                          std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'no'); END");
    }
    for (int row : {0, 1, 2}) QTest::mouseClick(cell(row), Qt::LeftButton);
    const int reloadsBefore = tab->reloads;
    AlertAnswerer answerer(tr("only_remove_title"));
    QTest::mouseClick(tab->deleteButton, Qt::LeftButton);
    waitForDeletes();
    // Waits for the first redraw, then gives a little more time so that a second redraw would be
    // caught by the exact count below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->reloads > reloadsBefore; }, kWait));
    QTest::qWait(50);
    EXPECT_EQ(tab->reloads, reloadsBefore + 1);
    EXPECT_TRUE(tab->multiSelectSet.isEmpty());
    EXPECT_TRUE(tab->deleteButton->isHidden());
    if (!secondFails) {
      // Deleted from the highest row down: r2, r1, r0.
      EXPECT_EQ(deletedIds(), (QList<qint64>{ids[2], ids[1], ids[0]}));
      EXPECT_TRUE(titles().isEmpty());
      EXPECT_EQ(answerer.alerts().size(), 1);
    } else {
      // r2 and r0 are gone from the database, but the list keeps all three rows unchecked and not
      // sliding. A second alert carries the warning.
      EXPECT_EQ(deletedIds(), (QList<qint64>{ids[2], ids[0]}));
      EXPECT_EQ(storedTitles(), QStringList{"r1"});
      EXPECT_EQ(titles(), (QStringList{"r0", "r1", "r2"}));
      ASSERT_EQ(answerer.alerts().size(), 2);
      EXPECT_EQ(answerer.alerts()[1].text, tr("warn_label"));
      for (int row : {0, 1, 2}) {
        EXPECT_FALSE(cell(row)->graphicsEffect()) << row;
        EXPECT_FALSE(cell(row)->checkState) << row;
      }
      // Dropped so that later deletes succeed; TearDown drops it as well.
      rawDatabase()->exec("DROP TRIGGER stop_delete");
    }
  }
}

TEST_F(ConvertedTabTest, ABatchAfterASingleDeleteTakesExactlyTheCheckedRecordsAndTheirFiles) {
  const QStringList files = {add("A", "A.mp4", 1280, 720, "A.bmp"), add("B", "B.mp4", 1280, 720, "B.bmp"),
                             add("C", "C.mp4", 1280, 720, "C.bmp"), add("D", "D.mp4", 1280, 720, "D.bmp")};
  showTab();
  // C and D are checked; then A alone is deleted through its own button, record only.
  QTest::mouseClick(cell(2), Qt::LeftButton);
  QTest::mouseClick(cell(3), Qt::LeftButton);
  {
    AlertAnswerer answerer(tr("only_remove_title"));
    QTest::mouseClick(cell(0)->removeButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{"B", "C", "D"}; }, kWait));
    waitForDeletes();
  }
  // The checks followed their records to rows 1 and 2.
  EXPECT_TRUE(cell(1)->checkState);
  EXPECT_TRUE(cell(2)->checkState);
  EXPECT_FALSE(cell(0)->checkState);
  AlertAnswerer answerer(tr("remove_file_title"));
  // The batch removes files too, and it takes only the records still checked, C and D.
  QTest::mouseClick(tab->deleteButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{"B"}; }, kWait));
  waitForDeletes();
  EXPECT_EQ(storedTitles(), QStringList{"B"});
  // A's file stays because its single delete took only the record. B was never checked, so its
  // file and picture stay too.
  EXPECT_TRUE(QFileInfo::exists(files[0]));  // only its record went
  EXPECT_TRUE(QFileInfo::exists(files[1]));
  EXPECT_TRUE(QFileInfo::exists(folder + "/B.bmp"));
  for (const QString name : {"C", "D"}) {
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + name + ".mp4")) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + name + ".bmp")) << name.toStdString();
  }
}

// Every showing replaces the list's records: the old ones go in full, and the rows bound to them with them.
TEST_F(ConvertedTabTest, ShownManyTimesTheListHoldsOneCopyOfItsRecords) {
  for (int i = 0; i < 4; ++i) add(QString("r%1").arg(i), QString("many-%1.mp4").arg(i));
  // Records already held elsewhere in the process, so the checks below count only this tab's
  // records.
  const qint64 elsewhere = ConvertedRecords::recordsHeld();
  for (int i = 0; i < 10; ++i) showTab();
  // Ten showings leave one copy of each of the 4 records, and 4 cells for them.
  EXPECT_EQ(ConvertedRecords::recordsHeld() - elsewhere, 4);
  EXPECT_EQ(tab->tableDD()->rowCell.size(), 4);
  {
    AlertAnswerer answerer(tr("only_remove_title"));
    QTest::mouseClick(cell(0)->removeButton, Qt::LeftButton);
    waitForDeletes();
  }
  showTab();
  // After deleting one record and showing again, 3 records are held.
  EXPECT_EQ(ConvertedRecords::recordsHeld() - elsewhere, 3);
  EXPECT_EQ(titles(), (QStringList{"r1", "r2", "r3"}));
  tab.reset();
  // Destroying the tab releases every record it held.
  EXPECT_EQ(ConvertedRecords::recordsHeld(), elsewhere);
}

// The styled scroll bar the list takes after it is made still steps by part of a row, not by a pixel.
TEST_F(ConvertedTabTest, AWheelNotchScrollsPartOfARow) {
  // Twenty rows make the list taller than the 600-pixel tab, so it can scroll.
  for (int i = 0; i < 20; ++i) add(QString("w%1").arg(i), QString("wheel-%1.mp4").arg(i));
  showTab();
  QScrollBar* bar = tab->scrollView->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QWidget* viewport = tab->scrollView->viewport();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  // An angle delta of -120 is one wheel notch downward.
  QWheelEvent notch(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &notch);
  // One notch moves by at least half a row's height rather than a pixel or two.
  EXPECT_GE(bar->value(), ConvertedMediaDD::heightOfRow / 2);
}
