#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/RunOwner.h"

namespace Fetchora::WorkFolder {

QString create(const QString& downloadFolder, qint64 taskID) {
  QDir parent(downloadFolder);
  if (!parent.exists() && !QDir().mkpath(downloadFolder)) {
    return {};
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name = QStringLiteral(".fetchora-%1-%2").arg(taskID).arg(RunOwner::randomLetters(6));
    // mkdir (not mkpath) fails when the name exists, so two tasks never share a folder.
    // The user's alone: what a task fetches is nobody else's to read while it is fetched.
    if (parent.mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
      const QString folder = parent.absoluteFilePath(name);
      // Names this process, so that a launch after a crash can tell the folder is nobody's any more. A
      // folder without its owner would be the user's to that launch, streams and all, for good: it is not
      // used.
      if (!RunOwner::markOwned(folder)) {
        log(LogLevel::Error, folder + QStringLiteral(": its owner could not be written in it; not used"));
        RunOwner::removeOwnedFolder(folder);
        return {};
      }
      return folder;
    }
  }
  return {};
}

bool isWorkFolder(const QString& folder, const QString& downloadFolder) {
  static const QRegularExpression pattern(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  if (folder.isEmpty() || downloadFolder.isEmpty()) {
    return false;
  }
  const QFileInfo info(QDir::cleanPath(folder));
  if (info.isSymLink() || !info.isDir() || !pattern.match(info.fileName()).hasMatch()) {
    return false;
  }
  const QFileInfo parent(info.absolutePath());
  const QString parentPath = parent.canonicalFilePath();
  const QString expected = QFileInfo(QDir::cleanPath(downloadFolder)).canonicalFilePath();
  return !parentPath.isEmpty() && parentPath == expected;
}

}  // namespace Fetchora::WorkFolder
