#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The one SQLite connection of the process ("<data folder>/db.sqlite3"), shared by both table objects.
//
// Lock order: a table object's creation guard (DownloadedInfoTable::shared, ConvertedInfoTable::shared),
// then mutex() below. mutex() guards the open and is held across each whole operation of a table object, so
// that a reload never interleaves with a write and an error text belongs to the statement that failed.
// Nothing is called back while it is held.
class SQLService {
 public:
  using Connection = std::shared_ptr<SQLite::Database>;

  // The shared connection, opened first when there is none: the folder at documentPath is made when nothing
  // is there, then "<path>/db.sqlite3" is opened for reading and writing (created when missing). Once open,
  // later calls answer it and ignore their arguments. A failed open is logged and answers null; the next call
  // tries again.
  static Connection main(const QUrl& path, const QString& documentPath);

  // The same for a caller that already holds mutex() (held proves it).
  static Connection main(const QUrl& path, const QString& documentPath,
                         const std::unique_lock<std::mutex>& held);

  // The open connection, or null.
  static Connection connection();

  static std::unique_lock<std::mutex> lock();

  // The text a table operation reports for a failed statement: for a constraint failure (primary code 19)
  // "<SQLite message>, (19, Optional(<SQL>))", or "(19, nil)" when no statement is known; otherwise the
  // error's own text.
  static QString failureMessage(const std::exception& error, const std::optional<std::string>& sql);

  // Tests only: forgets the connection, so that the next main() opens again (table objects keep theirs).
  static void forgetConnectionForTesting();

 private:
  static std::mutex& mutex();
};
