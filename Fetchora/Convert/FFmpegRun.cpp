#include "FFmpegRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <optional>

#include "Fetchora/Convert/FFmpegArguments.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/LinkCredentials.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TemporaryOutput.h"

namespace Fetchora {

namespace {

std::atomic<qint64> gNextRunNumber{1};

// Progress of a run that has not ended: never 1, which callers take as "done".
constexpr double kBelowOne = 0.999;
constexpr int kKeptLines = 20;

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
  return line.isEmpty() || line.front().isSpace();
}

// One line of ffmpeg's standard error. Run with "-loglevel level+info", ffmpeg writes
// "[libx264 @ 0x55d0c2a1e0c0] [error] text" or "[error] text"; the address of the part that speaks means
// nothing to anyone reading it, and the level is what tells an error from a notice.
struct ErrorOutputLine {
  QString shown;              // "[libx264] text", or "text"
  std::optional<bool> error;  // the level said: panic, fatal or error; none without a level
};

ErrorOutputLine parseErrorOutputLine(const QString& line) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:\\[([^\\]]*?) @ 0x[0-9a-fA-F]+\\] )?"
                     "(?:\\[(panic|fatal|error|warning|info|verbose|debug|trace)\\] )?(.*)$"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = pattern.match(line);
  ErrorOutputLine parsed;
  const QString part = match.captured(1);
  parsed.shown =
      part.isEmpty() ? match.captured(3) : QLatin1Char('[') + part + QStringLiteral("] ") + match.captured(3);
  const QString level = match.captured(2);
  if (!level.isEmpty()) {
    parsed.error =
        level == QLatin1String("panic") || level == QLatin1String("fatal") || level == QLatin1String("error");
  }
  return parsed;
}

// ffmpeg's closing line for a file it could not use: "file:<path>: <why>" (or, in later versions, "Error
// opening input file …"). It tells which file, and only the line before it tells what was wrong.
bool namesOnlyTheFile(const QString& line) {
  return line.startsWith(QLatin1String("file:")) || line.startsWith(QLatin1String("Error opening input"));
}

// Why an input could not be opened when the fault is its place, not what it holds: the system's words for
// ENOENT and EACCES.
bool isAboutThePlace(const QString& line) {
  return line.endsWith(QLatin1String(": No such file or directory")) ||
         line.endsWith(QLatin1String(": Permission denied"));
}

// The files ffmpeg reads: the "file:" argument after each "-i".
QStringList inputArguments(const QStringList& arguments) {
  QStringList inputs;
  for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("-i") && arguments[i + 1].startsWith(QLatin1String("file:"))) {
      inputs << arguments[i + 1];
    }
  }
  return inputs;
}

bool soundsLikeError(const QString& line) {
  static const char* const words[] = {"already exists",
                                      "No such file",
                                      "No space left",
                                      "Permission denied",
                                      "Error",
                                      "error",
                                      "Invalid",
                                      "Unknown",
                                      "Unable",
                                      "not supported",
                                      "does not support",
                                      "Could not",
                                      "not found",
                                      "Failed",
                                      "failed"};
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
    if (ended_) {
      return;
    }
    stopRequested_ = true;
    child = child_;
  }
  if (child) {
    child->stop();
  }
}

void FFmpegRun::start() {
  auto self = shared_from_this();
  Fetchora::runOn(ffmpegThread(), [self] { self->launch(); });
}

QString FFmpegRun::outputPath() const {
  std::lock_guard lock(mutex_);
  return outputPath_;
}

void FFmpegRun::removeCreatedTarget() {
  QString path;
  {
    std::lock_guard lock(mutex_);
    if (outputExisted_ || outputPath_.isEmpty()) {
      return;
    }
    path = outputPath_;
  }
  QFile::remove(path);
  releaseOutputClaim();
}

void FFmpegRun::releaseOutputClaim() {
  QString path;
  bool ours = false;
  {
    std::lock_guard lock(mutex_);
    path = outputPath_;
    ours = !outputExisted_;
  }
  if (path.isEmpty()) {
    return;
  }
  // A file of this run that could not be removed stays claimed, so that a later launch removes it.
  const QFileInfo output(path);
  if (ours && (output.exists() || output.isSymLink())) {
    return;
  }
  Fetchora::RunClaims::releaseTemporaryOutput(path);
}

void FFmpegRun::handOver(FFmpegRunOutcome& outcome) {
  const QString output = outputPath();
  if (output.isEmpty()) {
    return;
  }
  // A run stopped on purpose ends as stopped even when ffmpeg managed a clean exit.
  QString refusal =
      outcome.stopRequested || Fetchora::isShuttingDown() ? QStringLiteral("Stopped") : QString();
  if (refusal.isEmpty() && outputCheck_) {
    refusal = outputCheck_(output);
  }
  if (refusal.isEmpty()) {
    refusal = namer_ ? namer_(output, targetPath_) : Fetchora::TemporaryOutput::rename(output, targetPath_);
  }
  if (refusal.isEmpty()) {
    {
      std::lock_guard lock(mutex_);
      outputExisted_ = true;  // it is the target now, and no longer ours to remove
    }
    releaseOutputClaim();
    return;
  }
  removeCreatedTarget();
  outcome.outputRefused = true;
  outcome.message = refusal + QLatin1Char('\n') + outcome.message;
  outcome.lastErrorLine = refusal;
}

void FFmpegRun::launch() {
  FFmpegRunOutcome notStarted;
  {
    std::lock_guard lock(mutex_);
    notStarted.stopRequested = stopRequested_;
  }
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
  QStringList arguments = arguments_;
  // Every line then carries its level: a failure is told by what ffmpeg called an error, never by the last
  // notice it happened to write.
  if (!arguments.contains(QLatin1String("-loglevel")) && !arguments.contains(QLatin1String("-v"))) {
    arguments.prepend(QStringLiteral("level+info"));
    arguments.prepend(QStringLiteral("-loglevel"));
  }
  // The temporary name is claimed on disk, and looked at there, before mutex_ is taken: a cancel from the
  // main thread takes it too, and never waits for the disk.
  QString outputPath;
  const qsizetype outputIndex = arguments.lastIndexOf(FFmpegArguments::fileArgument(targetPath_));
  if (!targetPath_.isEmpty() && outputIndex >= 0) {
    outputPath = Fetchora::RunClaims::temporaryOutputPath(targetPath_);
    if (outputPath.isEmpty()) {
      notStarted.message = QStringLiteral("Cannot claim a temporary name beside %1").arg(targetPath_);
      finishRun(notStarted);
      return;
    }
    arguments[outputIndex] = FFmpegArguments::fileArgument(outputPath);
  }
  const QFileInfo output(outputPath);
  const bool outputExisted = outputPath.isEmpty() || output.exists() || output.isSymLink();
  {
    std::lock_guard lock(mutex_);
    outputPath_ = outputPath;
    outputExisted_ = outputExisted;
  }

  std::weak_ptr<FFmpegRun> weak = weak_from_this();
  Fetchora::ChildRun::Config c;
  c.thread = ffmpegThread();
  c.program = program_;
  c.arguments = arguments;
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
    outcome.signal = run.signal;
    outcome.sawEnd = self->sawEnd_;
    outcome.inputUnreadable = self->inputUnreadable_ && !run.exitedWell();
    {
      std::lock_guard lock(self->mutex_);
      outcome.stopRequested = self->stopRequested_;
    }
    if (!run.started) {
      outcome.message = QStringLiteral("%1: %2").arg(self->program_, run.startError);
    } else {
      outcome.lastErrorLine = self->reason(run);
      outcome.message = self->message(outcome.lastErrorLine);
      if (run.exitedWell()) {
        self->handOver(outcome);
      }
    }
    self->finishRun(outcome);
  });
}

void FFmpegRun::readProgressLine(const QByteArray& raw) {
  const QByteArray line = raw.trimmed();
  if (line.startsWith("out_time_us=")) {
    bool ok = false;
    const qint64 us = line.mid(12).toLongLong(&ok);
    if (ok && us > 0) {
      outTimeUs_ = us;
    }
  } else if (line.startsWith("progress=")) {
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
  QString text = LinkCredentials::strip(raw);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
    text.chop(1);
  }
  if (text.trimmed().isEmpty()) {
    return;
  }
  const ErrorOutputLine parsed = parseErrorOutputLine(text);
  QString line = parsed.shown;
  // With -n ffmpeg refuses an output that is there when it opens it. Something else made that file
  // after this run looked (another run of the same name, for one), so it is not ours to remove.
  {
    std::lock_guard lock(mutex_);
    if (!outputPath_.isEmpty() &&
        line == QStringLiteral("File 'file:%1' already exists. Exiting.").arg(outputPath_)) {
      outputExisted_ = true;
    }
  }
  {
    // The user knows the target, not the hidden file written in its place.
    std::lock_guard lock(mutex_);
    if (!outputPath_.isEmpty()) {
      line.replace(outputPath_, targetPath_);
    }
  }
  lastLines_.append(line);
  if (lastLines_.size() > kKeptLines) {
    lastLines_.removeFirst();
  }
  // A line without a level continues the one before it (ffmpeg writes some messages over two lines); from
  // an ffmpeg that tags no line at all, its words are all there is to go by.
  bool error = false;
  if (parsed.error) {
    levelsSeen_ = true;
    error = *parsed.error;
  } else {
    error = levelsSeen_ ? lastWasError_ : soundsLikeError(line);
  }
  lastWasError_ = error;
  if (!error || isDescription(line)) {
    return;
  }
  lastErrorLine_ = line;
  if (!namesOnlyTheFile(line)) {
    lastTellingErrorLine_ = line;
  }
  // An input there to read that ffmpeg could not open as media, whatever its words for why: no media in
  // it ("Invalid data found when processing input"), a header cut short ("End of file"), a kind it does not
  // know. They are all the same to whoever downloaded it.
  if (namesOnlyTheFile(line) && !isAboutThePlace(line)) {
    if (line.startsWith(QLatin1String("Error opening input files: "))) inputUnreadable_ = true;
    for (const QString& input : inputArguments(arguments_)) {
      if (line.startsWith(input + QStringLiteral(": "))) inputUnreadable_ = true;
    }
  }
}

QString FFmpegRun::reason(const Fetchora::ChildRunOutcome& run) const {
  if (run.crashed) {
    return QStringLiteral("ffmpeg was stopped by signal %1").arg(run.signal);
  }
  if (!lastTellingErrorLine_.isEmpty()) {
    return lastTellingErrorLine_;
  }
  if (!lastErrorLine_.isEmpty()) {
    return lastErrorLine_;
  }
  return QStringLiteral("ffmpeg exited with code %1").arg(run.exitCode);
}

QString FFmpegRun::message(const QString& first) const {
  QStringList lines{first};
  for (const QString& line : lastLines_) {
    if (line != first) {
      lines << line;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void FFmpegRun::finishRun(FFmpegRunOutcome outcome) {
  if (delivered_) {
    return;
  }
  delivered_ = true;
  if (outcome.lastErrorLine.isEmpty()) {
    outcome.lastErrorLine = outcome.message.section(QLatin1Char('\n'), 0, 0);
  }
  // The child goes once mutex_ is released: its end takes its own lock and the child registry's.
  std::shared_ptr<Fetchora::ChildRun> child;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    child.swap(child_);
  }
  child.reset();
  // Whatever the handlers do with the output after this, it is no longer a temporary output being written.
  releaseOutputClaim();
  DoneHandler done = std::move(doneHandler_);
  doneHandler_ = nullptr;
  progressHandler_ = nullptr;
  if (!outcome.succeeded()) {
    Fetchora::log(
        Fetchora::LogLevel::Info,
        QStringLiteral("ffmpeg run %1 ended: %2").arg(number_).arg(outcome.message.section('\n', 0, 0)));
  }
  if (done) {
    done(outcome);
  }
}

}  // namespace Fetchora
