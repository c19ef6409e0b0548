#include "TemporaryOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace Fetchora::TemporaryOutput {

QString rename(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  int error = errno;
  // File systems without RENAME_NOREPLACE: a hard link also fails when the name is taken.
  if (error == EINVAL || error == ENOSYS) {
    if (::link(source.constData(), target.constData()) == 0) {
      ::unlink(source.constData());
      return {};
    }
    error = errno;
    // Nor hard links (FAT, exFAT): a look first, then a plain rename, which leaves a moment for a race.
    if ((error == EPERM || error == EOPNOTSUPP) && ::access(target.constData(), F_OK) != 0 &&
        errno == ENOENT) {
      if (::rename(source.constData(), target.constData()) == 0) {
        return {};
      }
      error = errno;
    }
  }
  return QStringLiteral("%1: %2").arg(to, QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace Fetchora::TemporaryOutput
