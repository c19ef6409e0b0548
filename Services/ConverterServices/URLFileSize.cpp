/*
 * Reads a local file's byte size through stat, and turns any stat failure into a printed line and
 * a size of 0.
 */
#include "Services/ConverterServices/URLFileSize.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace URLFileSize {

quint64 fileSize(const QUrl& url) {
  const QString path = url.toLocalFile();
  struct stat attributes {};
  if (::stat(QFile::encodeName(path).constData(), &attributes) != 0) {
    // Copied at once, because building the message below calls library code that may change errno
    // before strerror reads it.
    const int error = errno;
    const QString line = QStringLiteral("FileAttribute error: %1: %2\n")
                             .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
  }
  return static_cast<quint64>(attributes.st_size);
}

}  // namespace URLFileSize
