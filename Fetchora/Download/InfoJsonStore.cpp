#include "InfoJsonStore.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <atomic>
#include <mutex>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/OwnerMark.h"
#include "Fetchora/Process/RunClaims.h"

namespace Fetchora::InfoJsonStore {

namespace {

std::mutex gMutex;
QString gFolder;  // made on first write
bool gCleanupRegistered = false;

const QString kPrefix = QStringLiteral(".fetchora-info-");

QString fileIn(const QString& folder, qint64 taskID) {
  return folder + QStringLiteral("/%1.json").arg(taskID);
}

void removeOwnFolder() {
  QString folder;
  {
    std::lock_guard lock(gMutex);
    folder = gFolder;
    gFolder.clear();
  }
  if (!folder.isEmpty()) {
    OwnerMark::removeOwnedFolder(folder);
  }
}

QString ensureFolderLocked() {
  if (!gFolder.isEmpty() && QDir(gFolder).exists()) {
    return gFolder;
  }
  const QString data = dataFolder();
  if (!QDir().mkpath(data)) {
    return {};
  }
  QDir dataDir(data);
  const QString name = kPrefix + QString::number(::getpid());
  const QString made = dataDir.absoluteFilePath(name);
  // The descriptions may hold request headers of the page, and the link with its password, which the tool
  // needs to download: the folder is readable by the user only from the start, and one found under the name
  // (left by a killed run with this process id) is narrowed before it is used. A link there would lead them,
  // and the removal at the end, somewhere else: nothing goes through it.
  constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const QFileInfo found(made);
  if (found.isSymLink() || (found.exists() && !found.isDir())) {
    log(LogLevel::Error, made + QStringLiteral(": not a folder of this run; no description is kept there"));
    return {};
  }
  if (!found.exists() && !dataDir.mkdir(name, kPrivate)) {
    log(LogLevel::Error, made + QStringLiteral(": could not be made; no description is kept"));
    return {};
  }
  if (!QFile::setPermissions(made, kPrivate)) {
    log(LogLevel::Error,
        made + QStringLiteral(": not narrowed to the user's rights; no description is kept"));
    return {};
  }
  gFolder = made;
  // A killed process leaves the folder behind; the owner it names lets a later launch remove it. Without
  // it, a later launch still removes the folder once no process has its id.
  if (!OwnerMark::markOwned(gFolder)) {
    log(LogLevel::Warning, gFolder + QStringLiteral(": its owner could not be written in it"));
  }
  if (!gCleanupRegistered && QCoreApplication::instance()) {
    gCleanupRegistered = true;
    qAddPostRoutine(removeOwnFolder);
  }
  return gFolder;
}

}  // namespace

void setDataFolder(const QString& folder) {
  RunClaims::setDataFolder(folder);
}

QString dataFolder() {
  return RunClaims::dataFolder();
}

QString folder() {
  // The run first: its end is a post routine too, and must come after this folder's (the last one added
  // runs first).
  RunClaims::token();
  std::lock_guard lock(gMutex);
  return ensureFolderLocked();
}

QString pathFor(qint64 taskID) {
  const QString dir = folder();
  return dir.isEmpty() ? QString() : fileIn(dir, taskID);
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

QString write(qint64 taskID, QIODevice& text, qint64 begin, qint64 end) {
  const QString path = pathFor(taskID);
  if (path.isEmpty() || begin < 0 || end < begin || !text.seek(begin)) {
    return {};
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
    return {};
  }
  // A block at a time: a description may be tens of megabytes.
  QByteArray block(256 * 1024, Qt::Uninitialized);
  for (qint64 left = end - begin; left > 0;) {
    const qint64 read = text.read(block.data(), std::min<qint64>(left, block.size()));
    if (read <= 0 || file.write(block.constData(), read) != read) {
      return {};
    }
    left -= read;
  }
  return file.commit() ? path : QString();
}

QString adopt(qint64 taskID, const QString& analysisText) {
  const QString path = pathFor(taskID);
  if (path.isEmpty() || QFileInfo(analysisText).absolutePath() != QFileInfo(path).absolutePath()) {
    return {};
  }
  QFile::remove(path);
  return QFile::rename(analysisText, path) ? path : QString();
}

std::unique_ptr<QTemporaryFile> newAnalysisText() {
  const QString dir = folder();
  auto file = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/analysis-XXXXXX.json"));
  // Made readable by the user only: it holds the link, and its password when it has one.
  if (!dir.isEmpty()) file->open();
  return file;
}

void remove(qint64 taskID) {
  // Only from the folder this process made: a removal has no reason to make one.
  QString made;
  {
    std::lock_guard lock(gMutex);
    made = gFolder;
  }
  if (!made.isEmpty()) {
    QFile::remove(fileIn(made, taskID));
  }
}

}  // namespace Fetchora::InfoJsonStore
