#include "DownloadRun.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/AvModule.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/LinkCredentials.h"
#include "Fetchora/Process/TaskDisk.h"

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

QString cutOffLine(const QString& how) {
  return QStringLiteral("###[ERROR]### ERROR: ") + QString(DownloaderService::kCutOffMarker) +
         QLatin1Char(' ') + how;
}

bool isPartial(const QString& name) {
  return name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive) ||
         name.contains(QLatin1String(".part-Frag"), Qt::CaseInsensitive) ||
         name.endsWith(QLatin1String(".ytdl"), Qt::CaseInsensitive) ||
         name.endsWith(QLatin1String(".temp"), Qt::CaseInsensitive);
}

}  // namespace

void DownloadRun::removePartials(const QString& folder) {
  // Through the task's own folder: one made in its place since is nobody's to empty.
  if (const std::optional<TaskDisk> disk = TaskDisk::of(folder)) disk->removeFilesWhere(isPartial);
}

bool DownloadRun::hasWorkFolder() const {
  QString why;
  if (TaskDisk::of(config_.workFolder, &why)) return true;
  log(LogLevel::Error, QStringLiteral("Task %1: ").arg(config_.taskID) + why);
  return false;
}

QString DownloadRun::workFolderGoneLine() const {
  return QStringLiteral("###[ERROR]### ERROR: ") + QString(DownloaderService::kWorkFolderGoneMarker) +
         QStringLiteral(": ") + config_.workFolder;
}

DownloadRun::DownloadRun(Config config, std::vector<std::shared_ptr<ReadyDownloaders::Taken>> ahead)
    : config_(std::move(config)),
      synthesizer_(config_.requestedIds, config_.completedIds),
      ahead_(std::move(ahead)) {}

DownloadRun::~DownloadRun() = default;

void DownloadRun::start(Ended ended) {
  ended_handler_ = std::move(ended);
  auto self = shared_from_this();
  runOn(config_.thread, [self] { self->launch(); });
}

bool DownloadRun::quiet() const {
  return superseded_.load() || interrupted_.load() || streamsIn_ || isShuttingDown();
}

bool DownloadRun::hasProcess() const {
  std::lock_guard lock(childMutex_);
  return std::any_of(children_.begin(), children_.end(),
                     [](const std::shared_ptr<ChildRun>& child) { return child->hasProcess(); });
}

std::vector<std::shared_ptr<ChildRun>> DownloadRun::children() const {
  std::lock_guard lock(childMutex_);
  return children_;
}

void DownloadRun::stopUnusedAhead() {
  for (const auto& unused : ahead_) unused->run()->stop();
  ahead_.clear();
}

void DownloadRun::launch() {
  if (superseded_.load() || interrupted_.load() || isShuttingDown()) {
    stopUnusedAhead();
    endRun({});
    return;
  }
  if (config_.program.isEmpty()) {
    stopUnusedAhead();
    deliver(YtDlpTool::notFoundLine());
    endRun({});
    return;
  }
  DownloadPlan::Choice choice;
  choice.requestedIds = config_.requestedIds;
  choice.subtitleLanguage = config_.subtitleLanguage;
  choice.subtitleFormat = config_.subtitleFormat;
  choice.streamsRewritten = config_.streamsRewritten;
  fetchedSoFar(config_.workFolder, config_.requestedIds, &choice.fetchedBytes, &choice.finishedIds);
  const QFileInfo work(QDir::cleanPath(config_.workFolder));
  // The description is not parsed again: what was kept of it says which parts of its text each process gets.
  QFile json(config_.jsonPath);
  std::optional<DownloadPlan> planned;
  if (config_.description && !config_.jsonPath.isEmpty() && json.open(QIODevice::ReadOnly)) {
    planned =
        DownloadPlan::make(*config_.description, json, choice, work.fileName(), config_.subtitleArguments);
  }
  json.close();
  if (!planned) {
    stopUnusedAhead();
    deliver(QStringLiteral("###[ERROR]### ERROR: the analysis of this task is no longer available"));
    endRun({});
    return;
  }
  const DownloadPlan plan = std::move(*planned);
  // The early end (endIfStreamsAreIn()) takes the tool's word that a stream it reports finished is in place
  // for good. The release the tests were run with renames each stream into place before it reports it; what
  // another release does is not known, and the run then waits for its exit. The version is the one read at
  // launch: no process is started for it here.
  const QString version = YtDlpTool::knownVersion();
  streamsFinalOnFinish_ =
      plan.streamsFinalOnFinish && !version.isEmpty() && version == YtDlpTool::provenVersion();
  // The streams are read in process once they are in (their length, what the merge takes); loading the
  // media libraries for that takes a tenth of a second, better spent now than after the download.
  QThreadPool::globalInstance()->start([] { avModule(); });
  // The task's folder is made with the task, and only there: one removed since is not made again by its
  // path (nobody's folder, with the umask's rights), the task ends.
  if (!hasWorkFolder()) {
    stopUnusedAhead();
    deliver(workFolderGoneLine());
    endRun({});
    return;
  }
  for (auto it = plan.expectedBytes.cbegin(); it != plan.expectedBytes.cend(); ++it) {
    synthesizer_.expect(it.key(), static_cast<double>(it.value()));
  }
  // The processes run beside the work folder, which their description names for the output template.
  const QString folder = config_.workFolder;
  const QString place = work.absolutePath();
  auto weak = weak_from_this();
  const auto onOutput = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->handleStdoutLine(line);
  };
  const auto onError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->handleStderrLine(line);
  };
  struct Started {
    std::shared_ptr<ChildRun> run;
    std::shared_ptr<ReadyDownloaders::Taken> ready;  // set: a process started ahead, told its input
    QByteArray input;
  };
  std::vector<Started> made;
  for (std::size_t position = 0; position < plan.processes.size(); ++position) {
    const DownloadPlan::Process& process = plan.processes[position];
    const QStringList arguments = config_.arguments + process.arguments;
    const auto fitting = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& ready) {
      return ready->fits(static_cast<int>(position), config_.program, arguments, place);
    });
    if (fitting != ahead_.end()) {
      const std::shared_ptr<ReadyDownloaders::Taken> ready = *fitting;
      ahead_.erase(fitting);
      ready->run()->setCleanup([folder] { removePartials(folder); });
      made.push_back({ready->run(), ready, process.input});
      continue;
    }
    ChildRun::Config c;
    c.thread = config_.thread;
    c.program = config_.program;
    c.arguments = arguments;
    c.workingDirectory = place;
    c.environment = YtDlpTool::environment();
    // The streams in the work folder are the user's alone, as the folder is.
    c.privateFiles = true;
    c.standardInput = process.input;
    c.cleanup = [folder] { removePartials(folder); };
    c.onStandardOutput = onOutput;
    c.onStandardError = onError;
    made.push_back({ChildRun::create(std::move(c)), nullptr, {}});
  }
  stopUnusedAhead();
  int readyTaken = 0;
  for (const Started& s : made) readyTaken += s.ready ? 1 : 0;
  log(LogLevel::Info, QStringLiteral("Task %1: %2 downloader process(es), %3 of them started ahead")
                          .arg(config_.taskID)
                          .arg(made.size())
                          .arg(readyTaken));
  {
    std::lock_guard lock(childMutex_);
    children_.clear();
    for (const Started& s : made) children_.push_back(s.run);
    endedBadly_.assign(made.size(), false);
  }
  liveChildren_ = made.size();
  outcome_ = DownloadRunOutcome();
  outcome_.started = true;
  outcome_.exitCode = 0;
  // A supersede or interrupt that came before this point saw no child to stop.
  if (superseded_.load() || interrupted_.load()) {
    for (const Started& s : made) s.run->stop();
  }
  auto self = shared_from_this();
  for (const Started& s : made) {
    auto ended = [self, child = s.run](const ChildRunOutcome& outcome) { self->childEnded(child, outcome); };
    if (s.ready) {
      // Kept with the run: it hands the process's lines and end over.
      takenAhead_.push_back(s.ready);
      s.ready->attach(config_.thread, onOutput, onError, ended, s.input);
    } else {
      s.run->start(ended);
    }
  }
  // The row says what the task does from its start on, long before a byte may come.
  for (const QString& line : synthesizer_.started(steadyMs())) {
    deliver(line);
  }
  scheduleTick();
}

void DownloadRun::scheduleTick() {
  QTimer::singleShot(ProgressSynthesizer::kTickMs, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->tick();
  });
}

void DownloadRun::tick() {
  if (quiet() || ended_.load()) {
    return;
  }
  if (!synthesizer_.isPaused()) {
    if (!hasWorkFolder()) {
      // The processes would only write on into files nobody can name; the task ends now, and says why.
      deliverError(workFolderGoneLine());
      for (const auto& child : children()) child->stop();
      return;
    }
    // A directory listing a second: a handful of files.
    const qint64 now = readDisk();
    for (const QString& line : synthesizer_.tick(now)) {
      deliver(line);
    }
  }
  scheduleTick();
}

qint64 DownloadRun::readDisk() {
  QHash<QString, qint64> bytes;
  QSet<QString> whole;
  fetchedSoFar(config_.workFolder, config_.requestedIds, &bytes, &whole);
  const qint64 now = steadyMs();
  for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
    synthesizer_.onDisk(it.key(), static_cast<double>(it.value()), now);
  }
  return now;
}

void DownloadRun::fetchedSoFar(const QString& folder, const QStringList& ids, QHash<QString, qint64>* bytes,
                               QSet<QString>* finished) {
  // One file at a time, never a list of them: while the tool appends a stream's fragments, tens of thousands
  // of them may lie in the folder, and this runs every second.
  QDirIterator files(folder, QDir::Files | QDir::Hidden);
  while (files.hasNext()) {
    files.next();
    const QString name = files.fileName();
    const std::optional<int> position = DownloadPlan::streamPosition(name);
    if (!position || *position >= ids.size() || DownloaderService::isSubtitleFile(name)) {
      continue;
    }
    const QString& id = ids.at(*position);
    if (name.endsWith(QLatin1String(".part")) || name.contains(QLatin1String(".part-Frag"))) {
      (*bytes)[id] += files.fileInfo().size();
    } else if (!name.endsWith(QLatin1String(".ytdl")) && !name.endsWith(QLatin1String(".temp"))) {
      finished->insert(id);
    }
  }
}

void DownloadRun::childEnded(const std::shared_ptr<ChildRun>& child, const ChildRunOutcome& outcome) {
  if (streamsIn_) {
    // The task has its streams and has gone on; how the tool's shutdown went is only worth a log line.
    if (!outcome.exitedWell()) {
      log(LogLevel::Warning,
          QStringLiteral("Task %1: a downloader ended otherwise than well after its streams were in (%2)")
              .arg(config_.taskID)
              .arg(outcome.crashed ? QStringLiteral("signal %1").arg(outcome.signal)
                                   : QStringLiteral("exit code %1").arg(outcome.exitCode)));
    }
    if (liveChildren_ > 0) --liveChildren_;
    return;
  }
  if (!outcome.started && !outcome.stopRequested && !isShuttingDown()) {
    const bool missing = YtDlpTool::program().isEmpty();
    deliverError(missing ? YtDlpTool::notFoundLine()
                         : QStringLiteral("###[ERROR]### ERROR: ") + outcome.startError);
  } else if (outcome.started && !outcome.exitedWell() && !outcome.stopRequested) {
    // Ended on its own without its stream, and without an error line of its own when it was killed: the
    // task is told why before the other processes are stopped, whose own last words ("Interrupted by user")
    // would otherwise be taken for the user's cancel.
    deliverError(outcome.crashed
                     ? cutOffLine(QStringLiteral("by signal %1").arg(outcome.signal))
                     : QStringLiteral("###[ERROR]### ERROR: the downloader ended with exit code %1")
                           .arg(outcome.exitCode));
  }
  if (!outcome.started) {
    outcome_.started = false;
    if (outcome_.startError.isEmpty()) outcome_.startError = outcome.startError;
  }
  outcome_.crashed = outcome_.crashed || outcome.crashed;
  if (outcome_.exitCode == 0 && outcome.started && !outcome.crashed) outcome_.exitCode = outcome.exitCode;
  outcome_.stopRequested = outcome_.stopRequested || outcome.stopRequested;

  if (!outcome.exitedWell()) {
    // The task cannot succeed without this stream: the others stop rather than fetch in vain.
    std::vector<std::shared_ptr<ChildRun>> others;
    {
      std::lock_guard lock(childMutex_);
      for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i] == child) {
          endedBadly_[i] = !outcome.stopRequested;
        } else {
          others.push_back(children_[i]);
        }
      }
    }
    for (const auto& other : others) other->stop();
  }
  if (liveChildren_ > 0 && --liveChildren_ == 0) {
    endRun(outcome_);
  }
}

void DownloadRun::handleStdoutLine(const QByteArray& raw) {
  if (quiet()) {
    return;
  }
  if (!raw.startsWith("FETCHORA|")) {
    // The tool has loaded and says what it sets out to fetch: from now on the server is the one waited for.
    synthesizer_.heard(steadyMs());
    return;
  }
  const QString text = LinkCredentials::strip(QString::fromUtf8(raw));
  for (const QString& line : synthesizer_.feed(text, steadyMs())) {
    deliver(line);
  }
  endIfStreamsAreIn();
}

// Relies on two things: the plan left every rewrite of a stream to the caller's pass (no fixup, no merge by
// the tool), and the tool in use renames a stream's file into its final name before it writes the
// "finished" record of it: streamsFinalOnFinish_ holds only when the plan says the first and the tool is the
// release whose behaviour a test proved (YtDlpTool::provenVersion()). Otherwise the run ends with the last
// process's exit.
void DownloadRun::endIfStreamsAreIn() {
  // An error already said fails or restarts the task, whatever came after it.
  if (!streamsFinalOnFinish_ || errorSent_ || quiet() || ended_.load() || !synthesizer_.allFinished()) {
    return;
  }
  streamsIn_ = true;
  log(LogLevel::Info, QStringLiteral("Task %1: every stream is in; %2 downloader(s) still shutting down")
                          .arg(config_.taskID)
                          .arg(liveChildren_));
  DownloadRunOutcome outcome;
  outcome.started = true;
  outcome.exitCode = 0;
  endRun(outcome);
}

void DownloadRun::handleStderrLine(const QByteArray& raw) {
  const QString text = LinkCredentials::strip(QString::fromUtf8(raw));
  if (streamsIn_ && !text.trimmed().isEmpty()) {
    log(LogLevel::Warning, text);
    return;
  }
  if (text.startsWith(QLatin1String("WARNING:"))) {
    log(LogLevel::Warning, text);
    return;
  }
  if (!text.startsWith(QLatin1String("ERROR:"))) {
    return;
  }
  // A run this program stops hands over no line of it, so an interrupt the tool reports came from outside:
  // the download was cut off, which the user did not ask for.
  if (text.contains(QLatin1String("Interrupted by user"))) {
    deliverError(cutOffLine(QStringLiteral("by an interrupt")));
    return;
  }
  deliverError(errorLine(text));
}

// Later errors of a run, of any of its processes, follow from the first one; each would otherwise restart or
// fail the task again.
void DownloadRun::deliverError(const QString& line) {
  if (errorSent_ || quiet()) {
    return;
  }
  errorSent_ = true;
  // The error comes on another pipe than the records, and may overtake the last of them: what has come, as
  // the disk shows it, is said first, so that whoever reads the error knows whether any of the task came.
  for (const QString& said : synthesizer_.flush(readDisk())) {
    deliver(said);
  }
  deliver(line);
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
  // Its streams are in a folder that went in the last second: nothing to go on with.
  if (outcome.exitedWell() && !hasWorkFolder()) {
    errorSent_ = true;
    deliver(workFolderGoneLine());
    outcome.exitCode = 1;
  }
  Ended handler = std::move(ended_handler_);
  ended_handler_ = nullptr;
  const std::shared_ptr<DownloadRun> self = shared_from_this();
  if (handler) {
    handler(self, outcome);
  }
}

void DownloadRun::supersede() {
  superseded_.store(true);
  for (const auto& child : children()) child->stop();
}

void DownloadRun::interrupt() {
  interrupted_.store(true);
  for (const auto& child : children()) child->stop();
}

bool DownloadRun::hasFailed() const {
  std::lock_guard lock(childMutex_);
  return std::find(endedBadly_.begin(), endedBadly_.end(), true) != endedBadly_.end();
}

bool DownloadRun::pause() {
  if (ended_.load()) {
    return false;
  }
  // All or none: a process that cannot be stopped yet (not started, or ending) leaves the task running, so
  // the ones already stopped go on again rather than stay frozen under a task that is not paused.
  std::vector<std::shared_ptr<ChildRun>> stopped;
  for (const auto& child : children()) {
    if (child->pause()) {
      stopped.push_back(child);
    } else if (!child->hasEnded()) {
      for (const auto& again : stopped) again->resume();
      return false;
    }
  }
  if (stopped.empty()) {
    return false;
  }
  tellProgress(false);
  return true;
}

bool DownloadRun::resume() {
  if (ended_.load()) {
    return false;
  }
  if (hasFailed()) {
    return false;
  }
  // All or none, as for a pause: a task that stays paused keeps every process stopped.
  std::vector<std::shared_ptr<ChildRun>> resumed;
  for (const auto& child : children()) {
    if (child->resume()) {
      resumed.push_back(child);
    } else if (!child->hasEnded()) {
      for (const auto& again : resumed) again->pause();
      return false;
    }
  }
  if (resumed.empty()) {
    return false;
  }
  tellProgress(true);
  return true;
}

// The task's speed leaves out the time it was stopped. The note goes where the lines are read, stamped with
// the moment it happened.
void DownloadRun::tellProgress(bool running) {
  const qint64 now = steadyMs();
  runOn(config_.thread, [weak = weak_from_this(), running, now] {
    if (const auto self = weak.lock()) {
      if (running) {
        self->synthesizer_.resumed(now);
      } else {
        self->synthesizer_.paused(now);
      }
    }
  });
}

}  // namespace Fetchora
