/*
 * Removes or moves a download task's work folder, and refuses any folder that the downloader
 * service does not accept as the work folder of the task's download folder. downloadFolderOf
 * derives that download folder from the target URL, and both remove overloads test against it.
 * checkMove runs every refusal test without touching the disk. moveInto repeats those tests
 * through checkMove, makes the new folder, removes the old one through remove, and only then
 * rewrites the task's two URLs. Paths are compared after cleanPath and link resolution, so two
 * spellings of one folder match.
 */
#include "Services/TaskWorkFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/RunOwner.h"

namespace {

QString localPath(const QUrl& url) {
  // A non-file URL still yields its path part. An empty URL yields an empty string, which every
  // caller treats as no folder.
  return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// The path with links resolved when it exists, so that two spellings of one folder compare equal.
QString resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so the cleaned text stands in and
  // is compared as it is spelled.
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

QUrl TaskWorkFolder::downloadFolderOf(const DownloaderInfo& task) {
  const QString target = localPath(task.targetFileURL);
  // A target that names a file, made or not yet, is not a directory, so its parent is taken. For
  // example, "/dl/clip.mp4" gives "/dl", while an existing directory "/dl" is returned unchanged.
  if (target.isEmpty() || QFileInfo(target).isDir()) return task.targetFileURL;
  return QUrl::fromLocalFile(QFileInfo(target).absolutePath());
}

bool TaskWorkFolder::remove(const DownloaderInfo& task, QString* error) {
  return remove(task.workFolderURL, downloadFolderOf(task), error);
}

bool TaskWorkFolder::remove(const QUrl& workFolder, const QUrl& downloadFolder, QString* error,
                            const QStringList& kept) {
  const QString path = localPath(workFolder);
  if (path.isEmpty() || !DownloaderService::isWorkFolder(workFolder, downloadFolder)) {
    setError(error, QStringLiteral("Not the task's work folder, kept: ") + path);
    return false;
  }
  // With an empty kept list the whole folder goes. Otherwise the folder is only emptied and the
  // kept names stay.
  const bool removed = kept.isEmpty() ? Fetchora::RunOwner::removeOwnedFolder(path)
                                      : Fetchora::RunOwner::emptyOwnedFolder(path, kept);
  if (!removed) {
    setError(error, QStringLiteral("Could not remove the work folder ") + path);
    return false;
  }
  return true;
}

TaskWorkFolder::MoveRefusal TaskWorkFolder::checkMove(const DownloaderInfo& task, const QString& destination,
                                                      QString* error) {
  const QString current = QDir::cleanPath(localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  if (current.isEmpty() || current == QLatin1String(".") || chosen.isEmpty()) {
    setError(error, QStringLiteral("No work folder or no destination to move it to"));
    return MoveRefusal::noWorkFolder;
  }
  const QString currentResolved = resolved(current);
  const QString chosenResolved = resolved(chosen);
  // Adding '/' stops a sibling from matching as a prefix. With current "/dl/work", "/dl/work/sub"
  // is refused but "/dl/work2" passes.
  if (chosenResolved == currentResolved || chosenResolved.startsWith(currentResolved + QLatin1Char('/'))) {
    setError(error, QStringLiteral("The folder ") + chosen + QStringLiteral(" lies in the work folder ") +
                        current + QStringLiteral(" itself"));
    return MoveRefusal::insideWorkFolder;
  }
  if (!QFileInfo(chosen).isDir()) {
    setError(error, QStringLiteral("No folder ") + chosen);
    return MoveRefusal::noSuchFolder;
  }
  // The destination already holds the work folder, so there is nothing to move. The name clash
  // test below would otherwise find the work folder itself and refuse.
  if (chosenResolved == resolved(QFileInfo(current).absolutePath())) return MoveRefusal::none;
  const QFileInfo clash(QDir(chosen).filePath(QFileInfo(current).fileName()));
  // isSymLink also catches a dangling link, for which exists() is false.
  if (clash.exists() || clash.isSymLink()) {
    setError(error,
             QStringLiteral("The folder ") + chosen + QStringLiteral(" already holds ") + clash.fileName());
    return MoveRefusal::nameTaken;
  }
  // This is only a permission check; making the folder in moveInto can still fail.
  if (!QFileInfo(chosen).isWritable()) {
    setError(error, QStringLiteral("The folder ") + chosen + QStringLiteral(" cannot be written to"));
    return MoveRefusal::notWritable;
  }
  return MoveRefusal::none;
}

bool TaskWorkFolder::moveInto(DownloaderInfo& task, const QString& destination, QString* error,
                              MoveRefusal* refusal) {
  const auto refuse = [refusal](MoveRefusal why) {
    if (refusal) *refusal = why;
    return false;
  };
  // Cleared first so that a caller reading refusal after a success sees none.
  if (refusal) *refusal = MoveRefusal::none;
  const MoveRefusal checked = checkMove(task, destination, error);
  if (checked != MoveRefusal::none) return refuse(checked);
  const QString current = QDir::cleanPath(localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  // Already there: the download goes to this folder as it is.
  if (resolved(chosen) == resolved(QFileInfo(current).absolutePath())) return true;
  const QString name = QFileInfo(current).fileName();
  QDir target(chosen);
  // mkdir, not mkpath: it fails when the name exists, so no folder of another task is ever taken over. The
  // user's alone, as every work folder.
  if (!target.mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    setError(error, QStringLiteral("Could not create the folder ") + target.filePath(name));
    // The name can appear after checkMove ran, so a failed mkdir is told apart by whether the path
    // now exists.
    return refuse(QFileInfo::exists(target.filePath(name)) ? MoveRefusal::nameTaken
                                                           : MoveRefusal::notWritable);
  }
  const QString made = target.absoluteFilePath(name);
  const QFileInfo old(current);
  // A work folder already gone needs no removal, and the move still takes the new empty folder.
  if (old.exists() || old.isSymLink()) {
    QString why;
    if (!remove(task, &why)) {
      // rmdir removes only the still-empty new folder, so a failed removal leaves nothing new
      // behind.
      QDir().rmdir(made);
      setError(error, why);
      return refuse(MoveRefusal::notMoved);
    }
  }
  // The task's URLs change only after the old folder is gone. The target becomes the chosen
  // folder, no longer a file name.
  task.workFolderURL = QUrl::fromLocalFile(made);
  task.targetFileURL = QUrl::fromLocalFile(chosen);
  return true;
}
