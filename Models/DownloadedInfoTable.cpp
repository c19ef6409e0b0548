/*
 * Loads, searches and changes a table of downloaded records and its meta table in SQLite, and
 * keeps copies of both in tableData_ and metaTableData_. stepRows() reads the record rows through
 * the sqlite3 C API, and makeInfo() turns each one into a record; RepeatedTexts shares the type
 * and resolution strings. readAllInfos() instead copies rows into InfoBatch buffers and builds the
 * records on pool threads. Public methods take SQLService's lock and open the database through
 * openLocked() before they touch db; the ...Locked methods expect that lock held. An insert
 * reloads both caches, and a batch delete trims them in place.
 */
#include "Models/DownloadedInfoTable.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <string_view>
#include <vector>

#include "Models/DownloadedInfoTableRow.h"
#include "Models/DownloadedMetaInfoTableRow.h"
#include "Models/RowReader.h"
#include "Models/TableStatements.h"

namespace {

// Texts that repeat from row to row (the type, the resolution tags) read once and shared: a table of
// 100,000 records holds a handful of distinct values, and each QString made is an allocation.
class RepeatedTexts {
 public:
  // A linear search over eight slots. A miss overwrites the slot at next_, so eviction is
  // round-robin: a ninth distinct value replaces the first one stored.
  QString text(const char* bytes, int size) {
    const std::string_view value(bytes, size_t(size));
    for (const Entry& entry : entries_) {
      if (entry.used && entry.bytes == value) return entry.text;
    }
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    // Keeps its own copy of the bytes, because the caller's pointer belongs to SQLite's current
    // row and is gone after the next step.
    entry = Entry{true, std::string(value), QString::fromUtf8(bytes, size)};
    return entry.text;
  }

 private:
  struct Entry {
    bool used = false;
    std::string bytes;
    QString text;
  };
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

// One row's values as SQLite holds them: like RowReader, a NULL, a value of another type or a missing
// column reads as "" or 0.
class RawRow {
 public:
  RawRow(sqlite3_stmt* statement, int columns) : statement_(statement), columns_(columns) {}
  // The index is checked against the column count first, so a query with fewer columns reads 0 for
  // the missing ones instead of asking SQLite past the end.
  qint64 integer(int index) const {
    return index < columns_ && sqlite3_column_type(statement_, index) == SQLITE_INTEGER
               ? sqlite3_column_int64(statement_, index)
               : 0;
  }
  // The UTF-8 bytes of a text value, or an empty view.
  std::string_view text(int index) const {
    if (index >= columns_ || sqlite3_column_type(statement_, index) != SQLITE_TEXT) return {};
    // A zero-length value can give a null pointer, which is replaced by "" so the view always
    // points somewhere.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, index));
    // The view points into SQLite's memory and is valid only until the statement steps again or is
    // finalized.
    return {bytes ? bytes : "", size_t(sqlite3_column_bytes(statement_, index))};
  }

 private:
  sqlite3_stmt* statement_;
  int columns_;
};

QString fromUtf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The record of one row. Texts: the row's UTF-8 values by column.
template <class Integer, class Text>
std::shared_ptr<DownloadedInfo> makeInfo(Integer integer, Text text, RepeatedTexts& types,
                                         RepeatedTexts& resolutions) {
  using C = DownloadedInfoTableRow;
  // Only type and resolution go through the shared caches; every other text becomes a new QString.
  const std::string_view type = text(C::type);
  const std::string_view resolution = text(C::resolution);
  // integer and text are callables that take a column index, so the same builder serves live rows
  // (RawRow) and copied batches (InfoBatch).
  return std::make_shared<DownloadedInfo>(integer(C::id), fromUtf8(text(C::coverImage)),
                                          fromUtf8(text(C::downloadWebIcon)), fromUtf8(text(C::title)),
                                          types.text(type.data(), int(type.size())), fromUtf8(text(C::url)),
                                          integer(C::duration), integer(C::fileSize),
                                          resolutions.text(resolution.data(), int(resolution.size())));
}

// Prepares sql (its columns in "DownloadedInfo" order) and hands `each` every row, in place. Throws
// SQLite::Exception on failure.
template <class Each>
void stepRows(SQLite::Database& db, const std::string& sql, Each each) {
  sqlite3* handle = db.getHandle();
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &raw, nullptr);
  // The statement is finalized on every way out, including the throws below and any throw from
  // each.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (prepared != SQLITE_OK) throw SQLite::Exception(handle, prepared);
  if (!raw) return;  // only white space or a comment
  // Made once and reused for every step, since it always reads the statement's current row.
  const RawRow row(raw, sqlite3_column_count(raw));
  for (;;) {
    const int step = sqlite3_step(raw);
    if (step == SQLITE_DONE) return;
    // A busy database or any other error ends the loop by throwing; rows already handed to each
    // stay handed.
    if (step != SQLITE_ROW) throw SQLite::Exception(handle, step);
    each(row);
  }
}

// Runs sql and hands each row to `each` as a record, read without a column object per value.
template <class Each>
void readInfos(SQLite::Database& db, const std::string& sql, Each each) {
  RepeatedTexts types;
  RepeatedTexts resolutions;
  // Both caches live for the whole query, so a value that repeats across rows shares one QString.
  stepRows(db, sql, [&](const RawRow& row) {
    each(makeInfo([&row](int index) { return row.integer(index); },
                  [&row](int index) { return row.text(index); }, types, resolutions));
  });
}

// Rows copied out of SQLite, to be made into records later, on another thread.
class InfoBatch {
 public:
  // Rows per batch; a full batch is handed to a pool thread.
  static constexpr int capacity = 8192;

  void add(const RawRow& row) {
    using C = DownloadedInfoTableRow;
    Copied copied;
    // Only the three integer columns a record uses are kept.
    copied.integers = {row.integer(C::id), row.integer(C::duration), row.integer(C::fileSize)};
    // Every column's text is appended to one byte string and recorded by offset and length rather
    // than by pointer, because bytes_ moves as it grows. Example: a first row whose column 0 is
    // "ab" records offset 0 and size 2, so the next column starts at 2. A non-text column records
    // size 0.
    for (int column = 0; column < C::columnCount; ++column) {
      const std::string_view text = row.text(column);
      copied.at[column] = bytes_.size();
      copied.size[column] = text.size();
      bytes_.append(text);
    }
    rows_.push_back(copied);
  }
  int size() const { return int(rows_.size()); }

  // Runs on a worker thread; the caches are local, so concurrent batches share nothing.
  QList<std::shared_ptr<DownloadedInfo>> records() const {
    using C = DownloadedInfoTableRow;
    RepeatedTexts types;
    RepeatedTexts resolutions;
    QList<std::shared_ptr<DownloadedInfo>> made;
    made.reserve(qsizetype(rows_.size()));
    for (const Copied& copied : rows_) {
      made.append(makeInfo(
          [&copied](int index) {
            // Any index other than id or duration reads fileSize; makeInfo asks only for these
            // three.
            return index == C::id         ? copied.integers[0]
                   : index == C::duration ? copied.integers[1]
                                          : copied.integers[2];
          },
          [this, &copied](int index) {
            return std::string_view(bytes_).substr(copied.at[index], copied.size[index]);
          },
          types, resolutions));
    }
    return made;
  }

 private:
  struct Copied {
    std::array<qint64, 3> integers{};  // id, duration, fileSize
    std::array<size_t, DownloadedInfoTableRow::columnCount> at{};
    std::array<size_t, DownloadedInfoTableRow::columnCount> size{};
  };
  std::string bytes_;
  std::vector<Copied> rows_;
};

// Meta rows go through SQLiteCpp and RowReader rather than the raw path used for records.
std::shared_ptr<DownloadedMetaInfo> readMetaInfo(const SQLite::Statement& row) {
  using C = DownloadedMetaInfoTableRow;
  return std::make_shared<DownloadedMetaInfo>(
      RowReader::integer(row, C::id), RowReader::integer(row, C::relatedID), RowReader::text(row, C::metaKey),
      RowReader::text(row, C::metaValue));
}

}  // namespace

// Loads both tables at once, through updateTableData().
DownloadedInfoTable::DownloadedInfoTable(const QUrl& path, const QString& documentPath)
    : DownloadedInfoTable(path, documentPath, OpenLater{}) {
  updateTableData();
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::allMetaInfos(bool* failed) {
  return searchKeyForDownloadedMetaInfo(QStringLiteral("select * from ") + metaTableName, failed);
}

void DownloadedInfoTable::updateTableData() {
  reload();
}

// Expects SQLService's lock held. The table is created if missing before it is read. Success
// replaces the cache; a busy database keeps the previous cache; any other failure drops the
// connection and empties the cache.
void DownloadedInfoTable::updateTableDataLocked() {
  if (!db) {
    return;
  }
  bool busy = false;
  std::optional<QMap<qint64, std::shared_ptr<DownloadedInfo>>> rows;
  try {
    db->exec(DownloadedInfoTableRow::create);
    QMap<qint64, std::shared_ptr<DownloadedInfo>> read;
    readInfos(*db, DownloadedInfoTableRow::selectAll,
              [&read](std::shared_ptr<DownloadedInfo> info) { read.insert(info->id, std::move(info)); });
    rows = std::move(read);
  } catch (const std::exception& error) {
    LOG_ERROR_AT("updateTableData()", QString::fromUtf8(error.what()));
    busy = SQLService::isBusy(error);
  }
  if (busy) {
    return;  // the rows of the last load stay; the next change loads again
  }
  if (!rows) {
    db.reset();
    tableData_.clear();
    return;
  }
  tableData_ = std::move(*rows);
  // The meta table is read only after the records succeeded, with the same three outcomes. A
  // failed meta load leaves tableData_ already replaced.
  auto metaRows = TableStatements::loadTable(*db, DownloadedMetaInfoTableRow::create,
                                             DownloadedMetaInfoTableRow::selectAll, readMetaInfo,
                                             "updateTableData()", &busy);
  if (busy) {
    return;
  }
  if (!metaRows) {
    db.reset();
    metaTableData_.clear();
    return;
  }
  metaTableData_ = std::move(*metaRows);
}

// sql runs as given. A failure is logged and answers an empty list, the same as a query that
// matches nothing.
QList<std::shared_ptr<DownloadedInfo>> DownloadedInfoTable::searchKeyForDownloadedInfo(const QString& sql) {
  const auto held = SQLService::lock();
  SQLite::Database* handle = openLocked(held);
  if (!handle) return {};
  QList<std::shared_ptr<DownloadedInfo>> rows;
  try {
    readInfos(*handle, sql.toStdString(),
              [&rows](std::shared_ptr<DownloadedInfo> info) { rows.append(std::move(info)); });
  } catch (const std::exception& error) {
    LOG_ERROR_AT("searchKeyForDownloadedInfo(with:)", QString::fromUtf8(error.what()));
    return {};
  }
  return rows;
}

// The lock is held only while the rows are stepped; records are made on QtConcurrent threads. made
// can run on several threads at once and in any batch order, and batch gives each group's place in
// the query.
bool DownloadedInfoTable::readAllInfos(
    const std::function<void(int batch, QList<std::shared_ptr<DownloadedInfo>> records)>& made) {
  QList<QFuture<void>> making;
  const auto finishMaking = [&making] {
    // A batch no thread has taken yet runs here.
    for (QFuture<void>& future : making) future.waitForFinished();
  };
  const auto hand = [&making, &made](InfoBatch batch, int index) {
    // The batch moves into the task; made is captured by reference, which holds because
    // finishMaking() waits before this method returns.
    making.append(
        QtConcurrent::run([batch = std::move(batch), index, &made] { made(index, batch.records()); }));
  };
  bool read = false;
  {
    const auto held = SQLService::lock();
    if (SQLite::Database* handle = openLocked(held)) {
      try {
        InfoBatch batch;
        stepRows(*handle, std::string("select * from ") + tableName, [&](const RawRow& row) {
          batch.add(row);
          if (batch.size() == InfoBatch::capacity)
            hand(std::exchange(batch, InfoBatch()), int(making.size()));
        });
        if (batch.size() > 0) hand(std::move(batch), int(making.size()));
        read = true;
      } catch (const std::exception& error) {
        LOG_ERROR_AT("readAllInfos()", QString::fromUtf8(error.what()));
      }
    }
  }
  // Waits outside the lock, and also after a failure, so no task outlives made. On failure the
  // answer is false even though earlier batches may already have reached made.
  finishMaking();
  return read;
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::searchKeyForDownloadedMetaInfo(
    const QString& sql, bool* failed) {
  const auto held = SQLService::lock();
  return TableStatements::search(openLocked(held), sql, readMetaInfo, "searchKeyForDownloadedMetaInfo(with:)",
                                 failed);
}

std::pair<qint64, QString> DownloadedInfoTable::insert(const DownloadedInfo& info) {
  const auto held = SQLService::lock();
  if (!openLocked(held)) {
    // A failure answers -1 with a message; success pairs the new row id with "Empty".
    return {-1, QStringLiteral("Empty")};
  }
  std::optional<std::string> sql;
  qint64 rowID = -1;
  try {
    SQLite::Statement statement(*db, DownloadedInfoTableRow::insert);
    // Kept so that a failure message can name the statement.
    sql = statement.getQuery();
    // Absent optional texts are stored as empty strings.
    statement.bind(1, info.coverImage.value_or(QString()).toStdString());
    statement.bind(2, info.downloadWebIcon.value_or(QString()).toStdString());
    statement.bind(3, info.title.toStdString());
    statement.bind(4, info.type.toStdString());
    statement.bind(5, info.url.toStdString());
    statement.bind(6, static_cast<int64_t>(info.duration));
    statement.bind(7, static_cast<int64_t>(info.fileSize));
    statement.bind(8, info.resolution.toStdString());
    statement.exec();
    rowID = db->getLastInsertRowid();
  } catch (const std::exception& error) {
    return {-1, SQLService::failureMessage(error, sql)};
  }
  // Both caches are reloaded only after a successful insert.
  updateTableDataLocked();
  return {rowID, QStringLiteral("Empty")};
}

namespace {

// sql always holds the statement that is running, so a throw leaves the caller the failing query;
// it is cleared between the two.
void deleteRows(SQLite::Database& db, qint64 id, std::optional<std::string>& sql) {
  SQLite::Statement rows(db, DownloadedInfoTableRow::deleteByID);
  sql = rows.getQuery();
  rows.bind(1, static_cast<int64_t>(id));
  rows.exec();
  sql.reset();
  SQLite::Statement metaRows(db, DownloadedMetaInfoTableRow::deleteByRelatedID);
  sql = metaRows.getQuery();
  metaRows.bind(1, static_cast<int64_t>(id));
  metaRows.exec();
}

}  // namespace

void DownloadedInfoTable::deleteInfo(const DownloadedInfo& info, const Finish& finish) {
  // info and this are captured by reference: the record's row and its meta rows are deleted
  // through deleteRows(), and the caches are reloaded through updateTableDataLocked().
  TableStatements::changeThenFinish([this](const auto& held) { return openLocked(held); },
                                    [&](std::optional<std::string>& sql) { deleteRows(*db, info.id, sql); },
                                    [this] { updateTableDataLocked(); }, finish, QString());
}

void DownloadedInfoTable::deleteInfos(
    const QList<DownloadedInfo>& infos,
    const std::function<void(int index, bool success, const QString& message)>& finish) {
  // Every outcome starts as failed with no message, so when the database cannot be opened each
  // record reports false and "".
  QList<std::pair<bool, QString>> outcomes(infos.size(), {false, QString()});
  {
    const auto held = SQLService::lock();
    if (openLocked(held)) deleteInfosLocked(infos, outcomes);
  }
  // finish runs after the lock is released, once per record, in input order.
  if (!finish) return;
  for (int i = 0; i < outcomes.size(); ++i) finish(i, outcomes.at(i).first, outcomes.at(i).second);
}

void DownloadedInfoTable::deleteInfosLocked(const QList<DownloadedInfo>& infos,
                                            QList<std::pair<bool, QString>>& outcomes) {
  // One transaction for the whole batch (a commit per statement costs a disk sync each), each record in a
  // savepoint of its own, so that a record whose statements fail stays whole while the others go.
  sqlite3* handle = db->getHandle();
  qsizetype openedAt = -1;  // the first record of the open transaction, -1 when none is open
  // Records deleted since openedAt were not deleted after all: the transaction they were in ended unsaved.
  const auto undone = [&](qsizetype end, const QString& message) {
    // From openedAt up to end, each record marked deleted is marked failed with the message.
    // Example: openedAt 3 and a failure at 7 that ends the transaction turn the successes 3 to 6
    // into failures.
    for (qsizetype i = openedAt; i >= 0 && i < end; ++i) {
      if (outcomes.at(i).first) outcomes[i] = {false, message};
    }
    openedAt = -1;
  };
  std::optional<SQLite::Statement> rows;
  std::optional<SQLite::Statement> metaRows;
  for (qsizetype i = 0; i < infos.size(); ++i) {
    std::optional<std::string> sql;
    try {
      if (openedAt < 0) {
        db->exec("BEGIN");
        openedAt = i;
      }
      // Prepared once and reused through tryReset() for every record; both are finalized after the
      // loop, before COMMIT.
      if (!rows) rows.emplace(*db, DownloadedInfoTableRow::deleteByID);
      if (!metaRows) metaRows.emplace(*db, DownloadedMetaInfoTableRow::deleteByRelatedID);
      db->exec("SAVEPOINT record");
      try {
        rows->tryReset();
        sql = rows->getQuery();
        rows->bind(1, static_cast<int64_t>(infos.at(i).id));
        rows->exec();
        metaRows->tryReset();
        sql = metaRows->getQuery();
        metaRows->bind(1, static_cast<int64_t>(infos.at(i).id));
        metaRows->exec();
        sql.reset();
        db->exec("RELEASE record");
        outcomes[i] = {true, QString()};
      } catch (const std::exception& error) {
        outcomes[i] = {false, SQLService::failureMessage(error, sql)};
        // When autocommit is back on, the error has already rolled back the whole transaction, so
        // earlier records released in it are lost too. Otherwise only this record's savepoint is
        // undone.
        if (sqlite3_get_autocommit(handle)) {
          undone(i, outcomes.at(i).second);
        } else {
          db->exec("ROLLBACK TO record");
          db->exec("RELEASE record");
        }
      }
    } catch (const std::exception& error) {
      // Starting the transaction or a savepoint failed, or ending one: nothing of this record was kept.
      const QString message = SQLService::failureMessage(error, std::nullopt);
      // A message already set by the inner failure is kept.
      if (!outcomes.at(i).first && outcomes.at(i).second.isEmpty()) outcomes[i] = {false, message};
      // i + 1 includes this record. openedAt is now -1, so the next record begins a new
      // transaction.
      if (sqlite3_get_autocommit(handle)) undone(i + 1, message);
    }
  }
  rows.reset();
  metaRows.reset();
  if (openedAt >= 0) {
    try {
      db->exec("COMMIT");
    } catch (const std::exception& error) {
      undone(infos.size(), SQLService::failureMessage(error, std::nullopt));
      // If the transaction is still open after the failed COMMIT, it is rolled back so that the
      // connection is not left inside it.
      if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  // The last load less the deleted records: the same as reading the tables again, at a fraction of the
  // cost, since every change to them goes through this object.
  QSet<qint64> deleted;
  for (qsizetype i = 0; i < infos.size(); ++i) {
    if (outcomes.at(i).first) deleted.insert(infos.at(i).id);
  }
  if (deleted.isEmpty()) return;
  // Only records whose deletion was committed leave the caches.
  for (const qint64 id : std::as_const(deleted)) tableData_.remove(id);
  metaTableData_.removeIf(
      [&deleted](const auto& entry) { return deleted.contains(entry.value()->relatedID); });
}

// A copy taken under the lock, so a caller never reads the map while another thread replaces it.
QMap<qint64, std::shared_ptr<DownloadedInfo>> DownloadedInfoTable::tableData() const {
  const auto held = SQLService::lock();
  return tableData_;
}

QMap<qint64, std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::metaTableData() const {
  const auto held = SQLService::lock();
  return metaTableData_;
}

bool DownloadedInfoTable::isUsable() const {
  const auto held = SQLService::lock();
  // Usable while a connection is open or openLater_ still holds a value.
  return db != nullptr || openLater_.has_value();
}
