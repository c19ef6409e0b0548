/*
 * Checks and carries out moving a task's work folder into a chosen destination. checkMove() only
 * inspects the disk; moveInto() runs it first, then makes the new folder through TaskDisk before
 * it removes the old one. Either step failing leaves the task's URLs untouched. Paths are compared
 * after links are resolved, so another spelling of the work folder or its parent counts as the
 * same folder.
 */
#include "TaskMove.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <optional>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Process/LocalPath.h"
#include "Fetchora/Process/TaskDisk.h"

namespace Fetchora {

namespace {

// The path with links resolved when it exists, so that two spellings of one folder compare equal.
QString resolved(const QString& path) {
  // canonicalFilePath() is empty for a path that does not exist, so the cleaned spelling is
  // compared instead.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

TaskMove::MoveRefusal TaskMove::checkMove(const DownloaderInfo& task, const QString& destination,
                                          QString* error) {
  const QString current = QDir::cleanPath(Fetchora::localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  if (current.isEmpty() || current == QLatin1String(".") || chosen.isEmpty()) {
    setError(error, QStringLiteral("No work folder or no destination to move it to"));
    return MoveRefusal::noWorkFolder;
  }
  const QString currentResolved = resolved(current);
  const QString chosenResolved = resolved(chosen);
  // The added slash keeps a sibling such as /dl/work2 from matching /dl/work, while /dl/work/sub
  // is refused.
  if (chosenResolved == currentResolved || chosenResolved.startsWith(currentResolved + QLatin1Char('/'))) {
    setError(error, QStringLiteral("The folder ") + chosen + QStringLiteral(" lies in the work folder ") +
                        current + QStringLiteral(" itself"));
    return MoveRefusal::insideWorkFolder;
  }
  if (!QFileInfo(chosen).isDir()) {
    setError(error, QStringLiteral("No folder ") + chosen);
    return MoveRefusal::noSuchFolder;
  }
  // The work folder's own parent passes before the clash test, which would otherwise find the work
  // folder itself there under its own name.
  if (chosenResolved == resolved(QFileInfo(current).absolutePath())) return MoveRefusal::none;
  const QFileInfo clash(QDir(chosen).filePath(QFileInfo(current).fileName()));
  // isSymLink() also catches a dangling link, for which exists() is false.
  if (clash.exists() || clash.isSymLink()) {
    setError(error,
             QStringLiteral("The folder ") + chosen + QStringLiteral(" already holds ") + clash.fileName());
    return MoveRefusal::nameTaken;
  }
  if (!QFileInfo(chosen).isWritable()) {
    setError(error, QStringLiteral("The folder ") + chosen + QStringLiteral(" cannot be written to"));
    return MoveRefusal::notWritable;
  }
  return MoveRefusal::none;
}

bool TaskMove::moveInto(DownloaderInfo& task, const QString& destination, QString* error,
                        MoveRefusal* refusal) {
  const auto refuse = [refusal](MoveRefusal why) {
    if (refusal) *refusal = why;
    return false;
  };
  if (refusal) *refusal = MoveRefusal::none;
  const MoveRefusal checked = checkMove(task, destination, error);
  if (checked != MoveRefusal::none) return refuse(checked);
  const QString current = QDir::cleanPath(Fetchora::localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  // Already there: the download goes to this folder as it is.
  if (resolved(chosen) == resolved(QFileInfo(current).absolutePath())) return true;
  // Under the same name, made anew (marked, listed, spelt once); never one that another task holds.
  QString why;
  bool taken = false;
  // taken tells a name already held apart from any other failure, which is reported as
  // notWritable.
  const std::optional<TaskDisk> made =
      TaskDisk::makeNamed(chosen, QFileInfo(current).fileName(), &why, &taken);
  if (!made) {
    setError(error, QStringLiteral("Could not create the folder ") + why);
    return refuse(taken ? MoveRefusal::nameTaken : MoveRefusal::notWritable);
  }
  const QFileInfo old(current);
  // An old folder that is already gone needs no removal; the new one simply replaces it.
  if (old.exists() || old.isSymLink()) {
    const std::optional<TaskDisk> before = TaskDisk::of(current, &why);
    // If the old folder cannot be removed, the new one is removed again, so nothing new stays and
    // the task keeps its folders.
    if (!before || !before->remove(&why)) {
      made->remove();
      setError(error, why);
      return refuse(MoveRefusal::notMoved);
    }
  }
  // The task's URLs change only here, after both disk steps have succeeded.
  task.workFolderURL = QUrl::fromLocalFile(made->workFolder());
  task.targetFileURL = QUrl::fromLocalFile(chosen);
  return true;
}

}  // namespace Fetchora
