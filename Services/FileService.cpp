#include "Services/FileService.h"

#include <QDir>
#include <QFileInfo>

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
