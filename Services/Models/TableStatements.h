#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QList>
#include <QMap>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "Services/LogAt.h"
#include "Services/SQLService.h"

// The reads and changes every table shares. The reads expect the caller to hold SQLService's lock;
// `function` is the operation name the log line carries, and must be a string literal.
namespace TableStatements {

template <class Read>
using RowOf = decltype(std::declval<Read>()(std::declval<const SQLite::Statement&>()));

// Creates the table when missing and reads its first row: the table is there and can be read. A failure is
// logged and answers false: the caller then drops its connection, because every later statement would
// fail alike; but not when another process held the database past the busy wait (`*busy` is then set):
// that passes. The rows themselves are read when someone asks for them, never kept here: a table of
// 100,000 records held as objects costs over a hundred megabytes.
inline bool checkTable(SQLite::Database& db, const char* create, const char* selectAll, const char* function,
                       bool* busy) {
  *busy = false;
  try {
    db.exec(create);
    SQLite::Statement select(db, selectAll);
    select.executeStep();
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR_AT(function, QString::fromUtf8(error.what()));
    *busy = SQLService::isBusy(error);
    return false;
  }
}

// Reads a whole table, keyed by each row's id. A failure is logged and reads as no rows.
template <class Read>
QMap<qint64, RowOf<Read>> readTable(SQLite::Database* db, const char* selectAll, Read read,
                                    const char* function) {
  QMap<qint64, RowOf<Read>> rows;
  if (!db) return rows;
  try {
    SQLite::Statement select(*db, selectAll);
    while (select.executeStep()) {
      auto row = read(select);
      rows.insert(row->id, std::move(row));
    }
  } catch (const std::exception& error) {
    LOG_ERROR_AT(function, QString::fromUtf8(error.what()));
    return {};
  }
  return rows;
}

// Runs a caller's own SELECT text. A failure is logged and reads as no rows, as does a missing connection;
// either sets `*failed` when given, so that a reader can tell an empty table from one it could not read.
template <class Read>
QList<RowOf<Read>> search(SQLite::Database* db, const QString& sql, Read read, const char* function,
                          bool* failed = nullptr) {
  if (failed) {
    *failed = !db;
  }
  if (!db) {
    return {};
  }
  QList<RowOf<Read>> rows;
  try {
    SQLite::Statement statement(*db, sql.toStdString());
    while (statement.executeStep()) {
      rows.append(read(statement));
    }
  } catch (const std::exception& error) {
    LOG_ERROR_AT(function, QString::fromUtf8(error.what()));
    if (failed) {
      *failed = true;
    }
    return {};
  }
  return rows;
}

// Whether a row of table names the file at path in column, with this size; none (logged) when that cannot
// be read. The caller holds SQLService's lock.
inline std::optional<bool> containsFile(SQLite::Database* db, const std::string& table, const char* column,
                                        const QString& path, qint64 fileSize) {
  if (!db) return std::nullopt;
  try {
    SQLite::Statement statement(
        *db, "select 1 from " + table + " where " + column + " = ? and fileSize = ? limit 1");
    statement.bind(1, path.toStdString());
    statement.bind(2, static_cast<int64_t>(fileSize));
    return statement.executeStep();
  } catch (const std::exception& error) {
    LOG_ERROR_AT("containsFile()", QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

// One change under the database lock. `change(sql)` prepares, binds and runs its statements, keeping the text
// in flight in `sql` for the failure message; a success then checks the table again, still under the lock.
// `finish` hears the outcome only once the lock is released, so it may read the table again. It gets
// `quietMessage` when nothing failed, and false with `quietMessage` when there is no connection. `open()`
// answers the connection under the lock (a table made through shared() opens on first use). `*busy`, when
// given, tells a failure that is another program holding the database past the wait (or the connection
// itself not free within the thread's SQLService::WaitAtMost).
template <class Open, class Change, class Reload>
void changeThenFinish(Open open, Change change, Reload reload,
                      const std::function<void(bool, const QString&)>& finish, const QString& quietMessage,
                      bool* busy = nullptr) {
  bool success = false;
  QString message = quietMessage;
  if (busy) *busy = false;
  {
    // The connection itself may be held by another of our threads, waiting for the database.
    const std::optional<SQLService::Lock> held = SQLService::lockWithinWait();
    if (!held) {
      message = QStringLiteral("database is locked");
      if (busy) *busy = true;
    } else if (open(*held)) {
      std::optional<std::string> sql;
      try {
        change(sql);
        success = true;
      } catch (const std::exception& error) {
        message = SQLService::failureMessage(error, sql);
        if (busy) *busy = SQLService::isBusy(error);
      }
      if (success) {
        reload();
      }
    }
  }
  if (finish) {
    finish(success, message);
  }
}

}  // namespace TableStatements
