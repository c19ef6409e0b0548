#include "Services/SQLService.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <iterator>

#include "Fetchora/Process/ChildProcess.h"
#include "Services/FileService.h"
#include "Services/LogAt.h"
#include "Services/Support/DataFolder.h"

namespace {

SQLService::Connection gConnection;

constexpr std::chrono::milliseconds kBusyTimeout{30000};
std::atomic<long long> gBusyTimeoutForTestingMs{0};

// The thread's own limit on any wait for the database (SQLService::WaitAtMost).
thread_local std::optional<std::chrono::milliseconds> tWaitAtMost;
// When the thread's statement began to wait for the lock another connection holds.
thread_local std::chrono::steady_clock::time_point tBusySince;

// SQLite's busy handler, called on the thread of the statement that found the database locked, with the
// number of times it was called for this wait. Like SQLite's own timeout, it sleeps a little longer each
// time, up to a tenth of a second; unlike it, it gives up as soon as the application quits, and where the
// thread asked for a shorter wait.
int waitForTheLock(void*, int count) {
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) tBusySince = now;
  if (Fetchora::isShuttingDown()) return 0;
  const std::chrono::milliseconds limit =
      tWaitAtMost ? std::min(*tWaitAtMost, SQLService::busyTimeout()) : SQLService::busyTimeout();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - tBusySince);
  if (waited >= limit) return 0;
  constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const int step = kSteps[std::min<size_t>(size_t(count), std::size(kSteps) - 1)];
  QThread::msleep(static_cast<unsigned long>(std::min<long long>(step, (limit - waited).count())));
  return 1;
}

}  // namespace

SQLService::WaitAtMost::WaitAtMost(std::chrono::milliseconds wait) : before_(tWaitAtMost) {
  tWaitAtMost = wait;
}

SQLService::WaitAtMost::~WaitAtMost() {
  tWaitAtMost = before_;
}

std::timed_mutex& SQLService::mutex() {
  static std::timed_mutex connectionMutex;
  return connectionMutex;
}

SQLService::Lock SQLService::lock() {
  return Lock(mutex());
}

std::optional<SQLService::Lock> SQLService::lockWithinWait() {
  if (!tWaitAtMost) return lock();
  Lock held(mutex(), std::defer_lock);
  if (!held.try_lock_for(*tWaitAtMost)) return std::nullopt;
  return held;
}

SQLService::Connection SQLService::main(const QUrl& path, const QString& documentPath) {
  const auto held = lock();
  return main(path, documentPath, held);
}

SQLService::Connection SQLService::main(const QUrl& path, const QString& documentPath, const Lock&) {
  if (gConnection) {
    return gConnection;
  }
  if (!QFileInfo::exists(documentPath)) {
    FileService::createFolder(path);
  }
  const QString file = path.toLocalFile() + QStringLiteral("/db.sqlite3");
  // SQLite would make the file open to all, and its journals take the file's mode: the file is made, or
  // kept, the user's alone before SQLite opens it.
  const int made =
      ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (made >= 0) {
    ::close(made);
  }
  DataFolder::makePrivateFile(file);
  try {
    auto database = std::make_shared<SQLite::Database>(
        file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
    sqlite3_busy_handler(database->getHandle(), &waitForTheLock, nullptr);
    gConnection = std::move(database);
  } catch (const std::exception& error) {
    LOG_ERROR_AT("main(path:documentPath:)", QString::fromUtf8(error.what()));
    return nullptr;
  }
  return gConnection;
}

std::chrono::milliseconds SQLService::busyTimeout() {
  const long long forTesting = gBusyTimeoutForTestingMs.load();
  return forTesting > 0 ? std::chrono::milliseconds(forTesting) : kBusyTimeout;
}

bool SQLService::isBusy(const std::exception& error) {
  const auto* sqliteError = dynamic_cast<const SQLite::Exception*>(&error);
  if (!sqliteError) {
    return false;
  }
  const int code = sqliteError->getErrorCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

SQLService::Connection SQLService::connection() {
  const auto held = lock();
  return gConnection;
}

QString SQLService::failureMessage(const std::exception& error, const std::optional<std::string>& sql) {
  const auto* sqliteError = dynamic_cast<const SQLite::Exception*>(&error);
  const QString text = QString::fromUtf8(error.what());
  if (!sqliteError || (sqliteError->getErrorCode() & 0xff) != SQLITE_CONSTRAINT) {
    return text;
  }
  const QString statement =
      sql ? QStringLiteral("Optional(%1)").arg(QString::fromStdString(*sql)) : QStringLiteral("nil");
  return QStringLiteral("%1, (19, %2)").arg(text, statement);
}

void SQLService::forgetConnectionForTesting() {
  const auto held = lock();
  gConnection.reset();
}

void SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds timeout) {
  // Read at each wait: a connection open now takes it too.
  gBusyTimeoutForTestingMs = timeout.count();
}
