#include "OpenedFolder.h"

#include <dirent.h>
#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Fetchora {

namespace {

std::mutex gRemovalStepMutex;
std::function<bool(const QString&)> gRemovalStep;

}  // namespace

OpenedFolder OpenedFolder::open(const QString& folder) {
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
  return OpenedFolder(std::move(fd));
}

OpenedFolder OpenedFolder::openIn(const QString& folder, const QString& name) {
  OpenedFolder parent = open(folder);
  if (!parent) return {};
  OpenedFolder inside = parent.inside(encodedName(name));
  const int error = errno;
  parent.close();
  errno = error;
  return inside;
}

OpenedFolder OpenedFolder::inside(const QByteArray& name) const {
  return OpenedFolder(
      Descriptor(::openat(fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

QList<QByteArray> OpenedFolder::names() const {
  QList<QByteArray> names;
  // A plain dup() would drop close-on-exec, and a child started on another thread meanwhile would keep it.
  const int copy = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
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

bool OpenedFolder::stat(const QByteArray& name, struct stat* info) const {
  return ::fstatat(fd(), name.constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OpenedFolder::isNamed(const OpenedFolder& parent, const QByteArray& name) const {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd(), &opened) == 0 && parent.stat(name, &named) && sameFile(opened, named);
}

std::optional<QByteArray> OpenedFolder::readSmallFile(const QByteArray& name, qint64 largest) const {
  const Descriptor file(::openat(fd(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest)
    return std::nullopt;
  QByteArray bytes(static_cast<qsizetype>(info.st_size), '\0');
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  bytes.truncate(done);
  return bytes;
}

QString OpenedFolder::writeNewFile(const QByteArray& name, const QByteArray& bytes, bool exclusive) const {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int file = ::openat(fd(), name.constData(), flags, 0600);
  if (file < 0) return systemError(errno);
  const int error = writeAllAndClose(file, bytes);
  if (error != 0) {
    ::unlinkat(fd(), name.constData(), 0);
    return systemError(error);
  }
  return {};
}

bool OpenedFolder::removeAllBut(const QSet<QByteArray>& kept, const QString& shown) const {
  bool all = true;
  for (const QByteArray& name : names()) {
    if (kept.contains(name)) continue;
    const QString path = shown + QLatin1Char('/') + QFile::decodeName(name);
    if (!removalGoesOn(path)) return false;
    struct stat info {};
    if (!stat(name, &info)) {
      all = all && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const OpenedFolder folder = inside(name);
      if (!folder) {
        all = false;
        continue;
      }
      all = folder.removeAllBut({}, path) && all;
      if (::unlinkat(fd(), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) all = false;
    } else if (::unlinkat(fd(), name.constData(), 0) != 0 && errno != ENOENT) {
      all = false;
    }
  }
  return all;
}

QString OpenedFolder::removeFrom(const OpenedFolder& parent, const QByteArray& name) const {
  if (!isNamed(parent, name)) return QStringLiteral("something else took its name while it was emptied");
  if (::unlinkat(parent.fd(), name.constData(), AT_REMOVEDIR) != 0) return systemError(errno);
  return {};
}

QString OpenedFolder::systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString OpenedFolder::openFailure(const QString& folder, int error) {
  return error == ELOOP || error == ENOTDIR
             ? QStringLiteral("a symbolic link or a file on the way to ") + folder
             : folder + QStringLiteral(": ") + systemError(error);
}

QByteArray OpenedFolder::encodedName(const QString& name) {
  return QFile::encodeName(name);
}

bool OpenedFolder::sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenedFolder::writeAll(int fd, const QByteArray& bytes) {
  int error = 0;
  for (qsizetype done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += n;
  }
  return error;
}

int OpenedFolder::writeAllAndClose(int fd, const QByteArray& bytes) {
  int error = writeAll(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

bool OpenedFolder::removalGoesOn(const QString& path) {
  std::function<bool(const QString&)> step;
  {
    const std::lock_guard lock(gRemovalStepMutex);
    step = gRemovalStep;
  }
  return !step || step(path);
}

void OpenedFolder::setRemovalStepForTesting(std::function<bool(const QString& path)> step) {
  const std::lock_guard lock(gRemovalStepMutex);
  gRemovalStep = std::move(step);
}

}  // namespace Fetchora
