#include "TaskDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/FileNames.h"
#include "Fetchora/Process/TemporaryOutput.h"

namespace Fetchora {

namespace {

const QString kOwnerFile = QStringLiteral(".fetchora-owner");
const QByteArray kOwnerName = QByteArrayLiteral(".fetchora-owner");
// The note of a record still to write; the name an earlier version gave it, whose notes a launch still
// finishes.
const QByteArray kNoteName = QByteArrayLiteral(".quillon-record");
const QByteArray kNewNoteName = QByteArrayLiteral(".quillon-record.new");
// A note is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kLargestNote = 64 * 1024;

const QRegularExpression& workFolderName() {
  static const QRegularExpression pattern(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  return pattern;
}

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encodedName(const QString& name) {
  return QFile::encodeName(name);
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens folder (absolute) one name at a time from the root, refusing a link at every step: a link anywhere
// on the way could put "the folder" wherever its maker wanted. The folders on the way are only passed
// through (a parent may let the user in without letting him read it); the folder itself is opened for
// reading. Closed, with errno, when it cannot.
Descriptor openFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  if (!QDir::isAbsolutePath(clean)) {
    errno = EINVAL;
    return {};
  }
  const QStringList names = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  Descriptor fd(::open("/", (names.isEmpty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
  for (qsizetype i = 0; fd && i < names.size(); ++i) {
    const int access = i + 1 == names.size() ? O_RDONLY : O_PATH;
    const int next = ::openat(fd.get(), encodedName(names.at(i)).constData(),
                              access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    fd = Descriptor(next);
    errno = error;
  }
  return fd;
}

QString openFailure(const QString& folder, int error) {
  return error == ELOOP || error == ENOTDIR
             ? QStringLiteral("a symbolic link or a file on the way to ") + folder
             : folder + QStringLiteral(": ") + systemError(error);
}

// A folder inside an open one, opened for reading, never through a link.
Descriptor openInside(int parent, const QByteArray& name) {
  return Descriptor(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder name inside folder (absolute), reached without a link anywhere; closed, with errno, when it
// cannot be.
Descriptor openFolderIn(const QString& folder, const QString& name) {
  Descriptor parent = openFolder(folder);
  if (!parent) return {};
  Descriptor inside = openInside(parent.get(), encodedName(name));
  const int error = errno;
  parent.reset();
  errno = error;
  return inside;
}

// The names in an open folder, but "." and "..".
QList<QByteArray> namesIn(int folder) {
  QList<QByteArray> names;
  const int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  // The copy shares the position of the folder's descriptor, which an earlier reading left at the end.
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(dir);
  return names;
}

QString localPath(const QUrl& url) {
  return url.isLocalFile() ? url.toLocalFile() : url.path();
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of bytes into fd, which is then closed: 0, or the error that stopped it.
int writeAllAndClose(int fd, const QByteArray& bytes) {
  int error = 0;
  for (qsizetype done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += n;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The whole of bytes into a new file name in folder, 0600, never through a link. Empty, or why not.
QString writeNewFile(int folder, const QByteArray& name, const QByteArray& bytes, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::openat(folder, name.constData(), flags, 0600);
  if (fd < 0) return systemError(errno);
  const int error = writeAllAndClose(fd, bytes);
  if (error != 0) {
    ::unlinkat(folder, name.constData(), 0);
    return systemError(error);
  }
  return {};
}

// A small plain file of an open folder, read without following a link; none when it is not one.
std::optional<QByteArray> readSmallFile(int folder, const QByteArray& name, qint64 largest) {
  const int fd = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Descriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest) return std::nullopt;
  QByteArray bytes(static_cast<qsizetype>(info.st_size), '\0');
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  bytes.truncate(done);
  return bytes;
}

bool isToken(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{6}$"));
  return pattern.match(text).hasMatch();
}

// The token an owner mark in an open folder names, or empty.
QString ownerIn(int folder) {
  const std::optional<QByteArray> text = readSmallFile(folder, kOwnerName, 64);
  if (!text) return {};
  const QString token = QString::fromLatin1(*text).trimmed();
  return isToken(token) ? token : QString();
}

// ---- Removal

std::mutex gRemovalStepMutex;
std::function<bool(const QString&)> gRemovalStep;
std::mutex gEndStepMutex;
std::function<void(TaskDisk::EndStep)> gEndStep;

bool removalGoesOn(const QString& path) {
  std::function<bool(const QString&)> step;
  {
    const std::lock_guard lock(gRemovalStepMutex);
    step = gRemovalStep;
  }
  return !step || step(path);
}

// Removes what an open folder holds but the names in kept, through descriptors only: a sub-folder is opened
// inside its parent without following a link, so a link put anywhere in the tree meanwhile leads nowhere.
// False when anything is left.
bool removeInside(int folder, const QString& shown, const QSet<QByteArray>& kept) {
  bool all = true;
  for (const QByteArray& name : namesIn(folder)) {
    if (kept.contains(name)) continue;
    const QString path = shown + QLatin1Char('/') + QFile::decodeName(name);
    if (!removalGoesOn(path)) return false;
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      all = all && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const Descriptor inside = openInside(folder, name);
      if (!inside) {
        all = false;
        continue;
      }
      all = removeInside(inside.get(), path, {}) && all;
      if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) all = false;
    } else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT) {
      all = false;
    }
  }
  return all;
}

// Removes the folder open as work, named name in the open folder parent, with everything in it, its owner
// mark last; with keepNote, a folder that holds a note keeps it and the mark. The folder itself goes by its
// name only while that name still is the folder that was opened. Empty, or why not.
QString removeFolder(int parent, const QByteArray& name, int work, const QString& shown, bool keepNote) {
  QSet<QByteArray> kept{kOwnerName};
  struct stat note {};
  const bool noted = keepNote && ::fstatat(work, kNoteName.constData(), &note, AT_SYMLINK_NOFOLLOW) == 0;
  if (noted) kept << kNoteName;
  if (!removeInside(work, shown, kept)) return QStringLiteral("not everything in it could be removed");
  if (noted) return {};
  if (!removalGoesOn(shown + QLatin1Char('/') + kOwnerFile)) {
    return QStringLiteral("its owner mark could not be removed");
  }
  if (::unlinkat(work, kOwnerName.constData(), 0) != 0 && errno != ENOENT) {
    return QStringLiteral("its owner mark could not be removed: ") + systemError(errno);
  }
  struct stat opened {};
  struct stat named {};
  if (::fstat(work, &opened) != 0 || ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(opened, named)) {
    return QStringLiteral("something else took its name while it was emptied");
  }
  if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0) return systemError(errno);
  return {};
}

// ---- The run

std::mutex gMutex;
QString gToken;
int gLockFd = -1;
QString gLockFolder;  // where the run's lock file is, and its list beside it
std::atomic<qint64> gNextOutput{1};

QString lockPath(const QString& folder, const QString& token) {
  return folder + QStringLiteral("/.fetchora-owner-%1.lock").arg(token);
}

// The run's list of what it made on disk, beside its lock file. It is written whole to a new file that then
// takes its place, so that a run killed while writing it leaves the last whole list. Nothing waits for the
// disk: a claim lost to a crash of the system leaves a file behind, and never removes one that is not ours.
QString claimsPath(const QString& folder, const QString& token) {
  return folder + QStringLiteral("/.fetchora-owner-%1.claims").arg(token);
}

QString newClaimsPath(const QString& folder, const QString& token) {
  return claimsPath(folder, token) + QStringLiteral(".new");
}

// The list names the folders the run made work folders or temporary outputs in, each as it was spelt with
// every link resolved, and then the temporary outputs. A later launch looks for work folders in those
// folders, and removes a claimed file only directly inside one of them, reached without a link: a list
// changed by someone else, or a link put in a folder's place since, can make it remove nothing that was not
// the run's. One item a line, its bytes percent-encoded (a name may hold a line break), after the first line,
// which tells this form from the older one, which listed the outputs alone.
const QByteArray kClaimsHeader = QByteArrayLiteral("fetchora-claims 2");
const QByteArray kFolderItem = QByteArrayLiteral("folder ");
const QByteArray kFileItem = QByteArrayLiteral("file ");

struct Claims {
  bool namesFolders = false;  // false: written by a version that did not name them
  QStringList folders;
  QStringList files;
};

QByteArray encoded(const QString& path) {
  return QFile::encodeName(path).toPercentEncoding("/");
}

QString decoded(const QByteArray& text) {
  return QFile::decodeName(QByteArray::fromPercentEncoding(text));
}

QByteArray claimsText(const Claims& claims) {
  QByteArray text = kClaimsHeader + '\n';
  for (const QString& folder : claims.folders) text += kFolderItem + encoded(folder) + '\n';
  for (const QString& path : claims.files) text += kFileItem + encoded(path) + '\n';
  return text;
}

Claims readClaims(const QString& folder, const QString& token) {
  QFile file(claimsPath(folder, token));
  const QFileInfo info(file.fileName());
  Claims claims;
  if (info.isSymLink() || !file.open(QIODevice::ReadOnly)) return claims;
  const QList<QByteArray> lines = file.readAll().split('\n');
  claims.namesFolders = !lines.isEmpty() && lines.first() == kClaimsHeader;
  for (qsizetype i = claims.namesFolders ? 1 : 0; i < lines.size(); ++i) {
    const QByteArray& line = lines.at(i);
    if (line.isEmpty()) continue;
    if (!claims.namesFolders) {
      claims.files << decoded(line);
    } else if (line.startsWith(kFolderItem)) {
      claims.folders << QDir::cleanPath(decoded(line.mid(kFolderItem.size())));
    } else if (line.startsWith(kFileItem)) {
      claims.files << decoded(line.mid(kFileItem.size()));
    }
  }
  return claims;
}

// Replaces the token's claims (nothing left: the file goes). False when the list could not be written.
bool writeClaims(const QString& folder, const QString& token, const Claims& claims) {
  if (claims.files.isEmpty() && claims.folders.isEmpty()) {
    QFile::remove(newClaimsPath(folder, token));
    return QFile::remove(claimsPath(folder, token)) || !QFileInfo::exists(claimsPath(folder, token));
  }
  const QByteArray text = claimsText(claims);
  const QByteArray newPath = QFile::encodeName(newClaimsPath(folder, token));
  const int fd = ::open(newPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (writeAllAndClose(fd, text) != 0 ||
      ::rename(newPath.constData(), QFile::encodeName(claimsPath(folder, token)).constData()) != 0) {
    ::unlink(newPath.constData());
    return false;
  }
  return true;
}

// The temporary outputs this run has made and not yet named or removed, and the folders it made them and
// its work folders in. The claims file is written under this lock; the only lock taken meanwhile is
// InfoJsonStore's data-folder lock (the file's folder), and nothing is called back.
struct Claim {
  QString given;    // the path as temporaryOutputPath() gave it
  QString claimed;  // the same in its folder's canonical spelling, as the claims file lists it
};
std::mutex gClaimsMutex;
QList<Claim> gClaims;
QStringList gClaimFolders;

// The run as its claims are written: its token, and the folder of its lock file, where its list goes.
struct LockedRun {
  QString token;  // empty while no lock backs the run
  QString folder;
};

// This run's claims as they stand, written under gClaimsMutex; false, logged, when the list could not be
// written, and then the list on disk is the one before.
bool writeOwnClaimsLocked(const LockedRun& run) {
  Claims claims;
  claims.namesFolders = true;
  claims.folders = gClaimFolders;
  for (const Claim& claim : std::as_const(gClaims)) claims.files << claim.claimed;
  if (writeClaims(run.folder, run.token, claims)) return true;
  log(LogLevel::Error,
      QStringLiteral("Could not write the list of temporary files ") + claimsPath(run.folder, run.token));
  return false;
}

// A lock file for token made new in folder and held; -1 when it could not be. A run that died under the
// token may have left its claims there for a later launch to act on: the token is not taken there then.
int holdNewLockFile(const QString& folder, const QString& token) {
  if (QFileInfo::exists(claimsPath(folder, token)) || QFileInfo(claimsPath(folder, token)).isSymLink()) {
    errno = EEXIST;
    return -1;
  }
  const QByteArray path = QFile::encodeName(lockPath(folder, token));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // A launch sweeping lock files may have removed this one between its creation and the flock.
  struct stat opened {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
      ::stat(path.constData(), &named) != 0 || !sameFile(opened, named)) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// The run's lock file and its list name one run only side by side, in the data folder: a host that names
// another data folder once the run has begun moves them there under the same token (the owner marks
// written so far name it), the list first, so that the run never lists anything where no lock of its own
// stands. While they cannot move, both stay where they are.
void moveRunLocked(const QString& folder) {
  const int fd = holdNewLockFile(folder, gToken);
  if (fd < 0) return;
  {
    const std::lock_guard claimsLock(gClaimsMutex);
    if (!writeOwnClaimsLocked({gToken, folder})) {
      ::unlink(QFile::encodeName(lockPath(folder, gToken)).constData());
      ::close(fd);
      return;
    }
  }
  writeClaims(gLockFolder, gToken, {});
  ::unlink(QFile::encodeName(lockPath(gLockFolder, gToken)).constData());
  ::close(gLockFd);
  gLockFd = fd;
  gLockFolder = folder;
}

void endRunAtQuit();

// Takes a fresh token whose lock file this process made and holds. The descriptor is closed only by a clean
// quit that leaves nothing of the run (endRun()): otherwise the lock lasts as long as the process.
// O_CLOEXEC keeps children (yt-dlp, ffmpeg) from holding it after we die.
void takeTokenLocked() {
  const QString folder = TaskDisk::lockFolder();
  if (!gToken.isEmpty() && (gLockFd < 0 || folder == gLockFolder)) return;
  QDir().mkpath(folder);
  if (!gToken.isEmpty()) {
    moveRunLocked(folder);
    return;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString token = TaskDisk::randomLetters(6);
    const int fd = holdNewLockFile(folder, token);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    gLockFd = fd;
    gToken = token;
    gLockFolder = folder;
    // Once the application object goes, after every window, task and post routine registered later (the
    // analysed descriptions' folder among them) has had its end.
    if (QCoreApplication::instance()) qAddPostRoutine(endRunAtQuit);
    return;
  }
  // Without a lock file nothing of ours can be told apart from a dead run's; a token that no lock backs
  // still keeps the names unique, and its leftovers go at a later launch. Nothing is claimed under it.
  gToken = TaskDisk::randomLetters(6);
  log(LogLevel::Error, QStringLiteral("No lock file for this run in ") + folder +
                           QStringLiteral(": no temporary file can be claimed"));
}

// This run while it holds its lock, else with an empty token: a list of claims that no held lock backs
// would read as a gone run's to another launch while this run still writes what it lists.
LockedRun lockedRun() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gLockFd >= 0 ? LockedRun{gToken, gLockFolder} : LockedRun{};
}

// Lists folder (canonical) among the run's folders before anything of the run is made in it. False (logged)
// when the list could not be written, or no lock backs it.
bool listFolder(const QString& folder) {
  const LockedRun locked = lockedRun();
  if (locked.token.isEmpty()) return false;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaimFolders.contains(folder)) return true;
  gClaimFolders << folder;
  if (writeOwnClaimsLocked(locked)) return true;
  gClaimFolders.removeLast();
  return false;
}

// ---- A note

// A freed inode number is soon given again: with the size and the time of the last write (which a rename
// keeps) it tells the very file that was renamed from one that took its name since.
QString identity(const struct stat& file) {
  return QStringLiteral("%1 %2.%3")
      .arg(qint64(file.st_size))
      .arg(qint64(file.st_mtim.tv_sec))
      .arg(qint64(file.st_mtim.tv_nsec));
}

QByteArray noteText(const QString& target, const struct stat& file, const QJsonObject& record) {
  const QJsonObject note{
      {QStringLiteral("target"), target},
      // As text: a JSON number would lose the high bits of a large inode.
      {QStringLiteral("device"), QString::number(quint64(file.st_dev))},
      {QStringLiteral("inode"), QString::number(quint64(file.st_ino))},
      {QStringLiteral("identity"), identity(file)},
      {QStringLiteral("record"), record},
  };
  return QJsonDocument(note).toJson(QJsonDocument::Compact);
}

bool isNotedFile(const QJsonObject& note, const struct stat& file) {
  bool device = false;
  bool inode = false;
  return note.value(QStringLiteral("device")).toString().toULongLong(&device) == quint64(file.st_dev) &&
         note.value(QStringLiteral("inode")).toString().toULongLong(&inode) == quint64(file.st_ino) &&
         device && inode && note.value(QStringLiteral("identity")).toString() == identity(file);
}

// The record a note holds. An earlier version wrote a download's fields beside the file's.
QJsonObject recordOf(const QJsonObject& note) {
  if (note.contains(QStringLiteral("record"))) return note.value(QStringLiteral("record")).toObject();
  QJsonObject record{{QStringLiteral("kind"), QStringLiteral("download")}};
  for (const char* key : {"title", "video", "audio", "subtitleFormat"}) {
    record.insert(QLatin1String(key), note.value(QLatin1String(key)));
  }
  return record;
}

void noteKept(QStringList& kept, const QString& path, const QString& why) {
  kept << TaskDisk::printable(path + QStringLiteral(": ") + why);
}

// ---- A launch

// One launch's removal of what gone runs left, gathered as it goes.
class Sweep {
 public:
  Sweep(const TaskDisk::RecordStep& record, TaskDisk::Leftovers& out) : record_(record), out_(out) {}

  // The work folders directly in folder: of the gone run owner when one is given (its lock is held), else of
  // any run that is gone. Answers false when folder could not be looked in; *keptHere counts the work
  // folders of owner that stay.
  bool sweepFolder(const QString& folder, const QString& owner, int* keptHere = nullptr) {
    const Descriptor parent = openFolder(folder);
    if (!parent) return false;
    for (const QByteArray& name : namesIn(parent.get())) {
      const QString fileName = QFile::decodeName(name);
      if (!workFolderName().match(fileName).hasMatch()) continue;
      const QString path = folder + QLatin1Char('/') + fileName;
      if (done_.contains(path)) continue;
      struct stat info {};
      if (::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(info.st_mode)) {
        keep(path, S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link, named like a work folder")
                                         : QStringLiteral("not a folder, named like a work folder"));
        continue;
      }
      const bool stays = sweepWorkFolder(parent.get(), folder, name, path, owner);
      if (stays && keptHere) ++*keptHere;
    }
    return true;
  }

  void keep(const QString& path, const QString& why) {
    if (done_.contains(path)) return;
    done_ << path;
    noteKept(out_.kept, path, why);
  }

 private:
  // True when a work folder of owner (or, without one, of a gone run) stays.
  bool sweepWorkFolder(int parent, const QString& folder, const QByteArray& name, const QString& path,
                       const QString& owner) {
    const Descriptor work = openInside(parent, name);
    if (!work) {
      keep(path, openFailure(path, errno));
      return false;
    }
    const QString mark = ownerIn(work.get());
    if (!owner.isEmpty() && mark != owner) return false;  // someone else's; its own run's sweep says
    if (mark.isEmpty()) {
      keep(path, QStringLiteral("no owner mark in it: not ours to remove"));
      return false;
    }
    if (owner.isEmpty() && TaskDisk::isAlive(mark)) {
      keep(path, QStringLiteral("its run is still running"));
      return false;
    }
    // Two launches at once never finish one folder twice: whoever locks it first does, the other leaves it.
    if (::flock(work.get(), LOCK_EX | LOCK_NB) != 0) {
      keep(path, QStringLiteral("another launch is finishing it"));
      return false;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(work.get(), &opened) != 0 ||
        ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named)) {
      done_ << path;  // finished by that other launch meanwhile
      return false;
    }
    const TaskDisk::Recorded recorded = finishNote(parent, folder, work.get(), path);
    if (recorded == TaskDisk::Recorded::later) {
      // The streams beside the note go all the same: only the note and the mark wait.
      removeInside(work.get(), path, {kOwnerName, kNoteName});
      keep(path, QStringLiteral("its record is still to be written"));
      return true;
    }
    const QString why = removeFolder(parent, name, work.get(), path, false);
    done_ << path;
    if (why.isEmpty()) {
      out_.removed << path;
      return false;
    }
    noteKept(out_.kept, path, why);
    return true;
  }

  // What a note in a gone run's work folder left to do: done when there is none, or nothing of it is ours
  // to record.
  TaskDisk::Recorded finishNote(int parent, const QString& folder, int work, const QString& path) {
    const QString notePath = path + QLatin1Char('/') + QFile::decodeName(kNoteName);
    struct stat info {};
    if (::fstatat(work, kNoteName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return TaskDisk::Recorded::done;
    }
    const std::optional<QByteArray> bytes = readSmallFile(work, kNoteName, kLargestNote);
    const QJsonObject note = bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    if (note.isEmpty()) {
      say(notePath + QStringLiteral(": not a note of ours"));
      return TaskDisk::Recorded::done;
    }
    const QString noted = note.value(QStringLiteral("target")).toString();
    const QString target = noted.isEmpty() ? QString() : QDir::cleanPath(noted);
    // The file was to take its name beside the work folder, and nowhere else.
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || target.left(slash) != folder || slash + 1 >= target.size()) {
      say(notePath + QStringLiteral(": names no file directly in ") + folder +
          QStringLiteral(", left as it is"));
      return TaskDisk::Recorded::done;
    }
    const QByteArray targetName = encodedName(target.mid(slash + 1));
    struct stat file {};
    if (::fstatat(parent, targetName.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode)) {
      say(QStringLiteral("Nothing to record for ") + notePath + QStringLiteral(": ") + target +
          QStringLiteral(" is no plain file"));
      return TaskDisk::Recorded::done;
    }
    if (!isNotedFile(note, file)) {
      say(target + QStringLiteral(": not the file its run renamed, left as it is"));
      return TaskDisk::Recorded::done;
    }
    if (!record_) {
      say(target + QStringLiteral(": nothing here records it"));
      return TaskDisk::Recorded::later;
    }
    QString said;
    const TaskDisk::Recorded recorded =
        record_(TaskDisk::Note{path, target, recordOf(note), qint64(file.st_size)}, &said);
    if (recorded == TaskDisk::Recorded::notMedia) {
      // Only the very file that was read goes.
      struct stat now {};
      const bool same =
          ::fstatat(parent, targetName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file);
      const bool removed = same && ::unlinkat(parent, targetName.constData(), 0) == 0;
      said += removed ? QStringLiteral(", removed") : QStringLiteral(", not removed");
    }
    say(said);
    return recorded;
  }

  void say(const QString& text) {
    if (!text.isEmpty()) out_.said << TaskDisk::printable(text);
  }

  const TaskDisk::RecordStep& record_;
  TaskDisk::Leftovers& out_;
  QSet<QString> done_;  // every work folder dealt with or said, once
};

struct Look {
  enum class Found { removed, missing, noFolder, refused, notRemoved } found = Found::refused;
  QString why;
};

// A claimed path read back from a list: it must lie directly in folder, reached from the root without a
// link. Removes it when it is a plain file there.
Look removeClaimed(const QString& path, const QString& folder) {
  Look look;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (!QDir::isAbsolutePath(path) || slash <= 0 || path.left(slash) != folder || slash + 1 >= path.size()) {
    look.why = QStringLiteral("not directly in ") + folder;
    return look;
  }
  const Descriptor parent = openFolder(folder);
  if (!parent) {
    const int error = errno;
    look.found = error == ENOENT ? Look::Found::noFolder : Look::Found::refused;
    look.why = openFailure(folder, error);
    return look;
  }
  const QByteArray name = encodedName(path.mid(slash + 1));
  struct stat info {};
  if (::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    look.found = errno == ENOENT ? Look::Found::missing : Look::Found::refused;
    look.why = systemError(errno);
    return look;
  }
  if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
    look.why = S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("not a plain file");
    return look;
  }
  if (::unlinkat(parent.get(), name.constData(), 0) != 0) {
    look.found = Look::Found::notRemoved;
    look.why = systemError(errno);
    return look;
  }
  look.found = Look::Found::removed;
  return look;
}

// Removes what a run that is gone claimed: each claimed path that is still a plain file named as that run's
// temporary output, directly inside a folder the run named, reached without a link. A claim whose folder is
// not there (a drive not mounted) or whose file could not be removed is kept for a later launch, and so is
// every folder that still holds a work folder of the run; whatever else was claimed stays where it is, and
// kept says why.
void removeClaimsOf(const QString& data, const QString& token, const Claims& claims,
                    const QStringList& foldersKept, TaskDisk::Leftovers& out) {
  Claims later;
  later.namesFolders = true;
  later.folders = foldersKept;
  for (const QString& path : claims.files) {
    QString owner;
    const QString clean = QDir::cleanPath(path);
    const QString folder = QFileInfo(clean).path();
    if (!claims.namesFolders) {
      noteKept(out.kept, path, QStringLiteral("listed by a version that did not name its folders"));
      continue;
    }
    if (!TaskDisk::isTemporaryOutputName(QFileInfo(clean).fileName(), &owner) || owner != token) {
      noteKept(out.kept, path, QStringLiteral("not named as a temporary file of the run that listed it"));
      continue;
    }
    if (!claims.folders.contains(folder)) {
      noteKept(out.kept, path, QStringLiteral("not directly in a folder its run wrote to"));
      continue;
    }
    const Look look = removeClaimed(clean, folder);
    switch (look.found) {
      case Look::Found::removed:
        out.removed << path;
        break;
      case Look::Found::missing:
        break;
      case Look::Found::refused:
        noteKept(out.kept, path, look.why);
        break;
      case Look::Found::noFolder:
      case Look::Found::notRemoved:
        noteKept(out.kept, path, look.why + QStringLiteral(", left for a later launch"));
        later.files << path;
        if (!later.folders.contains(folder)) later.folders << folder;
        break;
    }
  }
  if (!writeClaims(data, token, later))
    noteKept(out.kept, claimsPath(data, token), QStringLiteral("could not be rewritten"));
}

// Holds a gone run's lock for the time its leftovers are dealt with, so that another launch doing the same
// at the same moment takes the run as alive and leaves them. Closed when the run is alive after all.
Descriptor takeOver(const QString& data, const QString& token) {
  const QByteArray path = QFile::encodeName(lockPath(data, token));
  Descriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
  // The lock is the one a run takes only while its file is still there under that name.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd.get(), &opened) != 0 || ::stat(path.constData(), &named) != 0 || !sameFile(opened, named)) {
    return {};
  }
  return fd;
}

}  // namespace

// ---- This run

QString TaskDisk::randomLetters(int count) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString s;
  for (int i = 0; i < count; ++i) {
    s += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
  }
  return s;
}

QString TaskDisk::token() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gToken;
}

QString TaskDisk::lockFolder() {
  return InfoJsonStore::dataFolder();
}

namespace {

// Whether folder holds a work folder whose owner mark names token.
bool holdsWorkFolderOf(const QString& folder, const QString& token) {
  const QStringList names =
      QDir(folder).entryList({QStringLiteral(".fetchora-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
    return workFolderName().match(name).hasMatch() &&
           TaskDisk::ownerOf(folder + QLatin1Char('/') + name) == token;
  });
}

void endRunAtQuit() {
  TaskDisk::endRun();
}

}  // namespace

void TaskDisk::endRun() {
  const std::lock_guard lock(gMutex);
  if (gLockFd < 0) return;
  {
    const std::lock_guard claimsLock(gClaimsMutex);
    const bool claimedFileLeft = std::any_of(gClaims.cbegin(), gClaims.cend(), [](const Claim& claim) {
      return QFileInfo::exists(claim.claimed) || QFileInfo(claim.claimed).isSymLink();
    });
    if (claimedFileLeft) return;
    for (const QString& folder : std::as_const(gClaimFolders)) {
      if (holdsWorkFolderOf(folder, gToken)) return;
    }
    gClaims.clear();
    gClaimFolders.clear();
    if (!writeClaims(gLockFolder, gToken, {})) return;
  }
  // The list first: a lock file without a list names nothing a later launch would act on.
  ::unlink(QFile::encodeName(lockPath(gLockFolder, gToken)).constData());
  ::close(gLockFd);
  gLockFd = -1;
}

bool TaskDisk::isAlive(const QString& owner) {
  if (!isToken(owner)) return false;
  {
    const std::lock_guard lock(gMutex);
    if (owner == gToken) return true;
  }
  const QByteArray path = QFile::encodeName(lockPath(lockFolder(), owner));
  const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock when we took it
  return held;
}

namespace {

// A run-wide folder of ours, its parent spelt with every link resolved (a home reached through a link is
// common): the folder itself must be no link.
QString resolvedParent(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  const QString parent = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
  return parent.isEmpty() ? clean : parent + QLatin1Char('/') + QFileInfo(clean).fileName();
}

}  // namespace

bool TaskDisk::markOwned(const QString& folder) {
  const Descriptor opened = openFolder(resolvedParent(folder));
  if (!opened) return false;
  ::unlinkat(opened.get(), kOwnerName.constData(), 0);
  return writeNewFile(opened.get(), kOwnerName, token().toLatin1(), true).isEmpty();
}

QString TaskDisk::ownerOf(const QString& folder) {
  const Descriptor opened = openFolder(resolvedParent(folder));
  return opened ? ownerIn(opened.get()) : QString();
}

bool TaskDisk::removeOwnedFolder(const QString& folder, QString* why) {
  const QString clean = resolvedParent(folder);
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const Descriptor parent = openFolder(QFileInfo(clean).path());
  if (!parent) return errno == ENOENT || fail(openFailure(clean, errno));
  const QByteArray name = encodedName(QFileInfo(clean).fileName());
  const Descriptor work = openInside(parent.get(), name);
  if (!work) return errno == ENOENT || fail(openFailure(clean, errno));
  const QString left = removeFolder(parent.get(), name, work.get(), clean, false);
  return left.isEmpty() || fail(clean + QStringLiteral(": ") + left);
}

QString TaskDisk::temporaryOutputPath(const QString& target) {
  const QFileInfo info(target);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString owner = token();
  // The folder as a later launch will check it: every link resolved now, while it is the one written to.
  const QString canonical = QFileInfo(info.absolutePath()).canonicalFilePath();
  const QString folder = canonical.isEmpty() ? QDir::cleanPath(info.absolutePath()) : canonical;
  for (;;) {
    // The target's own name may already fill the file system's limit: the copy of it in the hidden name
    // only helps a person see what the file becomes, so it is what gives way.
    const QString name = FileNames::fitted(
        QLatin1Char('.') + info.fileName(),
        QStringLiteral(".quillon-%1-%2%3").arg(owner).arg(gNextOutput.fetch_add(1)).arg(suffix));
    const QString path = info.dir().filePath(name);
    const QFileInfo candidate(path);
    if (!candidate.exists() && !candidate.isSymLink()) {
      // Claimed before anything writes it, so that a run killed at any moment after leaves no file that
      // its list does not name. A name that cannot be claimed on disk is not given: what a kill left under
      // it would stay in the user's folder for good.
      const LockedRun locked = lockedRun();
      if (locked.token.isEmpty()) {
        log(LogLevel::Error, QStringLiteral("No temporary name beside ") + target +
                                 QStringLiteral(": this run holds no lock to claim it under"));
        return {};
      }
      const std::lock_guard lock(gClaimsMutex);
      const bool newFolder = !gClaimFolders.contains(folder);
      gClaims << Claim{path, folder + QLatin1Char('/') + name};
      if (newFolder) gClaimFolders << folder;
      if (writeOwnClaimsLocked(locked)) return path;
      // The list on disk is the one before; so is the run's own.
      gClaims.removeLast();
      if (newFolder) gClaimFolders.removeLast();
      log(LogLevel::Error, QStringLiteral("No temporary name beside ") + target +
                               QStringLiteral(": its claim could not be written"));
      return {};
    }
  }
}

void TaskDisk::releaseTemporaryOutput(const QString& path) {
  const LockedRun locked = lockedRun();
  if (path.isEmpty() || locked.token.isEmpty()) return;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaims.removeIf([&path](const Claim& claim) { return claim.given == path; }) > 0) {
    writeOwnClaimsLocked(locked);
  }
}

bool TaskDisk::isTemporaryOutputName(const QString& fileName, QString* owner) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\..+\\.quillon-([A-Za-z0-9]{6})-[0-9]+(\\.[^./]+)?$"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = pattern.match(fileName);
  if (!match.hasMatch()) return false;
  if (owner) *owner = match.captured(1);
  return true;
}

// ---- One task

std::optional<TaskDisk> TaskDisk::make(const QString& folder, qint64 taskID, QString* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool taken = false;
    std::optional<TaskDisk> made =
        makeNamed(folder, QStringLiteral(".fetchora-%1-%2").arg(taskID).arg(randomLetters(6)), why, &taken);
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
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
    return fail(QStringLiteral("Cannot create the folder ") + folder);
  }
  // Spelt once, here, with every link resolved: everything of the task is named from it.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) return fail(QStringLiteral("Cannot resolve the folder ") + folder);
  // Listed before the folder is made, so that a later launch knows where to look whenever this run dies.
  if (!listFolder(canonical)) {
    return fail(canonical +
                QStringLiteral(": not listed among this run's folders, so nothing is made in it"));
  }
  const Descriptor parent = openFolder(canonical);
  if (!parent) return fail(openFailure(canonical, errno));
  const QByteArray encoded = encodedName(name);
  // mkdir fails when the name exists, so two tasks never share a folder.
  if (::mkdirat(parent.get(), encoded.constData(), 0700) != 0) {
    if (taken) *taken = errno == EEXIST;
    return fail(canonical + QLatin1Char('/') + name + QStringLiteral(": ") + systemError(errno));
  }
  const Descriptor work = openInside(parent.get(), encoded);
  // The folder holds the streams of what the user fetched, and the tool's names may say from where: the
  // user's alone, whatever the umask.
  const QString marked = work && ::fchmod(work.get(), 0700) == 0
                             ? writeNewFile(work.get(), kOwnerName, token().toLatin1(), true)
                             : systemError(errno);
  if (!marked.isEmpty()) {
    // A folder without its owner would be the user's to a later launch, streams and all, for good: it is
    // not used.
    if (work) ::unlinkat(work.get(), kOwnerName.constData(), 0);
    ::unlinkat(parent.get(), encoded.constData(), AT_REMOVEDIR);
    log(LogLevel::Error, canonical + QLatin1Char('/') + name +
                             QStringLiteral(": its owner could not be written in it; not used"));
    return fail(canonical + QLatin1Char('/') + name + QStringLiteral(": ") + marked);
  }
  return TaskDisk(canonical, name);
}

std::optional<TaskDisk> TaskDisk::of(const QString& workFolder, QString* why) {
  const auto fail = [why](const QString& text) -> std::optional<TaskDisk> {
    if (why) *why = text;
    return std::nullopt;
  };
  const QString clean = QDir::cleanPath(workFolder);
  const QString name = QFileInfo(clean).fileName();
  if (workFolder.isEmpty() || !QDir::isAbsolutePath(clean) || !workFolderName().match(name).hasMatch()) {
    return fail(QStringLiteral("Not the task's work folder, kept: ") + workFolder);
  }
  const QString folder = QFileInfo(clean).path();
  const Descriptor work = openFolderIn(folder, name);
  if (!work) return fail(QStringLiteral("Not the task's work folder, kept: ") + openFailure(clean, errno));
  if (ownerIn(work.get()) != token()) {
    return fail(QStringLiteral("Not a work folder of this run, kept: ") + clean);
  }
  return TaskDisk(folder, name);
}

std::optional<TaskDisk> TaskDisk::of(const DownloaderInfo& task, QString* why) {
  return of(localPath(task.workFolderURL), why);
}

bool TaskDisk::isWorkFolder(const QString& folder, const QString& downloadFolder) {
  if (folder.isEmpty() || downloadFolder.isEmpty()) return false;
  const QFileInfo info(QDir::cleanPath(folder));
  if (info.isSymLink() || !info.isDir() || !workFolderName().match(info.fileName()).hasMatch()) return false;
  const QString parentPath = QFileInfo(info.absolutePath()).canonicalFilePath();
  const QString expected = QFileInfo(QDir::cleanPath(downloadFolder)).canonicalFilePath();
  return !parentPath.isEmpty() && parentPath == expected;
}

QString TaskDisk::workFolder() const {
  return folder_ + QLatin1Char('/') + name_;
}

QString TaskDisk::name(const QString& output, const QString& target, const QJsonObject& record) const {
  const QString clean = QDir::cleanPath(target);
  if (QFileInfo(clean).path() != folder_) return clean + QStringLiteral(": not directly in ") + folder_;
  const Descriptor work = openFolderIn(folder_, name_);
  if (!work) return openFailure(workFolder(), errno);
  struct stat file {};
  if (::lstat(QFile::encodeName(output).constData(), &file) != 0) {
    return output + QStringLiteral(": ") + systemError(errno);
  }
  if (!S_ISREG(file.st_mode)) return output + QStringLiteral(": not a plain file");
  // Written whole beside it, then renamed: a note is either there entire or not at all.
  QString why = writeNewFile(work.get(), kNewNoteName, noteText(clean, file, record), false);
  if (why.isEmpty() &&
      ::renameat(work.get(), kNewNoteName.constData(), work.get(), kNoteName.constData()) != 0) {
    why = systemError(errno);
    ::unlinkat(work.get(), kNewNoteName.constData(), 0);
  }
  if (!why.isEmpty()) return workFolder() + QLatin1Char('/') + QFile::decodeName(kNoteName) + ": " + why;
  reached(EndStep::noted);
  why = TemporaryOutput::rename(output, clean);
  if (!why.isEmpty()) {
    ::unlinkat(work.get(), kNoteName.constData(), 0);
    return why;
  }
  reached(EndStep::named);
  return {};
}

bool TaskDisk::hasNote() const {
  const Descriptor work = openFolderIn(folder_, name_);
  struct stat info {};
  return work && ::fstatat(work.get(), kNoteName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TaskDisk::removeNote(QString* why) const {
  reached(EndStep::recorded);
  const Descriptor work = openFolderIn(folder_, name_);
  if (!work) return errno == ENOENT;
  if (::unlinkat(work.get(), kNoteName.constData(), 0) == 0 || errno == ENOENT) return true;
  if (why) *why = workFolder() + QLatin1Char('/') + QFile::decodeName(kNoteName) + ": " + systemError(errno);
  return false;
}

bool TaskDisk::removeFile(const QString& target, QString* why) const {
  const QString clean = QDir::cleanPath(target);
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (QFileInfo(clean).path() != folder_) return fail(clean + QStringLiteral(": not directly in ") + folder_);
  const Descriptor parent = openFolder(folder_);
  if (!parent) return fail(openFailure(folder_, errno));
  const QByteArray name = encodedName(QFileInfo(clean).fileName());
  struct stat info {};
  if (::fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || fail(clean + QStringLiteral(": ") + systemError(errno));
  }
  if (!S_ISREG(info.st_mode)) return fail(clean + QStringLiteral(": not a plain file"));
  return ::unlinkat(parent.get(), name.constData(), 0) == 0 ||
         fail(clean + QStringLiteral(": ") + systemError(errno));
}

namespace {

bool removeWork(const QString& folder, const QString& name, bool keepNote, QString* why) {
  const QString path = folder + QLatin1Char('/') + name;
  const auto fail = [why, &path](const QString& text) {
    if (why) *why = QStringLiteral("Could not remove the work folder ") + path + QStringLiteral(": ") + text;
    return false;
  };
  const Descriptor parent = openFolder(folder);
  if (!parent) return errno == ENOENT || fail(openFailure(folder, errno));
  const QByteArray encoded = encodedName(name);
  const Descriptor work = openInside(parent.get(), encoded);
  if (!work) return errno == ENOENT || fail(openFailure(path, errno));
  // Opened, then checked: whatever happens to the name from here on, only this folder is emptied.
  if (ownerIn(work.get()) != TaskDisk::token()) return fail(QStringLiteral("not a work folder of this run"));
  const QString left = removeFolder(parent.get(), encoded, work.get(), path, keepNote);
  return left.isEmpty() || fail(left);
}

}  // namespace

bool TaskDisk::remove(QString* why) const {
  return removeWork(folder_, name_, false, why);
}

bool TaskDisk::removeAllButNote(QString* why) const {
  return removeWork(folder_, name_, true, why);
}

namespace {

// The path with links resolved when it exists, so that two spellings of one folder compare equal.
QString resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

TaskDisk::MoveRefusal TaskDisk::checkMove(const DownloaderInfo& task, const QString& destination,
                                          QString* error) {
  const QString current = QDir::cleanPath(localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  if (current.isEmpty() || current == QLatin1String(".") || chosen.isEmpty()) {
    setError(error, QStringLiteral("No work folder or no destination to move it to"));
    return MoveRefusal::noWorkFolder;
  }
  const QString currentResolved = resolved(current);
  const QString chosenResolved = resolved(chosen);
  if (chosenResolved == currentResolved || chosenResolved.startsWith(currentResolved + QLatin1Char('/'))) {
    setError(error, QStringLiteral("The folder ") + chosen + QStringLiteral(" lies in the work folder ") +
                        current + QStringLiteral(" itself"));
    return MoveRefusal::insideWorkFolder;
  }
  if (!QFileInfo(chosen).isDir()) {
    setError(error, QStringLiteral("No folder ") + chosen);
    return MoveRefusal::noSuchFolder;
  }
  if (chosenResolved == resolved(QFileInfo(current).absolutePath())) return MoveRefusal::none;
  const QFileInfo clash(QDir(chosen).filePath(QFileInfo(current).fileName()));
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

bool TaskDisk::moveInto(DownloaderInfo& task, const QString& destination, QString* error,
                        MoveRefusal* refusal) {
  const auto refuse = [refusal](MoveRefusal why) {
    if (refusal) *refusal = why;
    return false;
  };
  if (refusal) *refusal = MoveRefusal::none;
  const MoveRefusal checked = checkMove(task, destination, error);
  if (checked != MoveRefusal::none) return refuse(checked);
  const QString current = QDir::cleanPath(localPath(task.workFolderURL));
  const QString chosen = QDir::cleanPath(destination);
  // Already there: the download goes to this folder as it is.
  if (resolved(chosen) == resolved(QFileInfo(current).absolutePath())) return true;
  // Under the same name, made anew (marked, listed, spelt once); never one that another task holds.
  QString why;
  bool taken = false;
  const std::optional<TaskDisk> made = makeNamed(chosen, QFileInfo(current).fileName(), &why, &taken);
  if (!made) {
    setError(error, QStringLiteral("Could not create the folder ") + why);
    return refuse(taken ? MoveRefusal::nameTaken : MoveRefusal::notWritable);
  }
  const QFileInfo old(current);
  if (old.exists() || old.isSymLink()) {
    const std::optional<TaskDisk> before = of(current, &why);
    if (!before || !before->remove(&why)) {
      made->remove();
      setError(error, why);
      return refuse(MoveRefusal::notMoved);
    }
  }
  task.workFolderURL = QUrl::fromLocalFile(made->workFolder());
  task.targetFileURL = QUrl::fromLocalFile(chosen);
  return true;
}

// ---- A launch

TaskDisk::Leftovers TaskDisk::removeLeftovers(const QStringList& folders, const RecordStep& record) {
  static const QRegularExpression infoFolder(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  static const QRegularExpression runRecord(
      QStringLiteral("^\\.fetchora-owner-([A-Za-z0-9]{6})\\.(lock|claims|claims\\.new)$"));
  Leftovers out;
  Sweep sweep(record, out);
  const QString data = lockFolder();
  const QFileInfoList dataItems =
      QDir(data).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

  // Each run that is gone, with its lock held: the work folders in the folders it listed, then the
  // temporary files it claimed, then its own records.
  QStringList goneRuns;
  for (const QFileInfo& item : dataItems) {
    const QRegularExpressionMatch run = runRecord.match(item.fileName());
    if (!item.isSymLink() && item.isFile() && run.hasMatch() && !goneRuns.contains(run.captured(1)) &&
        !isAlive(run.captured(1))) {
      goneRuns << run.captured(1);
    }
  }
  for (const QString& run : goneRuns) {
    const Descriptor held = takeOver(data, run);
    if (!held) continue;  // alive after all, or another launch deals with it now
    const Claims claims = readClaims(data, run);
    QStringList foldersKept;
    for (const QString& folder : claims.folders) {
      int keptHere = 0;
      if (!sweep.sweepFolder(folder, run, &keptHere)) {
        const int error = errno;
        if (error == ENOENT) {
          sweep.keep(folder,
                     openFailure(folder, error) + QStringLiteral(", looked in again at a later launch"));
          foldersKept << folder;
        } else {
          sweep.keep(folder, openFailure(folder, error));
        }
      } else if (keptHere > 0) {
        foldersKept << folder;
      }
    }
    removeClaimsOf(data, run, claims, foldersKept, out);
    const QString lock = lockPath(data, run);
    const bool hadLock = std::any_of(dataItems.cbegin(), dataItems.cend(), [&lock](const QFileInfo& item) {
      return item.fileName() == QFileInfo(lock).fileName();
    });
    if (::unlink(QFile::encodeName(lock).constData()) == 0 && hadLock) out.removed << lock;
  }

  // The folders given, for work folders of any run that is gone (one that listed no folder included).
  QStringList seen;
  for (const QString& folder : folders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen << canonical;
    sweep.sweepFolder(canonical, QString());
  }

  // The analysed descriptions of runs that are gone.
  for (const QFileInfo& item : dataItems) {
    const QRegularExpressionMatch info = infoFolder.match(item.fileName());
    if (item.isSymLink() || !item.isDir() || !info.hasMatch()) continue;
    // Folders made before owners were recorded name only their process id. Inside the data folder that is
    // mark enough: nothing but Fetchora writes there.
    const QString owner = ownerOf(item.filePath());
    const pid_t pid = static_cast<pid_t>(info.captured(1).toLongLong());
    const bool gone = owner.isEmpty() ? pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH : !isAlive(owner);
    if (!gone) continue;
    QString why;
    if (removeOwnedFolder(item.filePath(), &why)) {
      out.removed << item.filePath();
    } else {
      noteKept(out.kept, item.filePath(), why);
    }
  }
  return out;
}

QString TaskDisk::printable(const QString& path) {
  QString shown;
  shown.reserve(path.size());
  for (const QChar c : path) {
    const char16_t u = c.unicode();
    if (u == u'\\') {
      shown += QStringLiteral("\\\\");
    } else if (u == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (u == u'\r') {
      shown += QStringLiteral("\\r");
    } else if (u == u'\t') {
      shown += QStringLiteral("\\t");
    } else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || (u >= 0x80 && u < 0xa0)) {
      shown += QStringLiteral("\\x{%1}").arg(unsigned(u), 0, 16);
    } else {
      shown += c;
    }
  }
  return shown;
}

// ---- Tests

void TaskDisk::setRemovalStepForTesting(std::function<bool(const QString& path)> step) {
  const std::lock_guard lock(gRemovalStepMutex);
  gRemovalStep = std::move(step);
}

void TaskDisk::setEndStepForTesting(std::function<void(EndStep)> reached) {
  const std::lock_guard lock(gEndStepMutex);
  gEndStep = std::move(reached);
}

void TaskDisk::reached(EndStep step) {
  std::function<void(EndStep)> reached;
  {
    const std::lock_guard lock(gEndStepMutex);
    reached = gEndStep;
  }
  if (reached) reached(step);
}

}  // namespace Fetchora
