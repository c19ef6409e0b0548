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
#include "Fetchora/Process/FileNames.h"

namespace Fetchora::RunOwner {

namespace {

const QString kOwnerFile = QStringLiteral(".fetchora-owner");

std::mutex gMutex;
QString gToken;
int gLockFd = -1;
std::atomic<qint64> gNextOutput{1};

// The temporary outputs this run has made and not yet handed over or removed. The claims file is written
// under this lock; the only lock taken meanwhile is InfoJsonStore's data-folder lock (the file's folder), and
// nothing is called back.
std::mutex gClaimsMutex;
QStringList gClaims;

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

// One path a line, its bytes percent-encoded: a folder name may hold a line break.
QByteArray claimsText(const QStringList& paths) {
  QByteArray text;
  for (const QString& path : paths) {
    text += QFile::encodeName(path).toPercentEncoding("/") + '\n';
  }
  return text;
}

QStringList readClaims(const QString& token) {
  QFile file(claimsPath(token));
  const QFileInfo info(file.fileName());
  if (info.isSymLink() || !file.open(QIODevice::ReadOnly)) return {};
  QStringList paths;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty()) paths << QFile::decodeName(QByteArray::fromPercentEncoding(line));
  }
  return paths;
}

// Replaces the token's claims with paths (none: the file goes). False when the list could not be written.
bool writeClaims(const QString& token, const QStringList& paths) {
  if (paths.isEmpty()) {
    QFile::remove(newClaimsPath(token));
    return QFile::remove(claimsPath(token)) || !QFileInfo::exists(claimsPath(token));
  }
  const QByteArray text = claimsText(paths);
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
  // still keeps the names unique, and its leftovers go at a later launch.
  gToken = randomLetters(6);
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

// Removes what a run that is gone claimed: each claimed path that is still a file named as that run's
// temporary output. A claim whose folder is not there (a drive not mounted) or whose file could not be
// removed is kept for a later launch; the rest of the run's records go.
void removeClaimsOf(const QString& token, QStringList* removed) {
  QStringList kept;
  for (const QString& path : readClaims(token)) {
    const QFileInfo item(path);
    QString owner;
    const bool ours =
        !isLink(item) && item.isFile() && isTemporaryOutputName(item.fileName(), &owner) && owner == token;
    if (ours) {
      if (QFile::remove(path)) {
        *removed << path;
      } else {
        kept << path;
      }
    } else if (!QFileInfo(item.path()).isDir()) {
      kept << path;
    }
  }
  writeClaims(token, kept);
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
  return file.write(text) == text.size();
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

QString temporaryOutputPath(const QString& target) {
  const QFileInfo info(target);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString owner = token();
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
      // its list does not name.
      const QString locked = lockedToken();
      if (!locked.isEmpty()) {
        const std::lock_guard lock(gClaimsMutex);
        gClaims << path;
        writeClaims(locked, gClaims);
      }
      return path;
    }
  }
}

void releaseTemporaryOutput(const QString& path) {
  const QString locked = lockedToken();
  if (path.isEmpty() || locked.isEmpty()) return;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaims.removeAll(path) > 0) {
    writeClaims(locked, gClaims);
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

QStringList removeLeftovers(const QStringList& downloadFolders) {
  static const QRegularExpression workFolder(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  static const QRegularExpression infoFolder(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  static const QRegularExpression record(
      QStringLiteral("^\\.fetchora-owner-([A-Za-z0-9]{6})\\.(lock|claims|claims\\.new)$"));
  QStringList removed;
  const auto remove = [&removed](const QFileInfo& item) {
    const bool done =
        item.isDir() ? QDir(item.filePath()).removeRecursively() : QFile::remove(item.filePath());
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
    removeClaimsOf(run, &removed);
    const QFileInfo lock(lockPath(run));
    if (lock.isFile() && !isLink(lock)) remove(lock);
  }
  return removed;
}

}  // namespace Fetchora::RunOwner
