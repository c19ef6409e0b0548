#include "YtDlpTool.h"

#include <QDateTime>
#include <QFileInfo>
#include <future>
#include <memory>
#include <mutex>
#include <tuple>

#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/ChildRun.h"

namespace Fetchora::YtDlpTool {

namespace {
std::mutex gMutex;
QString gPath;

// The program's file as it was when its version was read: a user's newer copy put in its place is asked
// again.
struct VersionOf {
  QString program;
  QDateTime modified;
  qint64 size = -1;
  QString version;
};
std::mutex gVersionMutex;
VersionOf gVersion;

VersionOf fileNow(const QString& program) {
  const QFileInfo file(program);
  return {program, file.lastModified(), file.size(), {}};
}

bool sameFile(const VersionOf& a, const VersionOf& b) {
  return !a.program.isEmpty() && a.program == b.program && a.modified == b.modified && a.size == b.size;
}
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
  VersionOf answered = fileNow(path);
  answered.version = QString::fromUtf8(*firstLine).trimmed();
  {
    std::lock_guard lock(gVersionMutex);
    gVersion = answered;
  }
  return answered.version;
}

QString knownVersion() {
  const QString path = program();
  if (path.isEmpty()) {
    return {};
  }
  const VersionOf now = fileNow(path);
  std::lock_guard lock(gVersionMutex);
  return sameFile(gVersion, now) ? gVersion.version : QString();
}

bool isAtLeast(const QString& version, int year, int month, int day) {
  const QStringList parts = version.split(QLatin1Char('.'));
  if (parts.size() < 3) {
    return false;
  }
  int numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    numbers[i] = parts[i].toInt(&ok);
    if (!ok) {
      return false;
    }
  }
  return std::tie(numbers[0], numbers[1], numbers[2]) >= std::tie(year, month, day);
}

QString provenVersion() {
  return QStringLiteral(QUILLON_PROVEN_YTDLP);
}

QStringList downloadArguments() {
  // A progress line per block read costs the tool's own thread time (the template is filled in for each),
  // enough to slow a fast download; ten lines a second say as much. Since 2024.04.09.
  if (isAtLeast(knownVersion(), 2024, 4, 9)) {
    return {QStringLiteral("--progress-delta"), QStringLiteral("0.1")};
  }
  return {};
}

QString notFoundLine() {
  return QStringLiteral("###[ERROR]### ERROR: yt-dlp not found");
}

}  // namespace Fetchora::YtDlpTool
