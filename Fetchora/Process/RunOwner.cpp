#include "RunOwner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/FileNames.h"
#include "Fetchora/Process/PathWithin.h"

namespace Fetchora::RunOwner {

namespace {

const QString kOwnerFile = QStringLiteral(".fetchora-owner");

std::mutex gMutex;
QString gToken;
int gLockFd = -1;
std::atomic<qint64> gNextOutput{1};

std::mutex gRemovalStepMutex;
std::function<bool(const QString&)> gRemovalStep;

// The temporary outputs this run has made and not yet handed over or removed, and the folders it made them
// in. The claims file is written under this lock; the only lock taken meanwhile is InfoJsonStore's
// data-folder lock (the file's folder), and nothing is called back.
struct Claim {
  QString given;    // the path as temporaryOutputPath() gave it
  QString claimed;  // the same in its folder's canonical spelling, as the claims file lists it
};
std::mutex gClaimsMutex;
QList<Claim> gClaims;
QStringList gClaimFolders;

QString lockPath(const QString& token) {
  return lockFolder() + QStringLiteral("/.fetchora-owner-%1.lock").arg(token);
}

// The run's list of its temporary outputs, beside its lock file. It is written whole to a new file that then
// takes its place, so that a run killed while writing it leaves the last whole list. Nothing waits for the
// disk: a claim lost to a crash of the system leaves a file behind, and never removes one that is not ours.
QString claimsPath(const QString& token) {
  return lockFolder() + QStringLiteral("/.fetchora-owner-%1.claims").arg(token);
}

QString newClaimsPath(const QString& token) {
  return claimsPath(token) + QStringLiteral(".new");
}

// The list names the folders the run wrote its temporary outputs in, each as it was spelt with every link
// resolved, and then the outputs. A later launch removes a claimed file only directly inside one of those
// folders, reached without a link: a list changed by someone else, or a link put in a folder's place since,
// can make it remove nothing that was not the run's. One item a line, its bytes percent-encoded (a folder
// name may hold a line break), after the first line, which tells this form from the older one, which listed
// the outputs alone.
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

Claims readClaims(const QString& token) {
  QFile file(claimsPath(token));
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

// Replaces the token's claims (none: the file goes). False when the list could not be written.
bool writeClaims(const QString& token, const Claims& claims) {
  if (claims.files.isEmpty()) {
    QFile::remove(newClaimsPath(token));
    return QFile::remove(claimsPath(token)) || !QFileInfo::exists(claimsPath(token));
  }
  const QByteArray text = claimsText(claims);
  const QByteArray newPath = QFile::encodeName(newClaimsPath(token));
  const int fd = ::open(newPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (qsizetype done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += n;
  }
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(newPath.constData(), QFile::encodeName(claimsPath(token)).constData()) != 0) {
    ::unlink(newPath.constData());
    return false;
  }
  return true;
}

// This run's claims as they stand, written under gClaimsMutex; false, logged, when the list could not be
// written, and then the list on disk is the one before. A release not written leaves there a claim on a name
// that no file has any more (it was renamed into place or removed), which a later launch finds missing.
bool writeOwnClaimsLocked(const QString& token) {
  Claims claims;
  claims.namesFolders = true;
  claims.folders = gClaimFolders;
  for (const Claim& claim : std::as_const(gClaims)) claims.files << claim.claimed;
  if (writeClaims(token, claims)) return true;
  log(LogLevel::Error, QStringLiteral("Could not write the list of temporary files ") + claimsPath(token));
  return false;
}

bool isToken(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{6}$"));
  return pattern.match(text).hasMatch();
}

// Takes a fresh token whose lock file this process made and holds. The descriptor is never closed: the lock
// lasts as long as the process. O_CLOEXEC keeps children (yt-dlp, ffmpeg) from holding it after we die.
void takeTokenLocked() {
  if (!gToken.isEmpty()) {
    return;
  }
  QDir().mkpath(lockFolder());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString token = randomLetters(6);
    // A run that died under this token may have left its claims for a later launch to act on.
    if (QFileInfo::exists(claimsPath(token)) || QFileInfo(claimsPath(token)).isSymLink()) continue;
    const QByteArray path = QFile::encodeName(lockPath(token));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // A launch sweeping lock files may have removed this one between its creation and the flock.
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::stat(path.constData(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    gLockFd = fd;
    gToken = token;
    return;
  }
  // Without a lock file nothing of ours can be told apart from a dead run's; a token that no lock backs
  // still keeps the names unique, and its leftovers go at a later launch. Nothing is claimed under it.
  gToken = randomLetters(6);
  log(LogLevel::Error, QStringLiteral("No lock file for this run in ") + lockFolder() +
                           QStringLiteral(": no temporary file can be claimed"));
}

// This run's token while it holds its lock, else empty: a list of claims that no held lock backs would read
// as a gone run's to another launch while this run still writes what it lists.
QString lockedToken() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gLockFd >= 0 ? gToken : QString();
}

bool isLink(const QFileInfo& info) {
  return info.isSymLink() || info.isJunction();
}

// A folder's owner is gone when its owner file names a run that is not alive. A folder without one is not
// ours to judge, however it is named: the user's, or an older version's that left no mark.
bool ownerIsGone(const QString& folder) {
  const QString owner = ownerOf(folder);
  return !owner.isEmpty() && !isAlive(owner);
}

void noteKept(QStringList* kept, const QString& path, const QString& why) {
  if (kept) *kept << path + QStringLiteral(": ") + why;
}

// Removes what a run that is gone claimed: each claimed path that is still a plain file named as that run's
// temporary output, directly inside a folder the run named, reached without a link. A claim whose folder is
// not there (a drive not mounted) or whose file could not be removed is kept for a later launch; whatever
// else was claimed stays where it is, and *kept says why.
void removeClaimsOf(const QString& token, QStringList* removed, QStringList* kept) {
  const Claims claims = readClaims(token);
  Claims later;
  later.namesFolders = true;
  for (const QString& path : claims.files) {
    QString owner;
    const QString clean = QDir::cleanPath(path);
    const QString folder = QFileInfo(clean).path();
    if (!claims.namesFolders) {
      noteKept(kept, path, QStringLiteral("listed by a version that did not name its folders"));
      continue;
    }
    if (!isTemporaryOutputName(QFileInfo(clean).fileName(), &owner) || owner != token) {
      noteKept(kept, path, QStringLiteral("not named as a temporary file of the run that listed it"));
      continue;
    }
    if (!claims.folders.contains(folder)) {
      noteKept(kept, path, QStringLiteral("not directly in a folder its run wrote to"));
      continue;
    }
    const PathWithin::Look look = PathWithin::look(clean, folder);
    switch (look.found) {
      case PathWithin::Found::missing:
        break;
      case PathWithin::Found::noFolder:
        later.files << path;
        if (!later.folders.contains(folder)) later.folders << folder;
        break;
      case PathWithin::Found::refused:
        noteKept(kept, path, look.why);
        break;
      case PathWithin::Found::file: {
        const QString why = PathWithin::removeFile(clean, folder);
        if (why.isEmpty()) {
          *removed << path;
        } else {
          noteKept(kept, path, why);
          later.files << path;
          if (!later.folders.contains(folder)) later.folders << folder;
        }
        break;
      }
    }
  }
  if (!writeClaims(token, later)) noteKept(kept, claimsPath(token), QStringLiteral("could not be rewritten"));
}

}  // namespace

QString randomLetters(int count) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString s;
  for (int i = 0; i < count; ++i) {
    s += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
  }
  return s;
}

QString token() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gToken;
}

QString lockFolder() {
  return InfoJsonStore::dataFolder();
}

bool isAlive(const QString& owner) {
  if (!isToken(owner)) {
    return false;
  }
  {
    const std::lock_guard lock(gMutex);
    if (owner == gToken) {
      return true;
    }
  }
  const QByteArray path = QFile::encodeName(lockPath(owner));
  const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return false;
  }
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock when we took it
  return held;
}

bool markOwned(const QString& folder) {
  QFile file(QDir(folder).filePath(kOwnerFile));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)) {
    return false;
  }
  const QByteArray text = token().toLatin1();
  return file.write(text) == text.size() && file.flush();
}

QString ownerOf(const QString& folder) {
  const QFileInfo info(QDir(folder).filePath(kOwnerFile));
  if (isLink(info) || !info.isFile() || info.size() > 64) {
    return {};
  }
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QString text = QString::fromLatin1(file.readAll()).trimmed();
  return isToken(text) ? text : QString();
}

namespace {

bool removalGoesOn(const QString& path) {
  std::function<bool(const QString&)> step;
  {
    const std::lock_guard lock(gRemovalStepMutex);
    step = gRemovalStep;
  }
  return !step || step(path);
}

bool removeEntries(const QString& folder, const QStringList& kept) {
  bool all = true;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (kept.contains(entry.fileName())) continue;
    if (!removalGoesOn(entry.filePath())) return false;
    const bool gone = !isLink(entry) && entry.isDir() ? QDir(entry.filePath()).removeRecursively()
                                                      : QFile::remove(entry.filePath());
    all = gone && all;
  }
  return all;
}

}  // namespace

bool removeOwnedFolder(const QString& folder) {
  if (!removeEntries(folder, {kOwnerFile})) return false;
  const QString owner = QDir(folder).filePath(kOwnerFile);
  const QFileInfo mark(owner);
  if ((mark.exists() || isLink(mark)) && (!removalGoesOn(owner) || !QFile::remove(owner))) return false;
  return QDir().rmdir(folder);
}

bool emptyOwnedFolder(const QString& folder, const QStringList& kept) {
  return removeEntries(folder, QStringList(kept) << kOwnerFile);
}

void setRemovalStepForTesting(std::function<bool(const QString& path)> step) {
  const std::lock_guard lock(gRemovalStepMutex);
  gRemovalStep = std::move(step);
}

QString temporaryOutputPath(const QString& target) {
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
    if (!candidate.exists() && !isLink(candidate)) {
      // Claimed before anything writes it, so that a run killed at any moment after leaves no file that
      // its list does not name. A name that cannot be claimed on disk is not given: what a kill left under
      // it would stay in the user's folder for good.
      const QString locked = lockedToken();
      if (locked.isEmpty()) {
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

void releaseTemporaryOutput(const QString& path) {
  const QString locked = lockedToken();
  if (path.isEmpty() || locked.isEmpty()) return;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaims.removeIf([&path](const Claim& claim) { return claim.given == path; }) > 0) {
    writeOwnClaimsLocked(locked);
  }
}

bool isTemporaryOutputName(const QString& fileName, QString* owner) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\..+\\.quillon-([A-Za-z0-9]{6})-[0-9]+(\\.[^./]+)?$"));
  const QRegularExpressionMatch match = pattern.match(fileName);
  if (!match.hasMatch()) {
    return false;
  }
  if (owner) {
    *owner = match.captured(1);
  }
  return true;
}

QStringList removeLeftovers(const QStringList& downloadFolders, const FolderCheck& beforeRemoving,
                            QStringList* kept) {
  static const QRegularExpression workFolder(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  static const QRegularExpression infoFolder(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  static const QRegularExpression record(
      QStringLiteral("^\\.fetchora-owner-([A-Za-z0-9]{6})\\.(lock|claims|claims\\.new)$"));
  QStringList removed;
  const auto remove = [&removed](const QFileInfo& item) {
    const bool done = item.isDir() ? removeOwnedFolder(item.filePath()) : QFile::remove(item.filePath());
    if (done) removed << item.filePath();
  };
  const auto entries = [](const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  };

  QStringList seen;
  for (const QString& folder : downloadFolders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen << canonical;
    for (const QFileInfo& item : entries(canonical)) {
      if (!isLink(item) && item.isDir() && workFolder.match(item.fileName()).hasMatch() &&
          ownerIsGone(item.filePath())) {
        // What the run left half done in it is finished first; until it can be, the folder stays marked.
        if (beforeRemoving && !beforeRemoving(item.filePath())) {
          noteKept(kept, item.filePath(), QStringLiteral("what its run left to do in it is not done yet"));
          continue;
        }
        remove(item);
      }
    }
  }

  QStringList goneRuns;
  for (const QFileInfo& item : entries(lockFolder())) {
    if (isLink(item)) continue;
    const QRegularExpressionMatch info = infoFolder.match(item.fileName());
    if (item.isDir() && info.hasMatch()) {
      // Folders made before owners were recorded name only their process id. Inside the data folder that
      // is mark enough: nothing but Fetchora writes there.
      const QString owner = ownerOf(item.filePath());
      const pid_t pid = static_cast<pid_t>(info.captured(1).toLongLong());
      const bool gone = owner.isEmpty() ? pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH : !isAlive(owner);
      if (gone) remove(item);
      continue;
    }
    const QRegularExpressionMatch run = record.match(item.fileName());
    if (item.isFile() && run.hasMatch() && !goneRuns.contains(run.captured(1)) && !isAlive(run.captured(1))) {
      goneRuns << run.captured(1);
    }
  }
  for (const QString& run : goneRuns) {
    removeClaimsOf(run, &removed, kept);
    const QFileInfo lock(lockPath(run));
    if (lock.isFile() && !isLink(lock)) remove(lock);
  }
  return removed;
}

}  // namespace Fetchora::RunOwner
