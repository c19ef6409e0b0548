#include "Services/SQLService.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>

#include "Services/FileService.h"
#include "Services/LogAt.h"
#include "Services/Support/DataFolder.h"

namespace {

SQLService::Connection gConnection;

constexpr std::chrono::milliseconds kBusyTimeout{30000};
std::atomic<long long> gBusyTimeoutForTestingMs{0};

}  // namespace

std::mutex& SQLService::mutex() {
  static std::mutex connectionMutex;
  return connectionMutex;
}

std::unique_lock<std::mutex> SQLService::lock() {
  return std::unique_lock<std::mutex>(mutex());
}

SQLService::Connection SQLService::main(const QUrl& path, const QString& documentPath) {
  const auto held = lock();
  return main(path, documentPath, held);
}

SQLService::Connection SQLService::main(const QUrl& path, const QString& documentPath,
                                        const std::unique_lock<std::mutex>&) {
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
    // SQLite's own handler sleeps with back-off between tries until the time is up.
    sqlite3_busy_timeout(database->getHandle(), static_cast<int>(busyTimeout().count()));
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
  const auto held = lock();
  gBusyTimeoutForTestingMs = timeout.count();
  if (gConnection) {
    sqlite3_busy_timeout(gConnection->getHandle(), static_cast<int>(busyTimeout().count()));
  }
}
