#include "InfoJsonStore.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace Fetchora::InfoJsonStore {

namespace {

std::mutex gMutex;
QString gDataFolder;
QString gFolder;  // made on first write
bool gCleanupRegistered = false;

const QString kPrefix = QStringLiteral(".fetchora-info-");

QString dataFolderLocked() {
  if (!gDataFolder.isEmpty()) {
    return gDataFolder;
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Fetchora");
}

void removeOwnFolder() {
  QString folder;
  {
    std::lock_guard lock(gMutex);
    folder = gFolder;
    gFolder.clear();
  }
  if (!folder.isEmpty()) {
    QDir(folder).removeRecursively();
  }
}

// Folders named after a process id that no longer exists belong to a program that ended without cleaning up.
void sweepDeadFolders(const QDir& data) {
  static const QRegularExpression pattern(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  const QStringList names =
      data.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : names) {
    const auto m = pattern.match(name);
    if (!m.hasMatch()) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(m.captured(1).toLongLong());
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      QDir(data.filePath(name)).removeRecursively();
    }
  }
}

QString ensureFolderLocked() {
  if (!gFolder.isEmpty() && QDir(gFolder).exists()) {
    return gFolder;
  }
  const QString data = dataFolderLocked();
  if (!QDir().mkpath(data)) {
    return {};
  }
  QDir dataDir(data);
  sweepDeadFolders(dataDir);
  const QString name = kPrefix + QString::number(::getpid());
  if (!dataDir.exists(name) && !dataDir.mkdir(name)) {
    return {};
  }
  gFolder = dataDir.absoluteFilePath(name);
  // The descriptions may hold request headers of the page: readable by the user only.
  QFile::setPermissions(gFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!gCleanupRegistered && QCoreApplication::instance()) {
    gCleanupRegistered = true;
    qAddPostRoutine(removeOwnFolder);
  }
  return gFolder;
}

}  // namespace

void setDataFolder(const QString& folder) {
  std::lock_guard lock(gMutex);
  gDataFolder = folder;
}

QString folder() {
  std::lock_guard lock(gMutex);
  return ensureFolderLocked();
}

QString pathFor(qint64 taskID) {
  const QString dir = folder();
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/%1.json").arg(taskID);
}

QString write(qint64 taskID, const QByteArray& json) {
  const QString path = pathFor(taskID);
  if (path.isEmpty()) {
    return {};
  }
  QSaveFile file(path);
  // Readable by the user only, from its first byte on: it may hold the password of the link.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
      file.write(json) != json.size() || !file.commit()) {
    return {};
  }
  return path;
}

void remove(qint64 taskID) {
  const QString path = pathFor(taskID);
  if (!path.isEmpty()) {
    QFile::remove(path);
  }
}

}  // namespace Fetchora::InfoJsonStore
