/*
 * Drives one child process through its life on a worker thread. start() queues launch() there, and
 * launch() builds and starts a QProcess, wires its output and end signals to read() and end(),
 * registers the pid with the child registry and feeds standard input. end() runs once, guarded by
 * ended_ under mutex_: it unregisters the child, drops the QProcess and the self_ reference, then
 * calls the ended handler. stop() signals the group and starts escalate(), whose timers on the
 * run's thread send SIGTERM and then SIGKILL. State read from other threads sits under mutex_,
 * while process_ and the input fields belong to the run thread.
 */
#include "ChildRun.h"

#include <QProcess>
#include <QTimer>
#include <csignal>

namespace Fetchora {

namespace {

// Strips every trailing "\n" and "\r", so "abc\r\n" becomes "abc"; a line of breaks alone becomes
// empty.
QByteArray withoutLineBreak(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) {
    line.chop(1);
  }
  return line;
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it; shared ownership is needed
// because start() and launch() use shared_from_this() and weak_from_this().
std::shared_ptr<ChildRun> ChildRun::create(Config config) {
  return std::shared_ptr<ChildRun>(new ChildRun(std::move(config)));
}

// cleanup_ copies from config_, which is declared before it and so is already built here.
ChildRun::ChildRun(Config config) : config_(std::move(config)), cleanup_(config_.cleanup) {}

ChildRun::~ChildRun() {
  std::lock_guard lock(mutex_);
  if (childToken_) {
    unregisterChild(childToken_);
  }
}

// The handler is stored before queuing, and the captured self keeps the run alive until launch()
// has run.
void ChildRun::start(Ended ended) {
  ended_handler_ = std::move(ended);
  auto self = shared_from_this();
  runOn(config_.thread, [self] { self->launch(); });
}

bool ChildRun::stopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool ChildRun::hasEnded() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool ChildRun::hasProcess() const {
  std::lock_guard lock(mutex_);
  return pid_ > 0 && !ended_;
}

qint64 ChildRun::pid() const {
  std::lock_guard lock(mutex_);
  return ended_ ? 0 : pid_;
}

void ChildRun::launch() {
  ChildRunOutcome notStarted;
  // A stop or shutdown before the launch ends the run with started still false.
  notStarted.stopRequested = stopRequested();
  if (notStarted.stopRequested || isShuttingDown()) {
    notStarted.startError = QStringLiteral("stopped before it started");
    end(notStarted);
    return;
  }
  if (config_.program.isEmpty()) {
    notStarted.startError = QStringLiteral("the program is missing");
    end(notStarted);
    return;
  }

  process_ = new QProcess;
  process_->setProgram(config_.program);
  process_->setArguments(config_.arguments);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  if (!config_.workingDirectory.isEmpty()) {
    process_->setWorkingDirectory(config_.workingDirectory);
  }
  if (config_.environment) {
    process_->setProcessEnvironment(*config_.environment);
  }
  // With no source of input the child reads /dev/null, so a tool that asks for input gets end of
  // file at once instead of waiting.
  if (!config_.standardInput && !config_.standardInputLater) {
    process_->setStandardInputFile(QProcess::nullDevice());
  }
  prepareChild(*process_, config_.niceness, config_.privateFiles);

  // The connections hold only weak pointers, so they never keep the run alive; self_ does that
  // while the process lives.
  auto weak = weak_from_this();
  QObject::connect(process_, &QProcess::readyReadStandardOutput, process_, [weak] {
    if (auto self = weak.lock()) self->read(QProcess::StandardOutput, false);
  });
  QObject::connect(process_, &QProcess::readyReadStandardError, process_, [weak] {
    if (auto self = weak.lock()) self->read(QProcess::StandardError, false);
  });
  QObject::connect(process_, &QProcess::finished, process_, [weak](int code, QProcess::ExitStatus status) {
    auto self = weak.lock();
    if (!self) return;
    // Both channels are drained with all set before end(), so the last lines come before the end.
    self->read(QProcess::StandardOutput, true);
    self->read(QProcess::StandardError, true);
    ChildRunOutcome outcome;
    outcome.started = true;
    outcome.crashed = status == QProcess::CrashExit;
    outcome.exitCode = code;
    // For a child ended by a signal QProcess gives the signal's number as its code.
    outcome.signal = outcome.crashed ? code : 0;
    outcome.stopRequested = self->stopRequested();
    self->end(outcome);
  });
  QObject::connect(process_, &QProcess::errorOccurred, process_, [weak](QProcess::ProcessError error) {
    auto self = weak.lock();
    // Only FailedToStart ends the run here; other errors are followed by finished, which ends it.
    if (!self || error != QProcess::FailedToStart) return;
    ChildRunOutcome outcome;
    outcome.stopRequested = self->stopRequested();
    outcome.startError = self->process_ ? self->process_->errorString() : QString();
    self->end(outcome);
  });

  // Set before start(), so that a caller dropping its pointer does not destroy the run while its
  // process lives; end() resets it.
  self_ = shared_from_this();
  process_->start();
  // A program that cannot be started may be reported from inside start(), which ends the run.
  if (!process_ || process_->state() == QProcess::NotRunning) {
    return;
  }
  const qint64 pid = process_->processId();
  bool stopNow = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || pid <= 0) {
      return;
    }
    pid_ = pid;
    // The registry gets a copy of cleanup_; setCleanup() later replaces it through the token.
    childToken_ = registerChild(pid, cleanup_);
    stopNow = stop_;
  }
  // Input from the config wins; pendingInput_ holds what provideStandardInput() gave before the
  // launch.
  if (config_.standardInput) {
    process_->write(*config_.standardInput);
    process_->closeWriteChannel();
  } else if (pendingInput_) {
    process_->write(*pendingInput_);
    process_->closeWriteChannel();
    pendingInput_.reset();
  }
  // A stop that came while the process was starting saw no process to signal; shutdown() may have taken
  // its list of children just before this one registered.
  if (stopNow) {
    stop();
  } else if (isShuttingDown()) {
    std::lock_guard lock(mutex_);
    signalLocked(SIGCONT);
    signalLocked(SIGTERM);
  }
}

void ChildRun::read(int channel, bool all) {
  if (!process_) {
    return;
  }
  const LineHandler& handler =
      channel == QProcess::StandardOutput ? config_.onStandardOutput : config_.onStandardError;
  process_->setReadChannel(static_cast<QProcess::ProcessChannel>(channel));
  if (channel == QProcess::StandardOutput && config_.standardOutputAsItComes) {
    const QByteArray bytes = process_->readAll();
    if (!bytes.isEmpty() && handler) handler(bytes);
    return;
  }
  // process_ is checked on each pass because the handler runs between reads.
  while (process_ && process_->canReadLine()) {
    const QByteArray line = withoutLineBreak(process_->readLine());
    if (handler) handler(line);
  }
  // Only at the finish is a last piece without a line break read; the split drops empty pieces, so
  // "b\n\nc" gives "b" and "c", unlike line-by-line reading, which delivers empty lines.
  if (all && process_) {
    const QByteArray rest = process_->readAll();
    if (!rest.isEmpty()) {
      for (const QByteArray& line : rest.split('\n')) {
        const QByteArray clean = withoutLineBreak(line);
        if (!clean.isEmpty() && handler) handler(clean);
      }
    }
  }
}

void ChildRun::end(ChildRunOutcome outcome) {
  {
    // The lock covers only the state, so the handler may call pid() or hasEnded() without
    // deadlocking on the non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (ended_) {
      return;
    }
    ended_ = true;
    if (childToken_) {
      unregisterChild(childToken_);
      childToken_ = 0;
    }
  }
  if (process_) {
    // Disconnected so no late signal reaches the run; deleteLater is used because end() may be
    // running inside a QProcess signal.
    process_->disconnect();
    process_->deleteLater();
    process_ = nullptr;
  }
  Ended handler = std::move(ended_handler_);
  ended_handler_ = nullptr;
  // self_ may be the last owner, so resetting it without this copy would destroy the run in the
  // middle of this method.
  const std::shared_ptr<ChildRun> keep = shared_from_this();
  self_.reset();
  if (handler) {
    handler(outcome);
  }
}

// The caller must hold mutex_.
void ChildRun::signalLocked(int signal) {
  if (pid_ > 0 && !ended_) {
    signalGroup(pid_, signal);
  }
}

void ChildRun::provideStandardInput(const QByteArray& bytes) {
  auto self = shared_from_this();
  runOn(config_.thread, [self, bytes] {
    // Only the first call counts, and none counts for a run made without standardInputLater.
    if (self->inputProvided_ || !self->config_.standardInputLater) {
      return;
    }
    self->inputProvided_ = true;
    if (self->process_) {
      self->process_->write(bytes);
      self->process_->closeWriteChannel();
    } else if (!self->process_ && !self->hasEnded()) {
      // Not launched yet: launch() writes these bytes once the process runs.
      self->pendingInput_ = bytes;
    }
  });
}

void ChildRun::setCleanup(ChildCleanup cleanup) {
  std::lock_guard lock(mutex_);
  cleanup_ = cleanup;
  if (childToken_) {
    setChildCleanup(childToken_, std::move(cleanup));
  }
}

void ChildRun::stop() {
  bool live = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // escalating_ lets only the first call on a live process start the timer chain; later calls
    // resend SIGCONT and SIGINT alone. Before the launch pid_ is 0, so only stop_ is set, and
    // launch() acts on it.
    live = pid_ > 0 && !ended_ && !escalating_;
    escalating_ = escalating_ || live;
    // A stopped group must run again before it can act on any signal but SIGKILL.
    signalLocked(SIGCONT);
    signalLocked(SIGINT);
  }
  if (live) {
    escalate(SIGTERM, kTermAfter);
  }
}

void ChildRun::escalate(int signal, std::chrono::milliseconds after) {
  auto weak = weak_from_this();
  // Queued because the timer needs the run thread's event loop, while stop() may come from any
  // thread. With the defaults: SIGINT at 0 ms, SIGTERM at 2000 ms and SIGKILL at 4000 ms, unless
  // the run ends first.
  runOn(config_.thread, [weak, signal, after] {
    QTimer::singleShot(after, [weak, signal] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        if (self->ended_) return;
        self->signalLocked(SIGCONT);
        self->signalLocked(signal);
      }
      if (signal != SIGKILL) {
        self->escalate(SIGKILL, kKillAfter);
      }
    });
  });
}

bool ChildRun::pause() {
  std::lock_guard lock(mutex_);
  // True only when the group could be signalled.
  return pid_ > 0 && !ended_ && signalGroup(pid_, SIGSTOP);
}

bool ChildRun::resume() {
  std::lock_guard lock(mutex_);
  return pid_ > 0 && !ended_ && signalGroup(pid_, SIGCONT);
}

}  // namespace Fetchora
