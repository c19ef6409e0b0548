/*
 * Runs one downloader process of a task on the task's worker thread. start() queues launch(),
 * which ends the run at once when it was superseded or interrupted or the tool, analysis or work
 * folder is missing, and otherwise starts a ChildRun. Standard output lines with the "FETCHORA|"
 * prefix go through the progress synthesizer, and standard error gives warnings to the log and at
 * most one error line. deliver() drops every line once the run is superseded, while endRun() calls
 * the ended handler once, guarded by the atomic ended_ flag. supersede(), interrupt(), pause() and
 * resume() reach the child under childMutex_ from any thread.
 */
#include "DownloadRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "ChildProcess.h"
#include "FetchoraLog.h"
#include "YtDlpTool.h"

namespace Fetchora {

namespace {

// A steady millisecond clock started on the first call and shared by every run, so the
// synthesizer's time stamps count from that first call, not from the wall clock.
qint64 steadyMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// The download job reads "[download]" as a progress marker; an error line must never carry it.
QString errorLine(const QString& stderrLine) {
  // The marker with its space is removed first so that no stray space is left. For example,
  // "ERROR: [download] Got error" becomes "###[ERROR]### ERROR: Got error".
  QString text = stderrLine;
  text.replace(QLatin1String("[download] "), QString());
  text.replace(QLatin1String("[download]"), QString());
  return QStringLiteral("###[ERROR]### ") + text;
}

// Partial files a stopped run leaves behind.
void removePartials(const QString& folder) {
  // A QDir on an empty path is the current directory, so without this check the clean-up would
  // remove partial files there.
  if (folder.isEmpty()) {
    return;
  }
  QDir dir(folder);
  // Only the folder itself is searched, not its subfolders. QDir::Hidden also lets names that
  // start with a dot match.
  const QStringList names = dir.entryList({QStringLiteral("*.part"), QStringLiteral("*.part-Frag*"),
                                           QStringLiteral("*.ytdl"), QStringLiteral("*.temp")},
                                          QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    dir.remove(name);
  }
}

}  // namespace

// The synthesizer shares the task's set of completed ids with the task's other runs through the
// shared pointer.
DownloadRun::DownloadRun(Config config)
    : config_(std::move(config)), synthesizer_(config_.requestedIds, config_.completedIds) {}

DownloadRun::~DownloadRun() = default;

void DownloadRun::start(Ended ended) {
  ended_handler_ = std::move(ended);
  // The captured shared pointer keeps the run alive until launch() runs on the thread, even if the
  // caller has dropped it.
  auto self = shared_from_this();
  runOn(config_.thread, [self] { self->launch(); });
}

bool DownloadRun::quiet() const {
  return superseded_.load() || interrupted_.load() || isShuttingDown();
}

bool DownloadRun::hasProcess() const {
  std::lock_guard lock(childMutex_);
  return child_ && child_->hasProcess();
}

void DownloadRun::launch() {
  // Each early return still ends the run with a default outcome (not started), so the ended
  // handler fires exactly once.
  if (superseded_.load() || interrupted_.load() || isShuttingDown()) {
    endRun({});
    return;
  }
  if (config_.program.isEmpty()) {
    deliver(YtDlpTool::notFoundLine());
    endRun({});
    return;
  }
  if (config_.jsonPath.isEmpty() || !QFileInfo::exists(config_.jsonPath)) {
    deliver(QStringLiteral("###[ERROR]### ERROR: the analysis of this task is no longer available"));
    endRun({});
    return;
  }
  if (!QDir().mkpath(config_.workFolder)) {
    deliver(QStringLiteral("###[ERROR]### ERROR: unable to create the folder ") + config_.workFolder);
    endRun({});
    return;
  }
  ChildRun::Config c;
  c.thread = config_.thread;
  c.program = config_.program;
  c.arguments = config_.arguments;
  c.workingDirectory = config_.workFolder;
  c.environment = YtDlpTool::environment();
  const QString folder = config_.workFolder;
  // The folder is captured by value, so the clean-up needs no live run.
  c.cleanup = [folder] { removePartials(folder); };
  // The output callbacks hold only weak pointers: the child does not keep the run alive, and lines
  // that arrive after the run is gone are dropped.
  auto weak = weak_from_this();
  c.onStandardOutput = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->handleStdoutLine(line);
  };
  c.onStandardError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->handleStderrLine(line);
  };
  auto child = ChildRun::create(std::move(c));
  {
    std::lock_guard lock(childMutex_);
    child_ = child;
  }
  // A supersede or interrupt that came before this point saw no child to stop.
  if (superseded_.load() || interrupted_.load()) {
    child->stop();
  }
  auto self = shared_from_this();
  child->start([self](const ChildRunOutcome& outcome) {
    // A failed start is reported only when no stop was asked for and no shutdown is under way.
    // When YtDlpTool::program() is now empty, the not-found line is used instead of the raw start
    // error.
    if (!outcome.started && !outcome.stopRequested && !isShuttingDown()) {
      const bool missing = YtDlpTool::program().isEmpty();
      self->deliver(missing ? YtDlpTool::notFoundLine()
                            : QStringLiteral("###[ERROR]### ERROR: ") + outcome.startError);
    }
    self->endRun(outcome);
  });
}

void DownloadRun::handleStdoutLine(const QByteArray& raw) {
  // Lines without the prefix are ignored. feed() may return nothing for a line, and then nothing
  // is delivered.
  if (quiet() || !raw.startsWith("FETCHORA|")) {
    return;
  }
  const QString text = QString::fromUtf8(raw);
  if (auto line = synthesizer_.feed(text, steadyMs())) {
    deliver(*line);
  }
}

void DownloadRun::handleStderrLine(const QByteArray& raw) {
  const QString text = QString::fromUtf8(raw);
  // Warnings go only to the log, never to the output handler.
  if (text.startsWith(QLatin1String("WARNING:"))) {
    log(LogLevel::Warning, text);
    return;
  }
  if (!text.startsWith(QLatin1String("ERROR:"))) {
    return;
  }
  // Later errors of a run follow from the first one; each would otherwise restart or fail the task again.
  if (errorSent_ || quiet()) {
    return;
  }
  // errorSent_ is touched only on the worker thread, so a plain bool is enough.
  errorSent_ = true;
  deliver(errorLine(text));
}

void DownloadRun::deliver(const QString& line) {
  // Only supersession is checked here, so an interrupted run still hands over its lines.
  if (superseded_.load() || isShuttingDown() || !config_.output) {
    return;
  }
  config_.output(line);
}

void DownloadRun::endRun(DownloadRunOutcome outcome) {
  // exchange() lets only the first caller through, whether that is an early return in launch() or
  // the child's end.
  if (ended_.exchange(true)) {
    return;
  }
  // The handler is moved out and cleared, so its captures are released after this single call.
  Ended handler = std::move(ended_handler_);
  ended_handler_ = nullptr;
  const std::shared_ptr<DownloadRun> self = shared_from_this();
  if (handler) {
    handler(self, outcome);
  }
}

void DownloadRun::supersede() {
  // The flag is stored before the lock is taken. A launch() that installs the child afterwards
  // then sees it and stops the child itself.
  superseded_.store(true);
  std::lock_guard lock(childMutex_);
  if (child_) child_->stop();
}

void DownloadRun::interrupt() {
  interrupted_.store(true);
  std::lock_guard lock(childMutex_);
  if (child_) child_->stop();
}

// Returns false when no child exists yet, when the run has ended, or when the child's own pause
// fails.
bool DownloadRun::pause() {
  std::lock_guard lock(childMutex_);
  return child_ && !ended_.load() && child_->pause();
}

bool DownloadRun::resume() {
  std::lock_guard lock(childMutex_);
  return child_ && !ended_.load() && child_->resume();
}

}  // namespace Fetchora
