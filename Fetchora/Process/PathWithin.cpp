/*
 * Checks that a path read back from one of our records lies directly in its folder, then looks at
 * or removes that entry through the folder's open descriptor, not by its path again. open() does
 * the shared work: it resolves both paths as text, opens the folder from the root one name at a
 * time refusing links, and stats the entry without following one, leaving the folder descriptor in
 * Opened. look() and removeFile() each call it once and close that descriptor themselves.
 */
#include "PathWithin.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace Fetchora::PathWithin {

namespace {

QString errorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Opens folder one name at a time from the root, refusing a link at every step: a link anywhere on the way
// could put "the folder" wherever its maker wanted. -1 with errno when it cannot.
int openFolder(const QString& folder) {
  // If "/" cannot be opened, fd is -1, the loop breaks at once, and the errno of that open is what
  // the caller reads.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& name : names) {
    if (fd < 0) break;
    const int next =
        ::openat(fd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved across close(), so a failure reports the openat's error; a failed next makes
    // the loop stop at its next turn.
    const int error = errno;
    ::close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

// folder, when not negative, is an open descriptor the caller must close; name holds the entry's
// bytes for the *at calls.
struct Opened {
  Look look;
  int folder = -1;
  QByteArray name;
};

Opened open(const QString& path, const QString& folder) {
  Opened opened;
  Look& look = opened.look;
  const QString cleanPath = QDir::cleanPath(path);
  const QString cleanFolder = QDir::cleanPath(folder);
  if (!QDir::isAbsolutePath(cleanPath) || !QDir::isAbsolutePath(cleanFolder)) {
    look.why = QStringLiteral("not an absolute path");
    return opened;
  }
  // "/a/b" gives slash 2, parent "/a" and name "b"; "/b" gives slash 0 and parent "/"; "/" alone
  // leaves name empty and is refused.
  const qsizetype slash = cleanPath.lastIndexOf(QLatin1Char('/'));
  const QString parent = slash <= 0 ? QStringLiteral("/") : cleanPath.left(slash);
  const QString name = cleanPath.mid(slash + 1);
  if (parent != cleanFolder || name.isEmpty()) {
    look.why = QStringLiteral("not directly in ") + cleanFolder;
    return opened;
  }
  opened.folder = openFolder(cleanFolder);
  if (opened.folder < 0) {
    const int error = errno;
    look.found = error == ENOENT ? Found::noFolder : Found::refused;
    // ELOOP comes from O_NOFOLLOW meeting a link, and ENOTDIR from a file standing where a folder
    // should be.
    look.why = error == ELOOP || error == ENOTDIR
                   ? QStringLiteral("a symbolic link or a file on the way to ") + cleanFolder
                   : cleanFolder + QStringLiteral(": ") + errorText(error);
    return opened;
  }
  opened.name = QFile::encodeName(name);
  if (::fstatat(opened.folder, opened.name.constData(), &look.info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    look.found = error == ENOENT ? Found::missing : Found::refused;
    look.why = errorText(error);
    return opened;
  }
  // A link or any other kind of entry leaves found as refused.
  if (S_ISLNK(look.info.st_mode)) {
    look.why = QStringLiteral("a symbolic link");
  } else if (!S_ISREG(look.info.st_mode)) {
    look.why = QStringLiteral("not a plain file");
  } else {
    look.found = Found::file;
  }
  return opened;
}

}  // namespace

Look look(const QString& path, const QString& folder) {
  Opened opened = open(path, folder);
  if (opened.folder >= 0) ::close(opened.folder);
  return opened.look;
}

QString removeFile(const QString& path, const QString& folder) {
  Opened opened = open(path, folder);
  QString why = opened.look.why;
  // The unlink goes through the folder that was opened and checked, whatever its path leads to by
  // then.
  if (opened.look.found == Found::file && ::unlinkat(opened.folder, opened.name.constData(), 0) != 0) {
    why = errorText(errno);
  }
  // On early returns before the folder opened, folder is still -1, so nothing is closed.
  if (opened.folder >= 0) ::close(opened.folder);
  return why;
}

}  // namespace Fetchora::PathWithin
