#include "YtDlpTool.h"

#include <QFileInfo>
#include <future>
#include <memory>
#include <mutex>

#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/ChildRun.h"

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

QString version(std::chrono::milliseconds timeout) {
  const QString path = program();
  if (path.isEmpty()) {
    return {};
  }
  // The first line and the outcome are written on the run's thread and read here only after the end has
  // been handed over, so the future is the only synchronisation they need.
  auto firstLine = std::make_shared<QByteArray>();
  auto ended = std::make_shared<std::promise<bool>>();
  std::future<bool> wellEnded = ended->get_future();
  ChildRun::Config config;
  config.thread = workerThread(QStringLiteral("fetchora-analysis"));
  config.program = path;
  config.arguments = {QStringLiteral("--version")};
  config.environment = environment();
  config.onStandardOutput = [firstLine](const QByteArray& line) {
    if (firstLine->isEmpty()) {
      *firstLine = line;
    }
  };
  auto run = ChildRun::create(std::move(config));
  run->start([ended](const ChildRunOutcome& outcome) { ended->set_value(outcome.exitedWell()); });
  if (wellEnded.wait_for(timeout) != std::future_status::ready) {
    run->stop();
    // The stop escalates to SIGKILL within its own bounds, so this wait ends.
    wellEnded.wait();
    return {};
  }
  if (!wellEnded.get()) {
    return {};
  }
  return QString::fromUtf8(*firstLine).trimmed();
}

QString notFoundLine() {
  return QStringLiteral("###[ERROR]### ERROR: yt-dlp not found");
}

}  // namespace Fetchora::YtDlpTool
