/*
 * Tests ConvertedInfoTable on a fresh database from DatabaseFixture. Records go in through the
 * table object and are checked two ways: through its own reads, and through a second raw SQLite
 * connection that sees the stored text. The helpers build one record shape and wrap the
 * callback-style insert and delete so that each test gets the single reported outcome as a pair.
 * The cases cover how the frame size is stored and parsed back, how paths are stored, update and
 * delete, constraint failures made by triggers, and waits on a locked database set through the
 * busy-timeout test hook.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "Models/ConvertedInfoTable.h"
#include "Models/DatabaseFixture.h"
#include "Models/DownloadedInfoTable.h"

namespace {

class ConvertedInfoTableTest : public DatabaseFixture {};

// Only the path, frame size and optional picture vary. Id 0 is passed in; the update test shows
// the stored rows come back with ids 1 and 2.
ConvertedInfo converted(const QString& path, qint64 width, qint64 height,
                        std::optional<QUrl> thumbnail = std::nullopt) {
  return ConvertedInfo(0, "clip", "Video", QUrl::fromLocalFile(path), 90, 4096, width, height,
                       std::move(thumbnail));
}

std::pair<bool, QString> insertAndReport(ConvertedInfoTable& table, const ConvertedInfo& info) {
  // Starts as a failure with a marker text, so a callback that never runs cannot pass as a
  // success; the call count below also catches a callback run twice.
  std::pair<bool, QString> result{false, "not called"};
  int calls = 0;
  table.insert(info, [&](bool success, const QString& message) {
    ++calls;
    result = {success, message};
  });
  EXPECT_EQ(calls, 1);
  return result;
}

// Same wrapping for deleteInfo, whose success text in these tests is empty rather than the "Empty"
// that insert reports.
std::pair<bool, QString> deleteAndReport(ConvertedInfoTable& table, const ConvertedInfo& info) {
  std::pair<bool, QString> result{false, "not called"};
  int calls = 0;
  table.deleteInfo(info, [&](bool success, const QString& message) {
    ++calls;
    result = {success, message};
  });
  EXPECT_EQ(calls, 1);
  return result;
}

}  // namespace

TEST_F(ConvertedInfoTableTest, ResolutionIsStoredWithTheMultiplicationSignAndReadBack) {
  ConvertedInfoTable table(folderURL(), folder());
  EXPECT_EQ(insertAndReport(table, converted("/v/a.mp4", 1920, 1080)),
            std::make_pair(true, QString("Empty")));
  EXPECT_EQ(insertAndReport(table, converted("/v/b.mp4", 0, 0)).first, true);

  // The raw connection reads the column as stored, bypassing the table's own parsing.
  auto raw = rawDatabase();
  SQLite::Statement stored(*raw, "SELECT resolution FROM ConvertedInfo ORDER BY id");
  ASSERT_TRUE(stored.executeStep());
  // Width, the sign's bytes, then height; the literal is split so that the hex escape does not
  // swallow the digits that follow, since a C++ hex escape takes every hex digit after it.
  EXPECT_EQ(stored.getColumn(0).getString(),
            "1920\xC3\x97"
            "1080");
  ASSERT_TRUE(stored.executeStep());
  EXPECT_EQ(stored.getColumn(0).getString(), "") << "no picture, no frame size";

  // Parsing the stored text gives 1920 and 1080 back, and the empty text gives 0 and 0.
  const auto rows = table.selectAll();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(std::make_pair(rows[0]->width, rows[0]->height), std::make_pair(qint64(1920), qint64(1080)));
  EXPECT_EQ(std::make_pair(rows[1]->width, rows[1]->height), std::make_pair(qint64(0), qint64(0)));
}

TEST_F(ConvertedInfoTableTest, HandWrittenResolutionsAndOddRowsReadWithZerosForWhatIsUnreadable) {
  struct Case {
    const char* stored;  // SQL literal
    qint64 width;
    qint64 height;
  };
  // Each stored value is spliced into the INSERT as an SQL literal, so quotes make text while NULL
  // or a bare number make other column types. A side that cannot be read comes back as 0 while the
  // other side still parses: 'abc×5' gives 0 and 5, '-3×+4' keeps both signs, and a width too
  // large for qint64 gives 0 with height 1.
  const Case cases[] = {
      {"'\xC3\x97"
       "720'",
       720, 0},  // empty pieces are dropped before counting
      {"'abc\xC3\x97"
       "5'",
       0, 5},
      {"'1920x1080'", 0, 0},  // the letter x is not the sign
      {"NULL", 0, 0},
      {"1920", 0, 0},  // a number, not a text
      {"'-3\xC3\x97+4'", -3, 4},
      {"' 12\xC3\x97"
       "7 '",
       0, 0},  // no blanks around the digits
      {"'99999999999999999999\xC3\x97"
       "1'",
       0, 1},
  };
  {
    auto raw = rawDatabase();
    // Made by hand without types or NOT NULL so that odd values can be stored; the table object
    // opens this existing table instead of a fresh one.
    raw->exec(
        "CREATE TABLE ConvertedInfo (id INTEGER PRIMARY KEY AUTOINCREMENT, title, type, urlPath, duration, "
        "fileSize, resolution, thumbnail)");
    for (const Case& c : cases) {
      raw->exec(std::string("INSERT INTO ConvertedInfo VALUES (NULL, 't', 'Video', '/a.mp4', 1, 2, ") +
                c.stored + ", '')");
    }
    // NULL text columns, a number for type, text for duration and a real for fileSize; this row
    // must read as empty text, zeros and no thumbnail.
    raw->exec("INSERT INTO ConvertedInfo VALUES (NULL, NULL, 3, NULL, 'x', 1.5, NULL, NULL)");
  }
  ConvertedInfoTable table(folderURL(), folder());
  const auto rows = table.selectAll();
  // One row per case plus the odd row, in insertion order.
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i]->width, cases[i].width) << cases[i].stored;
    EXPECT_EQ(rows[i]->height, cases[i].height) << cases[i].stored;
  }
  const auto& odd = rows.back();
  EXPECT_EQ(odd->title, "");
  EXPECT_EQ(odd->type, "");
  EXPECT_EQ(odd->duration, 0);
  EXPECT_EQ(odd->fileSize, 0);
  EXPECT_FALSE(odd->thumbnail.has_value());
  // The odd row is kept in the object's load as well, not only in selectAll.
  EXPECT_EQ(table.tableData().size(), rows.size());
}

TEST_F(ConvertedInfoTableTest, LocationsAreStoredAsPlainPathsAndReadBackEqual) {
  ConvertedInfoTable table(folderURL(), folder());
  // The path holds a blank, a percent sign and a hash, all of which a URL would encode; the stored
  // column must still hold the plain path.
  const QString path = tmp_.filePath("a b/100%/c#1.mp4");
  const QString picture = tmp_.filePath("thumbs/1700000000-thumbnail.bmp");
  insertAndReport(table, converted(path, 1, 1));
  insertAndReport(table, converted(path, 1, 1, QUrl::fromLocalFile(picture)));

  auto raw = rawDatabase();
  SQLite::Statement stored(*raw, "SELECT urlPath, thumbnail FROM ConvertedInfo ORDER BY id");
  ASSERT_TRUE(stored.executeStep());
  EXPECT_EQ(QString::fromStdString(stored.getColumn(0).getString()), path);
  // No thumbnail is stored as empty text and reads back as no value.
  EXPECT_EQ(stored.getColumn(1).getString(), "");
  ASSERT_TRUE(stored.executeStep());
  EXPECT_EQ(QString::fromStdString(stored.getColumn(1).getString()), picture);

  const auto rows = table.selectAll();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->url, QUrl::fromLocalFile(path));
  EXPECT_EQ(rows[0]->url.toLocalFile(), path);
  EXPECT_FALSE(rows[0]->thumbnail.has_value());
  ASSERT_TRUE(rows[1]->thumbnail.has_value());
  EXPECT_EQ(rows[1]->thumbnail->toLocalFile(), picture);
}

TEST_F(ConvertedInfoTableTest, UpdateRewritesOneRowAndAMissingIdIsNoFailure) {
  ConvertedInfoTable table(folderURL(), folder());
  insertAndReport(table, converted("/v/a.mp4", 640, 480));
  insertAndReport(table, converted("/v/b.mp4", 640, 480));

  // Id 77 names no row, yet update still reports (true, "Empty") and the two stored rows stay as
  // they were.
  ConvertedInfo missing = converted("/v/z.mp4", 1, 1);
  missing.id = 77;
  EXPECT_EQ(table.update(missing), std::make_pair(true, QString("Empty")));

  // Id 2 is the second insert; every one of its fields is replaced.
  ConvertedInfo changed(2, "renamed", "Audio", QUrl::fromLocalFile("/v/b.m4a"), 5, 6, 1280, 720,
                        QUrl::fromLocalFile("/t/b.bmp"));
  EXPECT_EQ(table.update(changed), std::make_pair(true, QString("Empty")));

  const auto rows = table.tableData();
  // tableData is keyed by id and still holds both rows after the update.
  ASSERT_EQ(rows.keys(), QList<qint64>({1, 2}));
  EXPECT_EQ(rows[1]->title, "clip");
  EXPECT_EQ(rows[1]->url.toLocalFile(), "/v/a.mp4");
  EXPECT_EQ(rows[2]->title, "renamed");
  EXPECT_EQ(rows[2]->type, "Audio");
  EXPECT_EQ(rows[2]->url.toLocalFile(), "/v/b.m4a");
  EXPECT_EQ(rows[2]->duration, 5);
  EXPECT_EQ(rows[2]->fileSize, 6);
  EXPECT_EQ(rows[2]->width, 1280);
  EXPECT_EQ(rows[2]->height, 720);
  EXPECT_EQ(rows[2]->thumbnail, std::optional<QUrl>(QUrl::fromLocalFile("/t/b.bmp")));
}

TEST_F(ConvertedInfoTableTest, DeleteDropsTheRowAndLeavesTheFileOnDisk) {
  ConvertedInfoTable table(folderURL(), folder());
  const QString path = tmp_.filePath("out.mp4");
  {
    // An empty file, so that the test can check afterwards that the delete leaves it on disk.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  insertAndReport(table, converted(path, 1, 1));
  // The record as read back carries the id the database gave it, unlike the record passed to
  // insert.
  ConvertedInfo stored = *table.selectAll().at(0);

  EXPECT_EQ(deleteAndReport(table, stored), std::make_pair(true, QString()));
  EXPECT_TRUE(table.searchKey("select * from ConvertedInfo;").isEmpty());
  EXPECT_TRUE(table.tableData().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(path));
  // Deleting the same record again finds no row and still reports (true, empty text).
  EXPECT_EQ(deleteAndReport(table, stored), std::make_pair(true, QString()));
}

// Trigger aborts are constraint failures (code 19); their text names the statement that failed.
TEST_F(ConvertedInfoTableTest, ConstraintFailureMessagesNameTheFailedStatement) {
  // This local hides the helper of the same name, so the helper is reached below as ::converted in
  // the unnamed namespace.
  ConvertedInfoTable converted(folderURL(), folder());
  DownloadedInfoTable downloads(folderURL(), folder());
  insertAndReport(converted, ::converted("/v/a.mp4", 1, 1));
  downloads.insert(DownloadedInfo(0, std::nullopt, std::nullopt, "t", "Video", "/v/d.mp4", 1, 1, ",,"));
  {
    auto raw = rawDatabase();
    // Triggers on both tables abort every insert, update and delete, so each write below fails
    // inside its statement.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
      raw->exec(std::string("CREATE TRIGGER stop_converted_") + event + " BEFORE " + event +
                " ON ConvertedInfo BEGIN SELECT RAISE(ABORT, 'x'); END");
      raw->exec(std::string("CREATE TRIGGER stop_downloaded_") + event + " BEFORE " + event +
                " ON DownloadedInfo BEGIN SELECT RAISE(ABORT, 'x'); END");
    }
  }
  // Taken from each object's last load; the triggers act only on writes.
  const ConvertedInfo existing = *converted.tableData().first();
  const DownloadedInfo existingDownload = *downloads.tableData().first();

  struct Case {
    const char* operation;
    std::pair<bool, QString> result;
    const char* statementStart;
  };
  // Each result is computed while the array is built, in this order. DownloadedInfoTable's insert
  // returns an id, -1 on failure, so the lambda reshapes it into the same pair as the others.
  const Case cases[] = {
      {"converted insert", insertAndReport(converted, ::converted("/v/b.mp4", 1, 1)),
       "INSERT INTO \"ConvertedInfo\""},
      {"converted update", converted.update(existing), "UPDATE \"ConvertedInfo\""},
      {"converted delete", deleteAndReport(converted, existing), "DELETE FROM \"ConvertedInfo\""},
      {"downloaded insert",
       [&] {
         const auto [id, message] = downloads.insert(existingDownload);
         EXPECT_EQ(id, -1);
         return std::make_pair(false, message);
       }(),
       "INSERT INTO \"DownloadedInfo\""},
      {"downloaded delete",
       [&] {
         // Stays {false, ""} if the callback never runs, which the prefix check below would then
         // reject.
         std::pair<bool, QString> result;
         downloads.deleteInfo(existingDownload, [&](bool ok, const QString& m) { result = {ok, m}; });
         return result;
       }(),
       "DELETE FROM \"DownloadedInfo\""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.first) << c.operation;
    // Trigger text, then the code and the statement, e.g. x, (19, Optional(INSERT INTO
    // "ConvertedInfo"…, closed by two brackets.
    const QString expectedStart = QString("x, (19, Optional(") + c.statementStart;
    EXPECT_TRUE(c.result.second.startsWith(expectedStart))
        << c.operation << ": " << c.result.second.toStdString();
    EXPECT_TRUE(c.result.second.endsWith("))")) << c.operation << ": " << c.result.second.toStdString();
  }
  // Nothing changed and both objects stay usable.
  EXPECT_EQ(converted.selectAll().size(), 1);
  EXPECT_EQ(downloads.searchKeyForDownloadedInfo("select * from DownloadedInfo").size(), 1);
  EXPECT_TRUE(converted.isUsable());
  EXPECT_TRUE(downloads.isUsable());
}

// Another process holding the database is waited for: a lock let go within the wait delays the row, one
// held past it fails the row as locked and leaves the table usable. Other failures report their own text.
TEST_F(ConvertedInfoTableTest, ALockedDatabaseIsWaitedForAndOtherFailuresReportTheirOwnText) {
  // A 2000 ms wait outlasts the 200 ms hold below, so the insert waits for the rollback and then
  // succeeds.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(2000));
  ConvertedInfoTable table(folderURL(), folder());
  auto raw = rawDatabase();
  // The raw connection holds an exclusive lock, so the table's connection cannot write until it is
  // released.
  raw->exec("BEGIN EXCLUSIVE");
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    raw->exec("ROLLBACK");
  });
  EXPECT_EQ(insertAndReport(table, converted("/v/a.mp4", 1, 1)), std::make_pair(true, QString("Empty")));
  letGo.join();

  // With only 100 ms and the lock held until after the call, the insert gives up with SQLite's
  // locked text.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(100));
  raw->exec("BEGIN EXCLUSIVE");
  EXPECT_EQ(insertAndReport(table, converted("/v/b.mp4", 1, 1)),
            std::make_pair(false, QString("database is locked")));
  raw->exec("ROLLBACK");
  // The same value TearDown sets, so later waits in this test are not stretched.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
  EXPECT_TRUE(table.isUsable());
  // The failed insert left nothing behind, so this one makes the second row.
  EXPECT_TRUE(insertAndReport(table, converted("/v/a.mp4", 1, 1)).first);
  EXPECT_EQ(table.selectAll().size(), 2);

  // Dropping the table under the object makes the next insert fail with SQLite's own text, neither
  // a lock nor a constraint text.
  raw->exec("DROP TABLE ConvertedInfo");
  const auto [ok, message] = insertAndReport(table, converted("/v/c.mp4", 1, 1));
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "no such table: ConvertedInfo");
}
