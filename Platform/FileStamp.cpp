#include "Platform/FileStamp.h"

#include <sys/stat.h>

#include <QFile>

std::optional<FileStamp> FileStamp::of(const QString& path) {
  if (path.isEmpty()) {
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileStamp{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                   qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

bool FileStamp::isRacy(qint64 readAtSeconds) const {
  // Kernels stamp files from a clock that advances in ticks of a few milliseconds; a whole second of margin
  // also covers file systems that keep whole seconds only.
  return modifiedSeconds >= readAtSeconds - 1;
}
