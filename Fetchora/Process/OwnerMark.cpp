#include "OwnerMark.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/RunClaims.h"

namespace Fetchora {

namespace {

const QByteArray kName = QByteArrayLiteral(".fetchora-owner");

// The marks whose lock this run holds, each by its file's identity; the lock goes with the descriptor.
struct Held {
  dev_t device;
  ino_t inode;
  Descriptor fd;
};
std::mutex gHeldMutex;
std::vector<Held> gHeld;
bool gTooManySaid = false;

// Half of what the process may open: the rest is for its files, pipes and sockets.
std::size_t mostHeld() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return static_cast<std::size_t>(limit.rlim_cur / 2);
}

// Whether the lock of one more mark may be held; when not, that is said once.
bool roomForOneMore(const QString& where) {
  {
    const std::lock_guard lock(gHeldMutex);
    // The marks removed from outside, with their folders, need their locks no more.
    std::erase_if(gHeld, [](const Held& held) {
      struct stat now {};
      return ::fstat(held.fd.get(), &now) != 0 || now.st_nlink == 0;
    });
    if (gHeld.size() < mostHeld()) return true;
    if (gTooManySaid) return false;
    gTooManySaid = true;
  }
  log(LogLevel::Warning,
      QStringLiteral("This run holds the locks of as many folders as it may keep open: a launch with "
                     "another data folder cannot tell the ones it makes from now on (in ") +
          where + QStringLiteral(" first) from a gone run's"));
  return false;
}

// Keeps the mark open as fd, with the lock taken on it, as long as the mark lives.
void keep(Descriptor fd) {
  struct stat mark {};
  if (::fstat(fd.get(), &mark) != 0) return;
  const std::lock_guard lock(gHeldMutex);
  gHeld.push_back({mark.st_dev, mark.st_ino, std::move(fd)});
}

void letGo(const struct stat& mark) {
  const std::lock_guard lock(gHeldMutex);
  std::erase_if(
      gHeld, [&mark](const Held& held) { return held.device == mark.st_dev && held.inode == mark.st_ino; });
}

// A run-wide folder of ours, its parent spelt with every link resolved (a home reached through a link is
// common): the folder itself must be no link.
QString resolvedParent(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  const QString parent = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
  return parent.isEmpty() ? clean : parent + QLatin1Char('/') + QFileInfo(clean).fileName();
}

}  // namespace

const QByteArray& OwnerMark::fileName() {
  return kName;
}

QString OwnerMark::write(const OpenedFolder& folder, const QString& where) {
  Descriptor mark(
      ::openat(folder.fd(), kName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!mark) return OpenedFolder::systemError(errno);
  // Locked before it names the run, so that no launch finds the name with nobody holding it.
  const int locked = roomForOneMore(where) ? RunClaims::tryLock(mark.get()) : -1;
  const int error = OpenedFolder::writeAll(mark.get(), RunClaims::token().toLatin1());
  if (error != 0) {
    ::unlinkat(folder.fd(), kName.constData(), 0);
    return OpenedFolder::systemError(error);
  }
  if (locked == 0) {
    keep(std::move(mark));
  } else if (locked > 0 && locked != EWOULDBLOCK) {
    RunClaims::sayLocksDoNotWork(where, locked);
  }
  return {};
}

QString OwnerMark::ownerIn(const OpenedFolder& folder) {
  const std::optional<QByteArray> text = folder.readSmallFile(kName, 64);
  if (!text) return {};
  const QString token = QString::fromLatin1(*text).trimmed();
  return RunClaims::isToken(token) ? token : QString();
}

OwnerMark::Holder OwnerMark::holderOf(const OpenedFolder& folder, QString* why) {
  const Descriptor mark(
      ::openat(folder.fd(), kName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (!mark || ::fstat(mark.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (why) *why = QStringLiteral("its owner mark cannot be read");
    return Holder::unknown;
  }
  // Taken, it goes with the descriptor at once.
  const int locked = RunClaims::tryLock(mark.get());
  if (locked == 0) return Holder::free;
  if (locked == EWOULDBLOCK) return Holder::held;
  if (why) *why = QStringLiteral("its owner mark cannot be locked: ") + OpenedFolder::systemError(locked);
  return Holder::unknown;
}

QString OwnerMark::removeMarked(const OpenedFolder& parent, const QByteArray& name, const OpenedFolder& work,
                                const QString& shown) {
  if (!work.removeAllBut({kName}, shown)) return QStringLiteral("not everything in it could be removed");
  if (!OpenedFolder::removalGoesOn(shown + QLatin1Char('/') + QFile::decodeName(kName))) {
    return QStringLiteral("its owner mark could not be removed");
  }
  struct stat mark {};
  const bool marked = work.stat(kName, &mark);
  if (::unlinkat(work.fd(), kName.constData(), 0) != 0 && errno != ENOENT) {
    return QStringLiteral("its owner mark could not be removed: ") + OpenedFolder::systemError(errno);
  }
  // Held until its name is gone: a launch that opened it before finds it still held.
  if (marked) letGo(mark);
  return work.removeFrom(parent, name);
}

bool OwnerMark::markOwned(const QString& folder) {
  const QString path = resolvedParent(folder);
  const OpenedFolder opened = OpenedFolder::open(path);
  if (!opened) return false;
  struct stat old {};
  if (opened.stat(kName, &old)) {
    letGo(old);
    ::unlinkat(opened.fd(), kName.constData(), 0);
  }
  return write(opened, QFileInfo(path).path()).isEmpty();
}

QString OwnerMark::ownerOf(const QString& folder) {
  const OpenedFolder opened = OpenedFolder::open(resolvedParent(folder));
  return opened ? ownerIn(opened) : QString();
}

bool OwnerMark::removeOwnedFolder(const QString& folder, QString* why) {
  const QString clean = resolvedParent(folder);
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const OpenedFolder parent = OpenedFolder::open(QFileInfo(clean).path());
  if (!parent) return errno == ENOENT || fail(OpenedFolder::openFailure(clean, errno));
  const QByteArray name = OpenedFolder::encodedName(QFileInfo(clean).fileName());
  const OpenedFolder work = parent.inside(name);
  if (!work) return errno == ENOENT || fail(OpenedFolder::openFailure(clean, errno));
  const QString left = removeMarked(parent, name, work, clean);
  return left.isEmpty() || fail(clean + QStringLiteral(": ") + left);
}

}  // namespace Fetchora
