#include "DownloadRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "ChildProcess.h"
#include "FetchoraLog.h"
#include "YtDlpTool.h"

namespace Fetchora {

namespace {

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
  QString text = stderrLine;
  text.replace(QLatin1String("[download] "), QString());
  text.replace(QLatin1String("[download]"), QString());
  return QStringLiteral("###[ERROR]### ") + text;
}

// Partial files a stopped run leaves behind.
void removePartials(const QString& folder) {
  if (folder.isEmpty()) {
    return;
  }
  QDir dir(folder);
  const QStringList names = dir.entryList({QStringLiteral("*.part"), QStringLiteral("*.part-Frag*"),
                                           QStringLiteral("*.ytdl"), QStringLiteral("*.temp")},
                                          QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    dir.remove(name);
  }
}

}  // namespace

DownloadRun::DownloadRun(Config config)
    : config_(std::move(config)), synthesizer_(config_.requestedIds, config_.completedIds) {}

DownloadRun::~DownloadRun() {
  if (childToken_) {
    unregisterChild(childToken_);
  }
}

void DownloadRun::start(Ended ended) {
  ended_handler_ = std::move(ended);
  auto self = shared_from_this();
  runOn(config_.thread, [self] { self->launch(); });
}

bool DownloadRun::quiet() const {
  return superseded_.load() || interrupted_.load() || isShuttingDown();
}

void DownloadRun::launch() {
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
  process_ = new QProcess;
  process_->setProgram(config_.program);
  process_->setArguments(config_.arguments);
  process_->setWorkingDirectory(config_.workFolder);
  process_->setProcessEnvironment(YtDlpTool::environment());
  process_->setStandardInputFile(QProcess::nullDevice());
  prepareChild(*process_);

  auto weak = weak_from_this();
  QObject::connect(process_, &QProcess::readyReadStandardOutput, process_, [weak] {
    if (auto self = weak.lock()) self->readOutput(false);
  });
  QObject::connect(process_, &QProcess::readyReadStandardError, process_, [weak] {
    if (auto self = weak.lock()) self->readErrors(false);
  });
  QObject::connect(process_, &QProcess::finished, process_, [weak](int code, QProcess::ExitStatus status) {
    if (auto self = weak.lock()) {
      self->readOutput(true);
      self->readErrors(true);
      self->endRun({true, code, status == QProcess::NormalExit});
    }
  });
  QObject::connect(process_, &QProcess::errorOccurred, process_, [weak](QProcess::ProcessError error) {
    auto self = weak.lock();
    if (!self || error != QProcess::FailedToStart) {
      return;
    }
    const bool missing = YtDlpTool::program().isEmpty();
    self->deliver(missing ? YtDlpTool::notFoundLine()
                          : QStringLiteral("###[ERROR]### ERROR: ") + self->process_->errorString());
    self->endRun({});
  });

  self_ = shared_from_this();
  process_->start();
  if (!process_ || process_->state() == QProcess::NotRunning) {
    return;  // errorOccurred ends the run
  }
  pid_.store(process_->processId());
  const QString folder = config_.workFolder;
  childToken_ = registerChild(pid_.load(), [folder] { removePartials(folder); });
  // A supersede or interrupt that came while the process was starting saw no process to signal.
  if (interrupted_.load()) {
    signalNow(SIGCONT);
    signalNow(SIGINT);
    escalate(SIGTERM, 5000);
  } else if (superseded_.load()) {
    signalNow(SIGCONT);
    signalNow(SIGTERM);
    escalate(SIGKILL, 3000);
  }
}

void DownloadRun::readOutput(bool all) {
  if (!process_) {
    return;
  }
  process_->setReadChannel(QProcess::StandardOutput);
  while (process_->canReadLine()) {
    handleStdoutLine(process_->readLine());
  }
  if (all) {
    const QByteArray rest = process_->readAllStandardOutput();
    if (!rest.isEmpty()) {
      handleStdoutLine(rest);
    }
  }
}

void DownloadRun::readErrors(bool all) {
  if (!process_) {
    return;
  }
  process_->setReadChannel(QProcess::StandardError);
  while (process_->canReadLine()) {
    handleStderrLine(process_->readLine());
  }
  if (all) {
    const QByteArray rest = process_->readAllStandardError();
    if (!rest.isEmpty()) {
      handleStderrLine(rest);
    }
  }
}

void DownloadRun::handleStdoutLine(const QByteArray& raw) {
  if (quiet() || !raw.startsWith("FETCHORA|")) {
    return;
  }
  const QString text = QString::fromUtf8(raw);
  if (auto line = synthesizer_.feed(text, steadyMs())) {
    deliver(*line);
  }
}

void DownloadRun::handleStderrLine(const QByteArray& raw) {
  QString text = QString::fromUtf8(raw);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
    text.chop(1);
  }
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
  errorSent_ = true;
  deliver(errorLine(text));
}

void DownloadRun::deliver(const QString& line) {
  if (superseded_.load() || isShuttingDown() || !config_.output) {
    return;
  }
  config_.output(line);
}

void DownloadRun::endRun(DownloadRunOutcome outcome) {
  if (ended_.exchange(true)) {
    return;
  }
  if (childToken_) {
    unregisterChild(childToken_);
    childToken_ = 0;
  }
  if (process_) {
    process_->disconnect();
    process_->deleteLater();
    process_ = nullptr;
  }
  Ended handler = std::move(ended_handler_);
  ended_handler_ = nullptr;
  const std::shared_ptr<DownloadRun> self = shared_from_this();
  self_.reset();
  if (handler) {
    handler(self, outcome);
  }
}

void DownloadRun::signalNow(int signal) {
  const qint64 pid = pid_.load();
  if (pid > 0 && !ended_.load()) {
    signalGroup(pid, signal);
  }
}

void DownloadRun::escalate(int signal, int afterMs) {
  auto weak = weak_from_this();
  runOn(config_.thread, [weak, signal, afterMs] {
    QTimer::singleShot(afterMs, [weak, signal] {
      auto self = weak.lock();
      if (!self || self->ended_.load()) {
        return;
      }
      self->signalNow(SIGCONT);
      self->signalNow(signal);
      if (signal != SIGKILL) {
        self->escalate(SIGKILL, 2000);
      }
    });
  });
}

void DownloadRun::supersede() {
  superseded_.store(true);
  signalNow(SIGCONT);
  signalNow(SIGTERM);
  if (pid_.load() > 0) {
    escalate(SIGKILL, 3000);
  }
}

void DownloadRun::interrupt() {
  interrupted_.store(true);
  // A stopped group must run again before it can act on SIGINT.
  signalNow(SIGCONT);
  signalNow(SIGINT);
  if (pid_.load() > 0) {
    escalate(SIGTERM, 5000);
  }
}

bool DownloadRun::pause() {
  const qint64 pid = pid_.load();
  return pid > 0 && !ended_.load() && signalGroup(pid, SIGSTOP);
}

bool DownloadRun::resume() {
  const qint64 pid = pid_.load();
  return pid > 0 && !ended_.load() && signalGroup(pid, SIGCONT);
}

}  // namespace Fetchora
