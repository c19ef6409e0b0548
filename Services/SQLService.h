#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <QString>
#include <QUrl>
#include <chrono>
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
//
// Another process (a second Quillon, a backup tool) may hold the database for a while: a statement then waits
// for the lock, up to busyTimeout(), before it fails as busy. A record is thus delayed rather than lost, and
// for that reason no table operation is ever run on the main thread. The wait ends early once the
// application quits (Fetchora::isShuttingDown()), so that no worker keeps the process alive for it, and a
// thread may ask for a shorter one (WaitAtMost).
class SQLService {
 public:
  using Connection = std::shared_ptr<SQLite::Database>;
  using Lock = std::unique_lock<std::timed_mutex>;

  // While one lives, the thread that made it waits at most wait for the database: for the lock another
  // connection holds, and for the connection itself, which another thread of ours may hold while it waits
  // (lockWithinWait()). Nested, the innermost counts.
  class WaitAtMost {
   public:
    explicit WaitAtMost(std::chrono::milliseconds wait);
    ~WaitAtMost();
    WaitAtMost(const WaitAtMost&) = delete;
    WaitAtMost& operator=(const WaitAtMost&) = delete;

   private:
    std::optional<std::chrono::milliseconds> before_;
  };

  // The shared connection, opened first when there is none: the folder at documentPath is made when nothing
  // is there, then "<path>/db.sqlite3" is opened for reading and writing (created when missing). Once open,
  // later calls answer it and ignore their arguments. A failed open is logged and answers null; the next call
  // tries again.
  static Connection main(const QUrl& path, const QString& documentPath);

  // The same for a caller that already holds mutex() (held proves it).
  static Connection main(const QUrl& path, const QString& documentPath, const Lock& held);

  // The open connection, or null.
  static Connection connection();

  static Lock lock();
  // lock(), but within the thread's WaitAtMost when one lives: none when the connection was not free by
  // then, which reads as a busy database.
  static std::optional<Lock> lockWithinWait();

  // How long a statement waits for a lock another connection holds: 30 s.
  static std::chrono::milliseconds busyTimeout();
  // Whether a failure is a lock that was not given up within the wait (SQLITE_BUSY or SQLITE_LOCKED).
  static bool isBusy(const std::exception& error);

  // The text a table operation reports for a failed statement: for a constraint failure (primary code 19)
  // "<SQLite message>, (19, Optional(<SQL>))", or "(19, nil)" when no statement is known; otherwise the
  // error's own text.
  static QString failureMessage(const std::exception& error, const std::optional<std::string>& sql);

  // Tests only: forgets the connection, so that the next main() opens again (table objects keep theirs).
  static void forgetConnectionForTesting();
  // Tests only: a shorter wait, for this and every later connection; zero restores the default.
  static void setBusyTimeoutForTesting(std::chrono::milliseconds timeout);

 private:
  static std::timed_mutex& mutex();
};
