/*
 * Carries out the table's operations over the shared SQLite connection, each taking SQLService's
 * lock and getting the connection through openLocked before it touches the database. Single
 * records and searches go through readInfos, which steps raw rows and builds DownloadedInfo
 * objects, sharing repeated type and resolution strings. readRecords instead copies rows into
 * InfoBatch buffers and packs each full batch into DownloadedRecords on QtConcurrent threads while
 * the next batch is read, then joins the parts. Writes bind every value as a parameter and run
 * updateTableDataLocked while still locked. Completions and notifications run only after the lock
 * is released.
 */
#include "Services/Models/DownloadedInfoTable.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <string_view>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "Services/Models/DownloadedMetaInfoTableRow.h"
#include "Services/Models/MappedAllocator.h"
#include "Services/Models/RawRows.h"
#include "Services/Models/RecordStored.h"
#include "Services/Models/RowReader.h"
#include "Services/Models/TableStatements.h"

namespace {

// Texts that repeat from row to row (the type, the resolution tags) read once and shared: a table of
// 100,000 records holds a handful of distinct values, and each QString made is an allocation.
class RepeatedTexts {
 public:
  // Returns the stored QString when the same bytes are among the cached values. Otherwise the
  // entry at next_ is overwritten in turn, so a ninth distinct value replaces the first one
  // stored, and a value seen again after that is decoded anew.
  QString text(const char* bytes, int size) {
    const std::string_view value(bytes, size_t(size));
    for (const Entry& entry : entries_) {
      if (entry.used && entry.bytes == value) return entry.text;
    }
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    entry = Entry{true, std::string(value), QString::fromUtf8(bytes, size)};
    return entry.text;
  }

 private:
  struct Entry {
    bool used = false;
    std::string bytes;
    QString text;
  };
  // With eight or fewer distinct values in a read, each is decoded once. Beyond that, entries are
  // replaced round-robin; a byte-for-byte match is still required, so no text is ever mixed up.
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

using RawRow = RawRows::Row;

QString fromUtf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The record of one row. Texts: the row's UTF-8 values by column.
template <class Integer, class Text>
std::shared_ptr<DownloadedInfo> makeInfo(Integer integer, Text text, RepeatedTexts& types,
                                         RepeatedTexts& resolutions) {
  using C = DownloadedInfoTableRow;
  // Type and resolution stay raw views so the caches can compare bytes before any QString is made;
  // the other texts are decoded for every row.
  const std::string_view type = text(C::type);
  const std::string_view resolution = text(C::resolution);
  return std::make_shared<DownloadedInfo>(integer(C::id), fromUtf8(text(C::coverImage)),
                                          fromUtf8(text(C::downloadWebIcon)), fromUtf8(text(C::title)),
                                          types.text(type.data(), int(type.size())), fromUtf8(text(C::url)),
                                          integer(C::duration), integer(C::fileSize),
                                          resolutions.text(resolution.data(), int(resolution.size())));
}

// Runs sql and hands each row to `each` as a record, read without a column object per value.
template <class Each>
void readInfos(SQLite::Database& db, const std::string& sql, Each each,
               std::optional<qint64> id = std::nullopt) {
  // The caches live for one call, so texts are shared only among the rows of this statement.
  RepeatedTexts types;
  RepeatedTexts resolutions;
  // id, when given, goes to RawRows::step together with the statement; infoWithID uses it for its
  // single-row query.
  RawRows::step(
      db, sql,
      [&](const RawRow& row) {
        each(makeInfo([&row](int index) { return row.integer(index); },
                      [&row](int index) { return row.text(index); }, types, resolutions));
      },
      id);
}

// Rows copied out of SQLite, to be packed later, on another thread.
class InfoBatch {
 public:
  // Rows per batch; readRecords hands a batch off exactly when it reaches this size.
  static constexpr int capacity = 8192;

  void add(const RawRow& row) {
    using C = DownloadedInfoTableRow;
    if (rows_.empty()) {
      // Room for a batch of typical rows: growing by doubling would copy the batch over and over.
      rows_.reserve(capacity);
      // 8192 rows times 320 bytes reserves 2,621,440 bytes of text up front.
      bytes_.reserve(size_t(capacity) * 320);
    }
    Copied copied;
    copied.integers = {row.integer(C::id), row.integer(C::duration), row.integer(C::fileSize)};
    // Only the five kPacked columns are copied, so at and size stay zero for the others,
    // downloadWebIcon included. Each offset is taken before its text is appended: with 100 bytes
    // already stored, a cover "a.jpg" gets at 100 and size 5.
    for (const int column : kPacked) {
      const std::string_view text = row.text(column);
      copied.at[column] = bytes_.size();
      copied.size[column] = text.size();
      bytes_.append(text);
    }
    rows_.push_back(copied);
  }
  int size() const { return int(rows_.size()); }
  // Empty again, its room kept for the next batch.
  void clear() {
    rows_.clear();
    bytes_.clear();
  }

  // Replays the batch in row order into a fresh Builder whose reserve is sized to this batch. It
  // is const, so it can run on a pool thread that alone holds the batch.
  DownloadedRecords pack() const {
    using C = DownloadedInfoTableRow;
    DownloadedRecords::Builder builder;
    builder.reserve(qsizetype(rows_.size()), qsizetype(bytes_.size()));
    for (const Copied& copied : rows_) {
      // builder.add appends the bytes it keeps to its own blocks, so these views need to last only
      // for the call.
      const auto text = [this, &copied](int column) {
        return std::string_view(bytes_).substr(copied.at[column], copied.size[column]);
      };
      builder.add(DownloadedRecords::Values{copied.integers[0], copied.integers[1], copied.integers[2],
                                            text(C::coverImage), text(C::title), text(C::type), text(C::url),
                                            text(C::resolution)});
    }
    return builder.finish();
  }

 private:
  // The texts the list keeps (the site icon is read when a delete needs it).
  static constexpr std::array<int, 5> kPacked{
      DownloadedInfoTableRow::coverImage, DownloadedInfoTableRow::title, DownloadedInfoTableRow::type,
      DownloadedInfoTableRow::url, DownloadedInfoTableRow::resolution};
  struct Copied {
    std::array<qint64, 3> integers{};  // id, duration, fileSize
    // Indexed by column number, so each array has columnCount slots even though only five are
    // filled.
    std::array<size_t, DownloadedInfoTableRow::columnCount> at{};
    std::array<size_t, DownloadedInfoTableRow::columnCount> size{};
  };
  // Mapped apart from the heap: a load's batches come and go by the dozen megabytes.
  MappedBytes bytes_;
  MappedVector<Copied> rows_;
};

// Builds one meta record from a stepped statement, reading its columns by position.
std::shared_ptr<DownloadedMetaInfo> readMetaInfo(const SQLite::Statement& row) {
  using C = DownloadedMetaInfoTableRow;
  return std::make_shared<DownloadedMetaInfo>(
      RowReader::integer(row, C::id), RowReader::integer(row, C::relatedID), RowReader::text(row, C::metaKey),
      RowReader::text(row, C::metaValue));
}

}  // namespace

// Delegates to the OpenLater constructor, then loads at once instead of at the first operation.
DownloadedInfoTable::DownloadedInfoTable(const QUrl& path, const QString& documentPath)
    : DownloadedInfoTable(path, documentPath, OpenLater{}) {
  updateTableData();
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::allMetaInfos(bool* failed) {
  // Goes through searchKeyForDownloadedMetaInfo, so locking, logging and `failed` are handled in
  // one place.
  return searchKeyForDownloadedMetaInfo(QStringLiteral("select * from ") + metaTableName, failed);
}

void DownloadedInfoTable::updateTableData() {
  reload();
}

// Runs with the lock already held. Each pair creates its table when missing and runs that table's
// select to prove it readable; the string names the caller in the log.
void DownloadedInfoTable::updateTableDataLocked() {
  checkTablesLocked({{DownloadedInfoTableRow::create, DownloadedInfoTableRow::selectAll},
                     {DownloadedMetaInfoTableRow::create, DownloadedMetaInfoTableRow::selectAll}},
                    "updateTableData()");
}

// Holds the lock for the whole read. An unopenable connection or any exception gives an empty
// list, so a failure partway through returns no rows rather than some.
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

// Each full batch is swapped for a spare or new one and packed on the pool while stepping goes on.
// For 100,000 rows that is 12 batches of 8192 handed during the read plus a last one of 1,696, 13
// parts in all. Parts are collected in the order they were handed, so the records keep the table's
// row order.
std::optional<DownloadedRecords> DownloadedInfoTable::readRecords() {
  QList<QFuture<DownloadedRecords>> packing;
  // Batches packed are used again: the pages of a new one are each a fault, and a load of 100,000 records
  // fills a dozen.
  std::mutex spareGuard;
  std::vector<InfoBatch> spares;
  // Guarded because pool tasks push cleared batches back while this thread takes them.
  const auto nextBatch = [&] {
    const std::lock_guard lock(spareGuard);
    if (spares.empty()) return InfoBatch();
    InfoBatch batch = std::move(spares.back());
    spares.pop_back();
    return batch;
  };
  bool read = false;
  {
    const auto held = SQLService::lock();
    if (SQLite::Database* handle = openLocked(held)) {
      try {
        InfoBatch batch;
        const auto hand = [&](InfoBatch full) {
          // full is moved into the task, which owns it until it returns it to spares. spareGuard
          // and spares are captured by reference.
          packing.append(QtConcurrent::run([&spareGuard, &spares, full = std::move(full)]() mutable {
            DownloadedRecords part = full.pack();
            full.clear();
            const std::lock_guard lock(spareGuard);
            spares.push_back(std::move(full));
            return part;
          }));
        };
        RawRows::step(*handle, std::string("select * from ") + tableName, [&](const RawRow& row) {
          batch.add(row);
          // std::exchange hands off the full batch and puts the next one in its place in one step,
          // so the following row lands in an empty batch.
          if (batch.size() == InfoBatch::capacity) hand(std::exchange(batch, nextBatch()));
        });
        // The last, partial batch. None is handed when the row count is a multiple of 8192 or the
        // table is empty.
        if (batch.size() > 0) hand(std::move(batch));
        read = true;
      } catch (const std::exception& error) {
        LOG_ERROR_AT("readRecords()", QString::fromUtf8(error.what()));
      }
    }
  }
  // A batch no thread has taken yet is packed here.
  std::vector<DownloadedRecords> parts;
  parts.reserve(size_t(packing.size()));
  // Every future is waited on even when the read failed, because each task refers to spareGuard
  // and spares on this stack; returning earlier would leave those references dangling.
  for (QFuture<DownloadedRecords>& future : packing) parts.push_back(future.takeResult());
  // After a failure the packed parts are dropped, so a partial list is never returned.
  if (!read) return std::nullopt;
  // An empty table gives no parts, and join then makes an empty record set.
  return DownloadedRecords::join(std::move(parts));
}

std::shared_ptr<DownloadedInfo> DownloadedInfoTable::infoWithID(qint64 id) {
  const auto held = SQLService::lock();
  SQLite::Database* handle = openLocked(held);
  if (!handle) return nullptr;
  std::shared_ptr<DownloadedInfo> found;
  try {
    // Each stepped row overwrites found. The primary-key filter lets at most one row arrive, and
    // an absent id leaves found null.
    readInfos(
        *handle, std::string("select * from ") + tableName + " where id = ?",
        [&found](std::shared_ptr<DownloadedInfo> info) { found = std::move(info); }, id);
  } catch (const std::exception& error) {
    LOG_ERROR_AT("infoWithID()", QString::fromUtf8(error.what()));
    return nullptr;
  }
  return found;
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::searchKeyForDownloadedMetaInfo(
    const QString& sql, bool* failed) {
  const auto held = SQLService::lock();
  return TableStatements::search(openLocked(held), sql, readMetaInfo, "searchKeyForDownloadedMetaInfo(with:)",
                                 failed);
}

std::optional<bool> DownloadedInfoTable::containsFile(const QString& path, qint64 fileSize) {
  const auto held = SQLService::lock();
  return TableStatements::containsFile(openLocked(held), tableName, "url", path, fileSize);
}

// The result is built inside a lambda so the lock is released when the lambda returns; the
// notification below comes only after that.
std::pair<qint64, QString> DownloadedInfoTable::insert(const DownloadedInfo& info, bool* busy) {
  if (busy) *busy = false;
  const std::pair<qint64, QString> inserted = [&]() -> std::pair<qint64, QString> {
    // The connection itself may be held by another of our threads, waiting for the database.
    const std::optional<SQLService::Lock> held = SQLService::lockWithinWait();
    // The lock was not granted within the wait: reported as busy, with nothing written.
    if (!held) {
      if (busy) *busy = true;
      return {-1, QStringLiteral("database is locked")};
    }
    if (!openLocked(*held)) {
      return {-1, QStringLiteral("Empty")};
    }
    // Keeps the statement text once it is prepared, so a failure message can name it; a failure
    // while preparing leaves it empty.
    std::optional<std::string> sql;
    qint64 rowID = -1;
    try {
      SQLite::Statement statement(*db, DownloadedInfoTableRow::insert);
      sql = statement.getQuery();
      // An absent cover or site icon is stored as an empty string, since every column is NOT NULL.
      statement.bind(1, info.coverImage.value_or(QString()).toStdString());
      statement.bind(2, info.downloadWebIcon.value_or(QString()).toStdString());
      statement.bind(3, info.title.toStdString());
      statement.bind(4, info.type.toStdString());
      statement.bind(5, info.url.toStdString());
      statement.bind(6, static_cast<int64_t>(info.duration));
      statement.bind(7, static_cast<int64_t>(info.fileSize));
      statement.bind(8, info.resolution.toStdString());
      statement.exec();
      // The new id is the connection's last insert, read before anything else can run on the
      // connection under this lock.
      rowID = db->getLastInsertRowid();
    } catch (const std::exception& error) {
      // busy tells only whether this failure was the database being busy.
      if (busy) *busy = SQLService::isBusy(error);
      return {-1, SQLService::failureMessage(error, sql)};
    }
    // Rechecked while still locked; the reply stays the new id whatever the check finds.
    updateTableDataLocked();
    return {rowID, QStringLiteral("Empty")};
  }();
  // Told once the lock is released: a list on screen reads its records again.
  if (inserted.first != -1) NotificationCenter::defaultCenter().post(RecordStored::downloaded, this);
  return inserted;
}

namespace {

// Deletes the record's row first, then its meta rows by relatedID. sql holds whichever statement
// is running and is cleared between them, so a thrown error is reported with the statement that
// failed.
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
  // The steps go to TableStatements::changeThenFinish: openLocked for the connection, deleteRows
  // as the change, updateTableDataLocked afterwards, and finish for the outcome.
  TableStatements::changeThenFinish([this](const auto& held) { return openLocked(held); },
                                    [&](std::optional<std::string>& sql) { deleteRows(*db, info.id, sql); },
                                    [this] { updateTableDataLocked(); }, finish, QString());
}

void DownloadedInfoTable::deleteInfos(
    const QList<DownloadedInfo>& infos,
    const std::function<void(int index, bool success, const QString& message)>& finish) {
  // Every outcome starts as (false, empty), which is what each record reports when the connection
  // cannot be opened.
  QList<std::pair<bool, QString>> outcomes(infos.size(), {false, QString()});
  {
    const auto held = SQLService::lock();
    if (openLocked(held)) deleteInfosLocked(infos, outcomes);
  }
  // Runs only after the lock's scope has closed, so finish may use the table again.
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
    // Only records marked deleted are turned into failures. With openedAt at -1 the loop body
    // never runs.
    for (qsizetype i = openedAt; i >= 0 && i < end; ++i) {
      if (outcomes.at(i).first) outcomes[i] = {false, message};
    }
    openedAt = -1;
  };
  std::optional<SQLite::Statement> rows;
  std::optional<SQLite::Statement> metaRows;
  // Example with five records where the third's statement fails and the transaction survives:
  // ROLLBACK TO undoes only the third, and records 1, 2, 4 and 5 are kept at COMMIT. If the
  // failure ended the transaction instead, records 1 and 2 are marked failed with the third's
  // message, and record 4 opens a new transaction.
  for (qsizetype i = 0; i < infos.size(); ++i) {
    std::optional<std::string> sql;
    try {
      if (openedAt < 0) {
        db->exec("BEGIN");
        openedAt = i;
      }
      // Each statement is prepared once for the batch and reset before each use, rather than
      // prepared per record.
      if (!rows) rows.emplace(*db, DownloadedInfoTableRow::deleteByID);
      if (!metaRows) metaRows.emplace(*db, DownloadedMetaInfoTableRow::deleteByRelatedID);
      // The savepoint has the same name for every record. It is released, or rolled back to and
      // released, before the next one starts, so savepoints never pile up.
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
        // SQLite back in autocommit means the error already rolled back the whole transaction,
        // savepoint included.
        if (sqlite3_get_autocommit(handle)) {
          undone(i, outcomes.at(i).second);
        } else {
          // ROLLBACK TO leaves the savepoint in place; RELEASE removes it so the next record's
          // SAVEPOINT does not nest inside it.
          db->exec("ROLLBACK TO record");
          db->exec("RELEASE record");
        }
      }
    } catch (const std::exception& error) {
      // Starting the transaction or a savepoint failed, or ending one: nothing of this record was kept.
      const QString message = SQLService::failureMessage(error, std::nullopt);
      // Keeps the message the inner catch already set rather than replacing it with this one.
      if (!outcomes.at(i).first && outcomes.at(i).second.isEmpty()) outcomes[i] = {false, message};
      // i + 1 covers this record too, but undone changes it only if it was marked deleted.
      if (sqlite3_get_autocommit(handle)) undone(i + 1, message);
    }
  }
  // The statements are finalized before COMMIT, so none of this batch's prepared statements is
  // left on the connection when the transaction ends.
  rows.reset();
  metaRows.reset();
  if (openedAt >= 0) {
    try {
      db->exec("COMMIT");
    } catch (const std::exception& error) {
      undone(infos.size(), SQLService::failureMessage(error, std::nullopt));
      // Rolls back through the C API, which reports failure as a return code instead of throwing,
      // so nothing escapes this catch.
      if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
}

QMap<qint64, std::shared_ptr<DownloadedInfo>> DownloadedInfoTable::tableData() {
  QMap<qint64, std::shared_ptr<DownloadedInfo>> rows;
  // A failed read gives an empty map, the same as an empty table.
  for (std::shared_ptr<DownloadedInfo>& info :
       searchKeyForDownloadedInfo(QStringLiteral("select * from ") + tableName))
    rows.insert(info->id, std::move(info));
  return rows;
}

QMap<qint64, std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::metaTableData() {
  const auto held = SQLService::lock();
  // Reads the meta rows through their fixed selectAll statement rather than select *.
  return TableStatements::readTable(openLocked(held), DownloadedMetaInfoTableRow::selectAll, readMetaInfo,
                                    "metaTableData()");
}
