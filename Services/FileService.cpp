#include "Services/FileService.h"

#include <QDir>
#include <QFileInfo>

#include "Fetchora/Process/FileNames.h"
#include "Services/LogAt.h"

bool FileService::createFolder(const QUrl& url) {
  const QString path = url.toLocalFile();
  // exists() follows links, so a dangling link counts as missing and mkpath reports the clash.
  if (QFileInfo::exists(path)) {
    return true;
  }
  if (QDir().mkpath(path)) {
    return true;
  }
  LOG_ERROR_AT("createFolder(url:)", QStringLiteral("The folder \"%1\" could not be created.").arg(path));
  return false;
}

QString FileService::freePath(const QString& path) {
  const auto existsAnything = [](const QString& candidate) {
    const QFileInfo info(candidate);
    return info.exists() || info.isSymLink();
  };
  if (!existsAnything(path)) {
    return path;
  }
  const QFileInfo info(path);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString base = info.fileName().left(info.fileName().size() - suffix.size());
  const QDir folder = info.dir();
  for (qint64 n = 1;; ++n) {
    // The number must not push a name that fills the file system's limit past it: the base gives way.
    const QString candidate =
        folder.filePath(Fetchora::FileNames::fitted(base, QStringLiteral("-%1%2").arg(n).arg(suffix)));
    if (!existsAnything(candidate)) {
      return candidate;
    }
  }
}
