/*
 * Finds the data folder under the generic data location and keeps it and its files closed to group
 * and others: path() tightens the folder on every call through makePrivateFolder(), and
 * makePrivateFile() tightens only a file that already exists.
 */
#include "Services/Support/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Platform/Bundle.h"

namespace DataFolder {

namespace {

constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

}  // namespace

QString path() {
  QString id = Bundle::main().bundleIdentifier();
  if (id.isEmpty()) {
    id = QStringLiteral("KTSeriesXApp");
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + id;
  makePrivateFolder(folder);
  return folder;
}

QString filePath(const QString& name) {
  return path() + "/" + name;
}

bool makePrivateFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.exists()) {
    // Made private from the start: the parents are not ours, the folder itself is. Another thread may make
    // it meanwhile, the same way.
    if (QDir().mkpath(info.absolutePath()) && QDir().mkdir(folder, kPrivateFolder)) {
      return true;
    }
    // The mkdir may lose to another thread that made the folder meanwhile: a folder there now
    // counts as made, and its mode is still checked below.
    if (!QFileInfo(folder).isDir()) {
      return false;
    }
  }
  if (info.exists() && !info.isDir()) {
    return false;
  }
  // A mode with no group or other bits is kept as it is; 0755, say, has 0055 among kOthers and is
  // set to 0700.
  return (QFileInfo(folder).permissions() & kOthers) == QFile::Permissions() ||
         QFile::setPermissions(folder, kPrivateFolder);
}

bool makePrivateFile(const QString& file) {
  const QFileInfo info(file);
  if (!info.isFile()) {
    return false;
  }
  return (info.permissions() & kOthers) == QFile::Permissions() || QFile::setPermissions(file, kPrivateFile);
}

}  // namespace DataFolder
