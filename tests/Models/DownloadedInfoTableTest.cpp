/*
 * Tests DownloadedInfoTable, alongside ConvertedInfoTable where the two share a connection, on a
 * fresh data folder per test. Records go in and out through the table objects. A second raw
 * connection from the fixture seeds meta rows, triggers and hand-made tables the objects could not
 * make, and checks the schema they create. Covered are the schema of a new database, id
 * assignment, deletes of one or several records with their meta rows, objects left unusable by a
 * bad folder or a failed load, tolerant reads of hand-edited values, the batched whole-table read
 * against the plain read, and failure logs captured with LogCapture.
 */
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <mutex>
#include <tuple>
#include <vector>

#include "Models/DatabaseFixture.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "support/LogCapture.h"

namespace {

class DownloadedInfoTableTest : public DatabaseFixture {};

// Fixed values except the title, which also names the url. Id 0, with no cover image or site icon;
// the insert test shows both read back as empty text.
DownloadedInfo download(const QString& title) {
  return DownloadedInfo(0, std::nullopt, std::nullopt, title, "Video", "/media/" + title + ".mp4", 61, 1234,
                        "1080p,128kbps,");
}

// Records that name only these row ids, as a delete is asked for.
QList<DownloadedInfo> withIDs(std::initializer_list<qint64> ids) {
  QList<DownloadedInfo> infos;
  for (const qint64 id : ids) {
    // Only the id matters; every other field is the same in each record.
    DownloadedInfo info = download("x");
    info.id = id;
    infos << info;
  }
  return infos;
}

// The CREATE statement SQLite keeps for each table, by name, leaving out the counter table that
// AUTOINCREMENT makes.
QStringList storedSchema(SQLite::Database& database) {
  QStringList sql;
  SQLite::Statement query(database,
                          "SELECT sql FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' "
                          "ORDER BY name");
  while (query.executeStep()) {
    sql.append(QString::fromStdString(query.getColumn(0).getString()));
  }
  return sql;
}

}  // namespace

TEST_F(DownloadedInfoTableTest, FreshDataFolderGetsDatabaseWithExactSchemaAndEmptyTables) {
  // Two levels that do not exist yet: the first table object must create both folders and the
  // database file.
  const QString nested = folder("first/second");
  DownloadedInfoTable downloads(folderURL("first/second"), nested);
  ConvertedInfoTable converted(folderURL("first/second"), nested);

  ASSERT_TRUE(QFileInfo(nested).isDir());
  ASSERT_TRUE(QFileInfo(nested + "/db.sqlite3").isFile());
  EXPECT_TRUE(downloads.isUsable());
  EXPECT_TRUE(downloads.searchKeyForDownloadedInfo("select * from DownloadedInfo").isEmpty());
  EXPECT_TRUE(downloads.allMetaInfos().isEmpty());
  EXPECT_TRUE(converted.selectAll().isEmpty());

  auto raw = rawDatabase("first/second");
  // The exact text of each CREATE, ordered by name: every column NOT NULL, and each id
  // AUTOINCREMENT, which keeps SQLite from handing out a deleted id again.
  EXPECT_EQ(
      storedSchema(*raw),
      QStringList({
          "CREATE TABLE \"ConvertedInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"title\" TEXT "
          "NOT NULL, \"type\" TEXT NOT NULL, \"urlPath\" TEXT NOT NULL, \"duration\" INTEGER NOT NULL, "
          "\"fileSize\" INTEGER NOT NULL, \"resolution\" TEXT NOT NULL, \"thumbnail\" TEXT NOT NULL)",
          "CREATE TABLE \"DownloadedInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
          "\"coverImage\" "
          "TEXT NOT NULL, \"downloadWebIcon\" TEXT NOT NULL, \"title\" TEXT NOT NULL, \"type\" TEXT NOT "
          "NULL, "
          "\"url\" TEXT NOT NULL, \"duration\" INTEGER NOT NULL, \"fileSize\" INTEGER NOT NULL, "
          "\"resolution\" "
          "TEXT NOT NULL)",
          "CREATE TABLE \"DownloadedMetaInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
          "\"relatedID\" INTEGER NOT NULL, \"metaKey\" TEXT NOT NULL, \"metaValue\" TEXT NOT NULL)",
      }));
}

TEST_F(DownloadedInfoTableTest, SecondTableObjectSharesTheOpenConnectionWhateverItsPaths) {
  DownloadedInfoTable downloads(folderURL(), folder());
  const auto first = SQLService::connection();
  // Given another folder, the second object must reuse the open connection and create nothing
  // there.
  ConvertedInfoTable converted(folderURL("elsewhere"), folder("elsewhere"));

  EXPECT_EQ(SQLService::connection(), first);
  EXPECT_FALSE(QFileInfo::exists(folder("elsewhere")));
  // An empty callback is passed, so insert must cope with having no one to report to.
  converted.insert(ConvertedInfo(0, "t", "Video", QUrl::fromLocalFile("/x.mp4"), 1, 2, 3, 4, std::nullopt),
                   {});
  auto raw = rawDatabase();
  // The row lands in the first folder's database, the only one that was opened.
  EXPECT_EQ(raw->execAndGet("SELECT count(*) FROM ConvertedInfo").getInt(), 1);
}

TEST_F(DownloadedInfoTableTest, InsertGivesAscendingIdsNeverReusedAndKeepsValuesVerbatim) {
  DownloadedInfoTable table(folderURL(), folder());
  // Outside text travels as bound values only: quotes and SQL in a title are stored as they are.
  const DownloadedInfo a = download("A'); DROP TABLE DownloadedInfo; --");
  const DownloadedInfo b = download("B");

  // insert returns the new id with "Empty" and leaves the record passed in at id 0.
  EXPECT_EQ(table.insert(a), std::make_pair(qint64(1), QString("Empty")));
  EXPECT_EQ(table.insert(b), std::make_pair(qint64(2), QString("Empty")));
  EXPECT_EQ(a.id, 0);

  int calls = 0;
  DownloadedInfo stored = download("B");
  stored.id = 2;
  // Deleting id 2 and then inserting gives id 3: ids are not reused after a delete.
  table.deleteInfo(stored, [&](bool success, const QString& message) {
    ++calls;
    EXPECT_TRUE(success);
    EXPECT_EQ(message, "");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(table.insert(download("C")).first, 3);

  const auto rows = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->id, 1);
  EXPECT_EQ(rows[0]->title, a.title);
  // No cover image or icon was given, yet both read back as empty text rather than no value.
  EXPECT_EQ(rows[0]->coverImage, std::optional<QString>(""));
  EXPECT_EQ(rows[0]->downloadWebIcon, std::optional<QString>(""));
  EXPECT_EQ(rows[0]->type, "Video");
  EXPECT_EQ(rows[0]->url, a.url);
  EXPECT_EQ(rows[0]->duration, 61);
  EXPECT_EQ(rows[0]->fileSize, 1234);
  EXPECT_EQ(rows[0]->resolution, "1080p,128kbps,");
  EXPECT_TRUE(rows[0]->metaData.isEmpty());
  EXPECT_EQ(rows[1]->id, 3);
  EXPECT_EQ(table.tableData().keys(), QList<qint64>({1, 3}));
}

TEST_F(DownloadedInfoTableTest, DeleteRemovesOnlyThatDownloadsMetaRowsAndReportsOnceBeforeReturning) {
  DownloadedInfoTable table(folderURL(), folder());
  table.insert(download("one"));
  table.insert(download("two"));
  {
    auto raw = rawDatabase();
    // Meta rows k1 and k3 belong to download 1, and k2 to download 2.
    raw->exec(
        "INSERT INTO DownloadedMetaInfo (relatedID, metaKey, metaValue) VALUES (1, 'k1', 'v1'), "
        "(2, 'k2', 'v2'), (1, 'k3', 'v3')");
  }
  // Reloads so that the object's meta cache holds the three rows added behind its back.
  table.updateTableData();
  ASSERT_EQ(table.metaTableData().size(), 3);

  struct Case {
    qint64 id;
    QList<qint64> metaRowsLeft;
  };
  // Id 1 removes its two meta rows and leaves download 2's. Id 999 names no row, yet must still
  // report success and leave the same rows.
  for (const Case& c : {Case{1, {2}}, Case{999, {2}}}) {
    DownloadedInfo info = download("x");
    info.id = c.id;
    int calls = 0;
    // Set only once deleteInfo returns, so the callback seeing it false proves the report came
    // before the return.
    bool returned = false;
    QList<std::shared_ptr<DownloadedInfo>> seenInside;
    table.deleteInfo(info, [&](bool success, const QString& message) {
      ++calls;
      EXPECT_FALSE(returned);
      EXPECT_TRUE(success);
      EXPECT_EQ(message, "");
      // The table is free again when the completion runs.
      seenInside = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
    });
    returned = true;
    EXPECT_EQ(calls, 1) << c.id;
    ASSERT_EQ(seenInside.size(), 1) << c.id;
    EXPECT_EQ(seenInside[0]->id, 2);
    QList<qint64> relatedLeft;
    for (const auto& meta : table.allMetaInfos()) {
      relatedLeft.append(meta->relatedID);
    }
    EXPECT_EQ(relatedLeft, c.metaRowsLeft) << c.id;
    EXPECT_EQ(table.metaTableData().size(), c.metaRowsLeft.size()) << c.id;
  }
}

TEST_F(DownloadedInfoTableTest, DeletingSeveralReportsEachOutcomeInOrderAndLeavesTheLoadCurrent) {
  DownloadedInfoTable table(folderURL(), folder());
  for (const char* title : {"one", "two", "three", "four"}) table.insert(download(title));
  {
    auto raw = rawDatabase();
    // Meta rows for records 1 and 3; the trigger refuses only the delete of record 2.
    raw->exec(
        "INSERT INTO DownloadedMetaInfo (relatedID, metaKey, metaValue) VALUES (1, 'k', 'v'), (3, 'k', 'v')");
    raw->exec(
        "CREATE TRIGGER keep_two BEFORE DELETE ON DownloadedInfo WHEN old.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  }
  table.updateTableData();
  // Asked in the order 3, 2, 1; the callback index is the position in this list, not the id.
  const QList<DownloadedInfo> asked = withIDs({3, 2, 1});
  QList<std::pair<int, bool>> outcomes;
  QString refusal;
  table.deleteInfos(asked, [&](int index, bool success, const QString& message) {
    outcomes << std::pair{index, success};
    if (!success) refusal = message;
  });
  // Each record is tried in turn: the refusal of the second does not stop the third.
  EXPECT_EQ(outcomes, (QList<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}}));
  EXPECT_TRUE(refusal.contains("kept")) << refusal.toStdString();
  EXPECT_EQ(table.tableData().keys(), (QList<qint64>{2, 4}))
      << "the last load already without the deleted rows";
  // Both meta rows belonged to records that were deleted.
  EXPECT_TRUE(table.metaTableData().isEmpty());
}

TEST_F(DownloadedInfoTableTest, DeletingSeveralKeepsWholeARecordWhoseMetaRowsCannotGo) {
  DownloadedInfoTable table(folderURL(), folder());
  for (const char* title : {"one", "two", "three"}) table.insert(download(title));
  {
    auto raw = rawDatabase();
    raw->exec(
        "INSERT INTO DownloadedMetaInfo (relatedID, metaKey, metaValue) VALUES (1, 'k', 'v'), (2, 'k', 'v'), "
        "(3, 'k', 'v')");
    // Refuses deleting record 2's meta row, so record 2 itself must not be deleted either.
    raw->exec(
        "CREATE TRIGGER keep_meta_two BEFORE DELETE ON DownloadedMetaInfo WHEN old.relatedID = 2 "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  }
  table.updateTableData();
  const QList<DownloadedInfo> asked = withIDs({1, 2, 3});
  QList<bool> outcomes;
  table.deleteInfos(asked, [&](int, bool success, const QString&) { outcomes << success; });
  EXPECT_EQ(outcomes, (QList<bool>{true, false, true}));
  // The record reported as not deleted is still there with its meta row, in the database and the last load.
  QList<qint64> rowsLeft;
  for (const auto& info : table.searchKeyForDownloadedInfo("select * from DownloadedInfo"))
    rowsLeft << info->id;
  EXPECT_EQ(rowsLeft, QList<qint64>{2});
  QList<qint64> metaLeft;
  for (const auto& meta : table.allMetaInfos()) metaLeft << meta->relatedID;
  EXPECT_EQ(metaLeft, QList<qint64>{2});
  EXPECT_EQ(table.tableData().keys(), QList<qint64>{2});
  QList<qint64> loadedMeta;
  for (const auto& meta : table.metaTableData()) loadedMeta << meta->relatedID;
  EXPECT_EQ(loadedMeta, QList<qint64>{2});
}

TEST_F(DownloadedInfoTableTest, DataFolderThatIsAFileLeavesObjectsUnusableAndEachTriesToOpenAgain) {
  const QString blocker = folder("blocker");
  {
    // A plain file where the data folder should be, so the folder cannot be made.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  LogCapture log;
  DownloadedInfoTable downloads(QUrl::fromLocalFile(blocker), blocker);
  // Each object that tries to open logs one error line under the opening function's name.
  EXPECT_EQ(log.errorLinesOf("main(path:documentPath:)").size(), 1);
  EXPECT_FALSE(downloads.isUsable());
  // An unusable object's insert gives -1 with "Empty"; its delete calls back once with false and
  // empty text; its reads are empty.
  EXPECT_EQ(downloads.insert(download("A")), std::make_pair(qint64(-1), QString("Empty")));
  int calls = 0;
  downloads.deleteInfo(download("A"), [&](bool success, const QString& message) {
    ++calls;
    EXPECT_FALSE(success);
    EXPECT_EQ(message, "");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(downloads.searchKeyForDownloadedInfo("select * from DownloadedInfo").isEmpty());
  EXPECT_TRUE(downloads.allMetaInfos().isEmpty());

  ConvertedInfoTable converted(QUrl::fromLocalFile(blocker), blocker);
  // The second object tries to open again on its own and logs a second line.
  EXPECT_EQ(log.errorLinesOf("main(path:documentPath:)").size(), 2);
  const ConvertedInfo info(0, "t", "Video", QUrl::fromLocalFile("/x.mp4"), 1, 2, 3, 4, std::nullopt);
  std::vector<std::pair<bool, QString>> results;
  converted.insert(info,
                   [&](bool success, const QString& message) { results.emplace_back(success, message); });
  converted.deleteInfo(info,
                       [&](bool success, const QString& message) { results.emplace_back(success, message); });
  // The texts are the ones these calls give on success; only the flag changes.
  EXPECT_EQ(results, (std::vector<std::pair<bool, QString>>{{false, "Empty"}, {false, ""}}));
  EXPECT_EQ(converted.update(info), std::make_pair(false, QString("Empty")));
  EXPECT_TRUE(converted.selectAll().isEmpty());
  // The blocking file is left as it was, not replaced by a folder.
  EXPECT_TRUE(QFileInfo(blocker).isFile());
}

TEST_F(DownloadedInfoTableTest, FailedLoadLeavesThatObjectUnusableWhileTheConvertedTableWorks) {
  {
    // A view over a table that is then dropped: the name DownloadedInfo exists but reading it
    // fails, so the database file opens while the first load fails.
    auto raw = rawDatabase();
    raw->exec("CREATE TABLE gone (x)");
    raw->exec("CREATE VIEW DownloadedInfo AS SELECT * FROM gone");
    raw->exec("DROP TABLE gone");
  }
  LogCapture log;
  DownloadedInfoTable downloads(folderURL(), folder());
  EXPECT_EQ(log.errorLinesOf("updateTableData()").size(), 1) << log.errorLines().join('\n').toStdString();
  EXPECT_FALSE(downloads.isUsable());
  EXPECT_TRUE(downloads.tableData().isEmpty());
  EXPECT_EQ(downloads.insert(download("A")).first, -1);
  EXPECT_TRUE(downloads.searchKeyForDownloadedInfo("select * from DownloadedInfo").isEmpty());
  // Stays unusable: a reload does nothing and logs nothing more.
  downloads.updateTableData();
  EXPECT_EQ(log.errorLinesOf("updateTableData()").size(), 1);

  // The converted table works on the same file, so the failure belongs to the one object.
  ConvertedInfoTable converted(folderURL(), folder());
  bool stored = false;
  converted.insert(ConvertedInfo(0, "t", "Audio", QUrl::fromLocalFile("/x.m4a"), 1, 2, 0, 0, std::nullopt),
                   [&](bool success, const QString&) { stored = success; });
  EXPECT_TRUE(stored);
  EXPECT_EQ(converted.selectAll().size(), 1);
}

TEST_F(DownloadedInfoTableTest, HandEditedRowsReadAsEmptyValuesAndAreKept) {
  {
    auto raw = rawDatabase();
    // A hand-made table without types or NOT NULL, whose single row holds NULLs, a number, a blob
    // and numbers given as text and real.
    raw->exec(
        "CREATE TABLE DownloadedInfo (id INTEGER PRIMARY KEY, coverImage, downloadWebIcon, title, type, url, "
        "duration, fileSize, resolution)");
    raw->exec("INSERT INTO DownloadedInfo VALUES (5, NULL, 7, NULL, 'Audio', x'00ff', 'long', 2.5, NULL)");
  }
  DownloadedInfoTable table(folderURL(), folder());
  // Odd values must not make the load fail.
  ASSERT_TRUE(table.isUsable());
  const auto rows = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->id, 5);
  EXPECT_EQ(rows[0]->coverImage, std::optional<QString>(""));
  EXPECT_EQ(rows[0]->downloadWebIcon, std::optional<QString>(""));
  EXPECT_EQ(rows[0]->title, "");
  EXPECT_EQ(rows[0]->type, "Audio");
  EXPECT_EQ(rows[0]->url, "");
  EXPECT_EQ(rows[0]->duration, 0);
  EXPECT_EQ(rows[0]->fileSize, 0);
  EXPECT_EQ(rows[0]->resolution, "");
  EXPECT_EQ(table.tableData().size(), 1);

  // Fewer columns than the table has.
  const auto narrow = table.searchKeyForDownloadedInfo("select id, title from DownloadedInfo");
  ASSERT_EQ(narrow.size(), 1);
  EXPECT_EQ(narrow[0]->id, 5);
  // A column that was not selected reads as empty.
  EXPECT_EQ(narrow[0]->resolution, "");
}

// The whole-table read copies values out in batches and packs them elsewhere: it must give what the plain
// read gives (but the site icon, which the list does not keep), hand-edited rows included, in table order
// across batch boundaries.
TEST_F(DownloadedInfoTableTest, ReadingEveryRecordPackedGivesWhatThePlainReadGives) {
  {
    auto raw = rawDatabase();
    // Without the NOT NULL constraints, as a hand-edited table may be.
    raw->exec(
        "CREATE TABLE DownloadedInfo (id INTEGER PRIMARY KEY, coverImage, downloadWebIcon, title, type, url, "
        "duration, fileSize, resolution)");
    // One transaction around the 20000 inserts, committed once at the end.
    SQLite::Transaction transaction(*raw);
    // Row 1 is the hand-edited one; the generated rows follow it through the table's own insert
    // statement.
    raw->exec("INSERT INTO DownloadedInfo VALUES (1, NULL, 7, NULL, 'Audio', x'00ff', 'long', 2.5, NULL)");
    SQLite::Statement insert(*raw, DownloadedInfoTableRow::insert);
    for (int i = 0; i < 20000; ++i) {
      const std::string n = std::to_string(i);
      // Icons are empty every third row, titles alternate between two scripts and resolutions
      // vary, so the packed read must carry empty and non-ASCII text.
      for (const auto& [column, value] :
           std::vector<std::pair<int, std::string>>{{1, "/c/" + n},
                                                    {2, i % 3 ? "/i/" + n : ""},
                                                    {3, i % 2 ? "夏祭り " + n : "Song " + n},
                                                    {4, i % 5 ? "Video" : "Audio"},
                                                    {5, "/media/é " + n + ".mp4"},
                                                    {8, i % 7 ? "1080p,," : "p"}}) {
        insert.bind(column, value);
      }
      // Every tenth duration is -1, so negative numbers are carried through as well.
      insert.bind(6, int64_t(i % 10 ? i : -1));
      insert.bind(7, int64_t(i * 1000));
      insert.exec();
      // reset lets the same prepared statement run again with new bindings.
      insert.reset();
    }
    transaction.commit();
  }
  DownloadedInfoTable table(folderURL(), folder());
  const auto plain = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
  // 20000 generated rows plus the hand-edited one.
  ASSERT_EQ(plain.size(), 20001);
  const std::optional<DownloadedRecords> read = table.readRecords();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), plain.size());
  for (int i = 0; i < read->size(); ++i) {
    const std::shared_ptr<DownloadedInfo> made = read->record(i);
    const DownloadedInfo& a = *made;
    const DownloadedInfo& b = *plain.at(i);
    // Compared field by field through std::tie, leaving out the site icon.
    ASSERT_EQ(std::tie(a.id, a.coverImage, a.title, a.type, a.url, a.duration, a.fileSize, a.resolution),
              std::tie(b.id, b.coverImage, b.title, b.type, b.url, b.duration, b.fileSize, b.resolution))
        << "record " << i;
    // indexOfID maps each id back to its position, which equals table order here.
    EXPECT_EQ(read->indexOfID(b.id), i);
  }
  // Record 0 is the hand-edited row: its NULL title reads as empty text and its type is kept.
  EXPECT_EQ(read->record(0)->title, "");
  EXPECT_EQ(read->record(0)->type, "Audio");
  EXPECT_EQ(read->record(read->size() - 1)->title, QStringLiteral("夏祭り 19999"));
  // The stored record with its site icon, for what only a delete needs.
  EXPECT_EQ(table.infoWithID(plain.at(3)->id)->downloadWebIcon, plain.at(3)->downloadWebIcon);
  // An id with no stored row gives null.
  EXPECT_EQ(table.infoWithID(999999), nullptr);
}

TEST_F(DownloadedInfoTableTest, StatementThatCannotBePreparedIsLoggedUnderItsReader) {
  DownloadedInfoTable table(folderURL(), folder());
  LogCapture log;
  // A table that does not exist fails at prepare. Each reader returns nothing and logs one error
  // under its own name, and the object stays usable.
  EXPECT_TRUE(table.searchKeyForDownloadedInfo("select * from Nowhere").isEmpty());
  EXPECT_TRUE(table.searchKeyForDownloadedMetaInfo("select * from Nowhere").isEmpty());
  EXPECT_EQ(log.errorLinesOf("searchKeyForDownloadedInfo(with:)").size(), 1);
  EXPECT_EQ(log.errorLinesOf("searchKeyForDownloadedMetaInfo(with:)").size(), 1);
  EXPECT_TRUE(table.isUsable());
}
