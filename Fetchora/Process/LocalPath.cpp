#include "LocalPath.h"

namespace Fetchora {

QString localPath(const QUrl& url) {
  if (url.isLocalFile()) return url.toLocalFile();
  return url.scheme().isEmpty() ? url.path() : QString();
}

}  // namespace Fetchora
