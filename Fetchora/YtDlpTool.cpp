/*
 * Finds and runs yt-dlp with a fixed environment. setPath() stores a path under a mutex, and
 * program() reads it each time, so every caller sees the latest setting. program() answers the
 * path only when it resolves to an executable regular file. version() runs that file with
 * "--version" and keeps the first line of its output.
 */
#include "YtDlpTool.h"

#include <QFileInfo>
#include <QProcess>
#include <mutex>

#include "ChildProcess.h"

namespace Fetchora::YtDlpTool {

namespace {
// Guards gPath, which setPath() may write while program() reads it on another thread.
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
    // Copied under the lock, so the file checks below run without holding it.
    path = gPath;
  }
  if (path.isEmpty()) {
    return {};
  }
  const QFileInfo info(path);
  const QString resolved = info.canonicalFilePath();
  // An empty canonical path means the path or a link's target does not exist.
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

QString version(std::chrono::milliseconds timeout) {
  const QString path = program();
  if (path.isEmpty()) {
    return {};
  }
  QProcess process;
  process.setProcessEnvironment(environment());
  prepareChild(process);
  process.start(path, {QStringLiteral("--version")}, QIODevice::ReadOnly);
  if (!process.waitForFinished(int(timeout.count()))) {
    // On timeout the child is killed and given up to one more second to finish before the empty
    // answer.
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return {};
  }
  // Output "abc\nxyz\n" gives "abc".
  return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString notFoundLine() {
  return QStringLiteral("###[ERROR]### ERROR: yt-dlp not found");
}

}  // namespace Fetchora::YtDlpTool
