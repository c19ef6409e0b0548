/*
 * Wraps one ffmpeg child process. create() numbers the run, and start() queues launch() on the
 * ffmpeg worker thread. launch() checks for an early stop, makes the target folder if asked,
 * records whether the target already existed, and starts a ChildRun. The progress blocks on
 * standard output become fractions kept below 1, and standard error lines are kept for the
 * message, the first error-sounding one leading. finishRun() hands the outcome over once and drops
 * the handlers. mutex_ guards the state that interrupt() and removeCreatedTarget() reach from
 * other threads.
 */
#include "FFmpegRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

#include "ChildProcess.h"
#include "FFmpegArguments.h"
#include "FetchoraLog.h"

namespace {

// A process-wide counter, so that each run has its own number in log lines; fetch_add keeps it
// correct across threads.
std::atomic<qint64> gNextRunNumber{1};

// Progress of a run that has not ended: never 1, which callers take as "done".
constexpr double kBelowOne = 0.999;
// How many recent standard error lines message() keeps.
constexpr int kKeptLines = 20;

// Every run is launched, and has its output handled, on the thread that workerThread() gives for
// this name.
QThread* ffmpegThread() {
  return Fetchora::workerThread(QStringLiteral("fetchora-ffmpeg"));
}

// Lines ffmpeg writes about what it reads and writes; they explain no failure.
bool isDescription(const QString& line) {
  static const char* const heads[] = {"Input #", "Output #", "Stream mapping:", "Press [q]",
                                      "frame=",  "size=",    "video:",          "Conversion failed!"};
  for (const char* head : heads) {
    if (line.startsWith(QLatin1String(head))) {
      return true;
    }
  }
  // Empty and indented lines, such as ffmpeg's stream details, also count as description.
  return line.isEmpty() || line.front().isSpace();
}

bool soundsLikeError(const QString& line) {
  // The match is a plain, case-sensitive substring test, hence both "Error" and "error".
  static const char* const words[] = {
      "already exists", "No such file",  "Permission denied", "Error",     "error",     "Invalid", "Unknown",
      "Unable",         "not supported", "does not support",  "Could not", "not found", "Failed",  "failed"};
  for (const char* word : words) {
    if (line.contains(QLatin1String(word))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<FFmpegRun> FFmpegRun::create(const QString& program, const QStringList& arguments,
                                             double durationSeconds) {
  // The constructor is private, so the shared pointer is built with new. A shared owner is needed
  // from the start for shared_from_this() in start().
  return std::shared_ptr<FFmpegRun>(new FFmpegRun(program, arguments, durationSeconds));
}

FFmpegRun::FFmpegRun(const QString& program, const QStringList& arguments, double durationSeconds)
    : number_(gNextRunNumber.fetch_add(1)),
      program_(program),
      arguments_(arguments),
      targetPath_(FFmpegArguments::targetPathOf(arguments)),
      durationSeconds_(durationSeconds) {}

FFmpegRun::~FFmpegRun() = default;

void FFmpegRun::interrupt() {
  std::shared_ptr<Fetchora::ChildRun> child;
  {
    std::lock_guard lock(mutex_);
    // After the end there is nothing to stop. Before launch(), the flag alone is set, and launch()
    // stops the child it creates.
    if (ended_) {
      return;
    }
    stopRequested_ = true;
    child = child_;
  }
  if (child) {
    // stop() runs after the lock is released, so mutex_ is not held during the escalation.
    child->stop();
  }
}

void FFmpegRun::start() {
  auto self = shared_from_this();
  Fetchora::runOn(ffmpegThread(), [self] { self->launch(); });
}

void FFmpegRun::removeCreatedTarget() {
  {
    std::lock_guard lock(mutex_);
    // Only a target this run saw missing is removed.
    if (targetExisted_ || targetPath_.isEmpty()) {
      return;
    }
  }
  QFile::remove(targetPath_);
}

void FFmpegRun::launch() {
  FFmpegRunOutcome notStarted;
  {
    std::lock_guard lock(mutex_);
    notStarted.stopRequested = stopRequested_;
  }
  // The outcome keeps started false, so the caller sees that ffmpeg never ran.
  if (notStarted.stopRequested || Fetchora::isShuttingDown()) {
    notStarted.message = QStringLiteral("Stopped before ffmpeg started");
    finishRun(notStarted);
    return;
  }
  if (makeTargetFolder_ && !targetPath_.isEmpty()) {
    const QString folder = QFileInfo(targetPath_).absolutePath();
    if (!QDir().mkpath(folder)) {
      notStarted.message = QStringLiteral("Cannot create the folder %1").arg(folder);
      finishRun(notStarted);
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    const QFileInfo target(targetPath_);
    // An empty path, an existing file or a dangling symbolic link (for which exists() is false)
    // all count as existing, so they are never removed.
    targetExisted_ = targetPath_.isEmpty() || target.exists() || target.isSymLink();
  }

  std::weak_ptr<FFmpegRun> weak = weak_from_this();
  Fetchora::ChildRun::Config c;
  c.thread = ffmpegThread();
  c.program = program_;
  c.arguments = arguments_;
  c.onStandardOutput = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->readProgressLine(line);
  };
  c.onStandardError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->noteErrorLine(QString::fromUtf8(line));
  };
  c.cleanup = [weak] {
    if (auto run = weak.lock()) run->removeCreatedTarget();
  };
  auto child = Fetchora::ChildRun::create(std::move(c));
  bool stopNow = false;
  {
    std::lock_guard lock(mutex_);
    child_ = child;
    // The flag is read under the same lock that publishes child_. An interrupt() therefore either
    // finds the child or is seen here.
    stopNow = stopRequested_;
  }
  if (stopNow) {
    child->stop();
  }
  auto self = shared_from_this();
  child->start([self](const Fetchora::ChildRunOutcome& run) {
    FFmpegRunOutcome outcome;
    outcome.started = run.started;
    outcome.crashed = run.crashed;
    outcome.exitCode = run.exitCode;
    outcome.sawEnd = self->sawEnd_;
    {
      std::lock_guard lock(self->mutex_);
      outcome.stopRequested = self->stopRequested_;
    }
    if (!run.started) {
      outcome.message = QStringLiteral("%1: %2").arg(self->program_, run.startError);
    } else {
      // The fallback text appears only when standard error said nothing worth keeping.
      outcome.message =
          self->message(outcome.crashed ? QStringLiteral("ffmpeg ended by a signal")
                                        : QStringLiteral("ffmpeg exited with code %1").arg(run.exitCode));
    }
    self->finishRun(outcome);
  });
}

void FFmpegRun::readProgressLine(const QByteArray& raw) {
  const QByteArray line = raw.trimmed();
  if (line.startsWith("out_time_us=")) {
    bool ok = false;
    // 12 is the length of "out_time_us=". Values that do not parse or are not positive leave the
    // last good value in place.
    const qint64 us = line.mid(12).toLongLong(&ok);
    if (ok && us > 0) {
      outTimeUs_ = us;
    }
  } else if (line.startsWith("progress=")) {
    // Each block ends with a "progress=" line, so the handler is called once per block. For
    // example, 30000000 µs of a 120 s duration gives 0.25, and a full 120 s is clamped to 0.999.
    if (line == "progress=end") {
      sawEnd_ = true;
    }
    if (progressHandler_ && durationSeconds_ > 0 && !Fetchora::isShuttingDown()) {
      const double fraction = std::clamp(outTimeUs_ / 1e6 / durationSeconds_, 0.0, kBelowOne);
      progressHandler_(fraction);
    }
  }
}

void FFmpegRun::noteErrorLine(const QString& raw) {
  QString line = raw;
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
    line.chop(1);
  }
  if (line.trimmed().isEmpty()) {
    return;
  }
  // With -n ffmpeg refuses a target that is there when it opens its output. Something else made that file
  // after this run looked (another run of the same name, for one), so it is not ours to remove.
  if (!targetPath_.isEmpty() &&
      line == QStringLiteral("File 'file:%1' already exists. Exiting.").arg(targetPath_)) {
    std::lock_guard lock(mutex_);
    targetExisted_ = true;
  }
  // Description lines are kept too; beyond 20 lines the oldest is dropped.
  lastLines_.append(line);
  if (lastLines_.size() > kKeptLines) {
    lastLines_.removeFirst();
  }
  if (isDescription(line)) {
    return;
  }
  // The first error-sounding line wins. Later lines only update the last plain line.
  if (tellingLine_.isEmpty() && soundsLikeError(line)) {
    tellingLine_ = line;
  }
  lastPlainLine_ = line;
}

QString FFmpegRun::message(const QString& fallback) const {
  // The lead line is the telling line, else the last plain line, else the fallback. The kept lines
  // follow in order, without repeating the lead.
  QString first = tellingLine_;
  if (first.isEmpty()) {
    first = lastPlainLine_;
  }
  if (first.isEmpty()) {
    first = fallback;
  }
  QStringList lines{first};
  for (const QString& line : lastLines_) {
    if (line != first) {
      lines << line;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void FFmpegRun::finishRun(FFmpegRunOutcome outcome) {
  // delivered_ is worker-thread state that lets the outcome be handed over only once.
  if (delivered_) {
    return;
  }
  delivered_ = true;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // child_ is cleared under the lock, so a later interrupt() finds ended_ set and does nothing.
    child_.reset();
  }
  DoneHandler done = std::move(doneHandler_);
  doneHandler_ = nullptr;
  progressHandler_ = nullptr;
  // Only failures are logged, with just the first line of the message.
  if (!outcome.started || outcome.exitCode != 0 || outcome.crashed) {
    Fetchora::log(
        Fetchora::LogLevel::Info,
        QStringLiteral("ffmpeg run %1 ended: %2").arg(number_).arg(outcome.message.section('\n', 0, 0)));
  }
  if (done) {
    done(outcome);
  }
}
