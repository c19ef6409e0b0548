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

#include "FileNames.h"
#include "InfoJsonStore.h"

namespace Fetchora::RunOwner {

namespace {

const QString kOwnerFile = QStringLiteral(".fetchora-owner");

std::mutex gMutex;
QString gToken;
int gLockFd = -1;
std::atomic<qint64> gNextOutput{1};

QString lockPath(const QString& token) {
  return lockFolder() + QStringLiteral("/.fetchora-owner-%1.lock").arg(token);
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

bool isLink(const QFileInfo& info) {
  return info.isSymLink() || info.isJunction();
}

// A folder's owner is gone when it names none (made before owners were recorded) or one that is not alive.
bool ownerIsGone(const QString& folder) {
  const QString owner = ownerOf(folder);
  return owner.isEmpty() || !isAlive(owner);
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
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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
      return path;
    }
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

QStringList removeLeftovers(const QStringList& downloadFolders, const QStringList& outputFolders) {
  static const QRegularExpression workFolder(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  static const QRegularExpression infoFolder(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  static const QRegularExpression lockFile(QStringLiteral("^\\.fetchora-owner-([A-Za-z0-9]{6})\\.lock$"));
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
  for (const QString& folder : downloadFolders + outputFolders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen << canonical;
    const bool isDownloadFolder = downloadFolders.contains(folder);
    for (const QFileInfo& item : entries(canonical)) {
      if (isLink(item)) continue;
      QString owner;
      if (item.isFile() && isTemporaryOutputName(item.fileName(), &owner) && !isAlive(owner)) {
        remove(item);
      } else if (isDownloadFolder && item.isDir() && workFolder.match(item.fileName()).hasMatch() &&
                 ownerIsGone(item.filePath())) {
        remove(item);
      }
    }
  }

  for (const QFileInfo& item : entries(lockFolder())) {
    if (isLink(item)) continue;
    const QRegularExpressionMatch info = infoFolder.match(item.fileName());
    if (item.isDir() && info.hasMatch()) {
      // Folders made before owners were recorded name only their process id.
      const QString owner = ownerOf(item.filePath());
      const pid_t pid = static_cast<pid_t>(info.captured(1).toLongLong());
      const bool gone = owner.isEmpty() ? pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH : !isAlive(owner);
      if (gone) remove(item);
      continue;
    }
    const QRegularExpressionMatch lock = lockFile.match(item.fileName());
    if (item.isFile() && lock.hasMatch() && !isAlive(lock.captured(1))) {
      remove(item);
    }
  }
  return removed;
}

}  // namespace Fetchora::RunOwner
