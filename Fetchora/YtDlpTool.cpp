#include "YtDlpTool.h"

#include <QFileInfo>
#include <mutex>

namespace Fetchora::YtDlpTool {

namespace {
std::mutex gMutex;
QString gPath;
}  // namespace

void setPath(const QString& path) {
  std::lock_guard lock(gMutex);
  gPath = path;
}

QString program() {
  QString path;
  {
    std::lock_guard lock(gMutex);
    path = gPath;
  }
  if (path.isEmpty()) {
    return {};
  }
  const QFileInfo info(path);
  const QString resolved = info.canonicalFilePath();
  if (resolved.isEmpty()) {
    return {};
  }
  const QFileInfo target(resolved);
  if (!target.isFile() || !target.isExecutable()) {
    return {};
  }
  return resolved;
}

QStringList baseArguments() {
  return {QStringLiteral("--ignore-config"), QStringLiteral("--no-cache-dir")};
}

QProcessEnvironment environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
  return env;
}

QString notFoundLine() {
  return QStringLiteral("###[ERROR]### ERROR: yt-dlp not found");
}

}  // namespace Fetchora::YtDlpTool
