/*
 * Makes, finds and removes a task's hidden work folder, and carries out the end of a task around
 * it. Every operation reopens the folder through OpenedFolder from its canonical parent. Before
 * anything is removed from it, its owner mark must name this run's token from RunClaims. A task's
 * end goes through name(), which writes the note and then renames the file; then the caller stores
 * the record; then removeNote(); then remove() or removeAllButNote(). A mutex-guarded test hook is
 * called at each EndStep, so a test can stop there as a kill would.
 */
#include "TaskDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <mutex>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/OwnerMark.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TaskNote.h"
#include "Fetchora/Process/TemporaryOutput.h"
#include "LocalPath.h"

namespace Fetchora {

namespace {

// Guards gEndStep, which setEndStepForTesting() sets and reached() reads, possibly from different
// threads.
std::mutex gEndStepMutex;
std::function<void(TaskDisk::EndStep)> gEndStep;

// Shared by remove() and removeAllButNote(). A parent or work folder that is already gone (ENOENT)
// counts as removed. keepNote matters only when a note is present: then only the owner mark and
// the note stay, along with the folder. Otherwise OwnerMark::removeMarked takes the whole folder,
// and its answer is empty when nothing was left.
bool removeWork(const QString& folder, const QString& name, bool keepNote, QString* why) {
  const QString path = folder + QLatin1Char('/') + name;
  const auto fail = [why, &path](const QString& text) {
    if (why) *why = QStringLiteral("Could not remove the work folder ") + path + QStringLiteral(": ") + text;
    return false;
  };
  const OpenedFolder parent = OpenedFolder::open(folder);
  // Only an open failure with ENOENT is success; any other errno becomes the why text.
  if (!parent) return errno == ENOENT || fail(OpenedFolder::openFailure(folder, errno));
  const QByteArray encoded = OpenedFolder::encodedName(name);
  const OpenedFolder work = parent.inside(encoded);
  if (!work) return errno == ENOENT || fail(OpenedFolder::openFailure(path, errno));
  // Opened, then checked: whatever happens to the name from here on, only this folder is emptied.
  if (OwnerMark::ownerIn(work) != RunClaims::token())
    return fail(QStringLiteral("not a work folder of this run"));
  if (keepNote && TaskNote::isIn(work)) {
    return work.removeAllBut({OwnerMark::fileName(), TaskNote::fileName()}, path) ||
           fail(QStringLiteral("not everything in it could be removed"));
  }
  const QString left = OwnerMark::removeMarked(parent, encoded, work, path);
  return left.isEmpty() || fail(left);
}

}  // namespace

std::optional<TaskDisk> TaskDisk::make(const QString& folder, qint64 taskID, QString* why) {
  // Only a name collision (EEXIST, reported through taken) earns another try with fresh letters,
  // up to 16 tries. Any other failure, or success, returns at once. Example: ".fetchora-42-aB3x9Q"
  // exists, so the next try might be ".fetchora-42-Zq81kP".
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool taken = false;
    std::optional<TaskDisk> made = makeNamed(
        folder, QStringLiteral(".fetchora-%1-%2").arg(taskID).arg(RunClaims::randomLetters(6)), why, &taken);
    if (made || !taken) return made;
  }
  if (why) *why = QStringLiteral("No free work folder name in ") + folder;
  return std::nullopt;
}

std::optional<TaskDisk> TaskDisk::makeNamed(const QString& folder, const QString& name, QString* why,
                                            bool* taken) {
  const auto fail = [why](const QString& text) -> std::optional<TaskDisk> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (folder.isEmpty()) return fail(QStringLiteral("No folder for a work folder"));
  // mkpath also creates any missing parents of folder.
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
    return fail(QStringLiteral("Cannot create the folder ") + folder);
  }
  // Spelt once, here, with every link resolved: everything of the task is named from it.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) return fail(QStringLiteral("Cannot resolve the folder ") + folder);
  // Listed before the folder is made, so that a later launch knows where to look whenever this run dies.
  if (!RunClaims::listFolder(canonical)) {
    return fail(canonical +
                QStringLiteral(": not listed among this run's folders, so nothing is made in it"));
  }
  const OpenedFolder parent = OpenedFolder::open(canonical);
  if (!parent) return fail(OpenedFolder::openFailure(canonical, errno));
  const QByteArray encoded = OpenedFolder::encodedName(name);
  // mkdir fails when the name exists, so two tasks never share a folder.
  if (::mkdirat(parent.fd(), encoded.constData(), 0700) != 0) {
    // taken is set on every mkdirat failure, but it is true only for EEXIST; make() relies on that
    // to decide whether to retry.
    if (taken) *taken = errno == EEXIST;
    return fail(canonical + QLatin1Char('/') + name + QStringLiteral(": ") +
                OpenedFolder::systemError(errno));
  }
  const OpenedFolder work = parent.inside(encoded);
  // The folder holds the streams of what the user fetched, and the tool's names may say from where: the
  // user's alone, whatever the umask.
  const QString marked = work && ::fchmod(work.fd(), 0700) == 0 ? OwnerMark::write(work, canonical)
                                                                : OpenedFolder::systemError(errno);
  if (!marked.isEmpty()) {
    // A folder without its owner would be the user's to a later launch, streams and all, for good: it is
    // not used.
    if (work) ::unlinkat(work.fd(), OwnerMark::fileName().constData(), 0);
    ::unlinkat(parent.fd(), encoded.constData(), AT_REMOVEDIR);
    log(LogLevel::Error, canonical + QLatin1Char('/') + name +
                             QStringLiteral(": its owner could not be written in it; not used"));
    return fail(canonical + QLatin1Char('/') + name + QStringLiteral(": ") + marked);
  }
  return TaskDisk(canonical, name);
}

// Accepts only an absolute path whose last name matches the work-folder pattern and whose owner
// mark is this run's. The parent is kept as given after cleanPath and is not re-resolved.
std::optional<TaskDisk> TaskDisk::of(const QString& workFolder, QString* why) {
  const auto fail = [why](const QString& text) -> std::optional<TaskDisk> {
    if (why) *why = text;
    return std::nullopt;
  };
  const QString clean = QDir::cleanPath(workFolder);
  const QString name = QFileInfo(clean).fileName();
  // Example: "/v/.fetchora-42-aB3x9Q/" cleans to "/v/.fetchora-42-aB3x9Q", so name is
  // ".fetchora-42-aB3x9Q" and folder is "/v".
  if (workFolder.isEmpty() || !QDir::isAbsolutePath(clean) || !isWorkFolderName(name)) {
    return fail(QStringLiteral("Not the task's work folder, kept: ") + workFolder);
  }
  const QString folder = QFileInfo(clean).path();
  const OpenedFolder work = OpenedFolder::openIn(folder, name);
  if (!work) {
    return fail(QStringLiteral("Not the task's work folder, kept: ") +
                OpenedFolder::openFailure(clean, errno));
  }
  if (OwnerMark::ownerIn(work) != RunClaims::token()) {
    return fail(QStringLiteral("Not a work folder of this run, kept: ") + clean);
  }
  return TaskDisk(folder, name);
}

std::optional<TaskDisk> TaskDisk::of(const DownloaderInfo& task, QString* why) {
  return of(Fetchora::localPath(task.workFolderURL), why);
}

// The parent and downloadFolder are compared only after both are made canonical. A missing parent
// gives an empty canonical path, so it never matches.
bool TaskDisk::isWorkFolder(const QString& folder, const QString& downloadFolder) {
  if (folder.isEmpty() || downloadFolder.isEmpty()) return false;
  const QFileInfo info(QDir::cleanPath(folder));
  if (info.isSymLink() || !info.isDir() || !isWorkFolderName(info.fileName())) return false;
  const QString parentPath = QFileInfo(info.absolutePath()).canonicalFilePath();
  const QString expected = QFileInfo(QDir::cleanPath(downloadFolder)).canonicalFilePath();
  return !parentPath.isEmpty() && parentPath == expected;
}

bool TaskDisk::isWorkFolderName(const QString& name) {
  // Example: ".fetchora-7-Ab12Cd" matches, while ".fetchora-7-Ab12C" (five letters) and
  // ".fetchora-x-Ab12Cd" do not.
  static const QRegularExpression pattern(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  return pattern.match(name).hasMatch();
}

QString TaskDisk::workFolder() const {
  return folder_ + QLatin1Char('/') + name_;
}

// target must be spelt directly inside the canonical folder_, because this is a plain string
// compare after cleanPath. lstat does not follow a link, so output must itself be a regular file.
// Its stat is what TaskNote records as the file's identity.
QString TaskDisk::name(const QString& output, const QString& target, const QJsonObject& record) const {
  const QString clean = QDir::cleanPath(target);
  if (QFileInfo(clean).path() != folder_) return clean + QStringLiteral(": not directly in ") + folder_;
  const OpenedFolder work = OpenedFolder::openIn(folder_, name_);
  if (!work) return OpenedFolder::openFailure(workFolder(), errno);
  struct stat file {};
  if (::lstat(QFile::encodeName(output).constData(), &file) != 0) {
    return output + QStringLiteral(": ") + OpenedFolder::systemError(errno);
  }
  if (!S_ISREG(file.st_mode)) return output + QStringLiteral(": not a plain file");
  QString why = TaskNote::write(work, clean, file, record);
  if (!why.isEmpty()) {
    return workFolder() + QLatin1Char('/') + QFile::decodeName(TaskNote::fileName()) + ": " + why;
  }
  // At this point the note is on disk and the file still has its temporary name.
  reached(EndStep::noted);
  why = TemporaryOutput::rename(output, clean);
  if (!why.isEmpty()) {
    ::unlinkat(work.fd(), TaskNote::fileName().constData(), 0);
    return why;
  }
  reached(EndStep::named);
  return {};
}

// A folder that cannot be opened counts as holding no note.
bool TaskDisk::hasNote() const {
  const OpenedFolder work = OpenedFolder::openIn(folder_, name_);
  return work && TaskNote::isIn(work);
}

bool TaskDisk::removeNote(QString* why) const {
  // This is called before the unlink, so a test can stop after the record is stored while the note
  // is still there.
  reached(EndStep::recorded);
  const OpenedFolder work = OpenedFolder::openIn(folder_, name_);
  // With no folder there is no note to remove, so that counts as done.
  if (!work) return errno == ENOENT;
  if (::unlinkat(work.fd(), TaskNote::fileName().constData(), 0) == 0 || errno == ENOENT) return true;
  if (why) {
    *why = workFolder() + QLatin1Char('/') + QFile::decodeName(TaskNote::fileName()) + ": " +
           OpenedFolder::systemError(errno);
  }
  return false;
}

bool TaskDisk::removeFile(const QString& target, QString* why) const {
  const QString clean = QDir::cleanPath(target);
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  // This works on folder_ itself, not on the work folder. A missing file counts as removed, and
  // anything but a plain file is refused.
  if (QFileInfo(clean).path() != folder_) return fail(clean + QStringLiteral(": not directly in ") + folder_);
  const OpenedFolder parent = OpenedFolder::open(folder_);
  if (!parent) return fail(OpenedFolder::openFailure(folder_, errno));
  const QByteArray name = OpenedFolder::encodedName(QFileInfo(clean).fileName());
  struct stat info {};
  if (!parent.stat(name, &info)) {
    return errno == ENOENT || fail(clean + QStringLiteral(": ") + OpenedFolder::systemError(errno));
  }
  if (!S_ISREG(info.st_mode)) return fail(clean + QStringLiteral(": not a plain file"));
  return ::unlinkat(parent.fd(), name.constData(), 0) == 0 ||
         fail(clean + QStringLiteral(": ") + OpenedFolder::systemError(errno));
}

// Skips the owner mark, the note, names that which rejects, entries that cannot be stat'ed, and
// anything but a plain file. It carries on after a failure; why holds the last one.
bool TaskDisk::removeFilesWhere(const std::function<bool(const QString& name)>& which, QString* why) const {
  const OpenedFolder work = OpenedFolder::openIn(folder_, name_);
  if (!work) return errno == ENOENT;
  // Opened, then checked, as for the whole folder.
  if (OwnerMark::ownerIn(work) != RunClaims::token()) {
    if (why) *why = workFolder() + QStringLiteral(": not a work folder of this run");
    return false;
  }
  bool all = true;
  for (const QByteArray& name : work.names()) {
    struct stat info {};
    if (name == OwnerMark::fileName() || name == TaskNote::fileName() || !which(QFile::decodeName(name)) ||
        !work.stat(name, &info) || !S_ISREG(info.st_mode)) {
      continue;
    }
    // A file that vanished in the meantime is not a failure.
    if (::unlinkat(work.fd(), name.constData(), 0) != 0 && errno != ENOENT) {
      if (why)
        *why = workFolder() + QLatin1Char('/') + QFile::decodeName(name) + ": " +
               OpenedFolder::systemError(errno);
      all = false;
    }
  }
  return all;
}

bool TaskDisk::remove(QString* why) const {
  return removeWork(folder_, name_, false, why);
}

bool TaskDisk::removeAllButNote(QString* why) const {
  return removeWork(folder_, name_, true, why);
}

void TaskDisk::setEndStepForTesting(std::function<void(EndStep)> reached) {
  const std::lock_guard lock(gEndStepMutex);
  gEndStep = std::move(reached);
}

// The hook is copied under the lock and called outside it. A callback may then call
// setEndStepForTesting() without locking the non-recursive mutex twice.
void TaskDisk::reached(EndStep step) {
  std::function<void(EndStep)> reached;
  {
    const std::lock_guard lock(gEndStepMutex);
    reached = gEndStep;
  }
  if (reached) reached(step);
}

}  // namespace Fetchora
