/*
 * Runs the downloader in JSON mode on one link, collects its output, maps it into entries, then
 * fetches their pictures and probes each direct entry before handing the result to the caller.
 * Shared pointers own each analysis: gLive lists it from start() until it completes or is
 * interrupted, and lambdas hold it while work is pending. The process, the image fetch and all
 * state changes run on the analysis worker thread, while probes run on the global thread pool and
 * post their answers back there. completed_ and the gLive entry make sure done is called at most
 * once, and never after interruptAll() took the analysis.
 */
#include "LinkAnalysis.h"

#include <QImage>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <mutex>
#include <set>

#include "ChildProcess.h"
#include "DownloaderInfo.h"
#include "FetchoraLog.h"
#include "ImageFetcher.h"
#include "MediaProbe.h"
#include "YtDlpTool.h"

namespace Fetchora {

namespace {

// Guards gLive and the cancelled_ check in complete(), so an interrupt and a completion cannot
// both claim the same analysis.
std::mutex gMutex;
// Analyses started and not yet completed or interrupted; the shared pointers here keep each one
// alive until one of those happens.
std::set<std::shared_ptr<LinkAnalysis>> gLive;

QThread* analysisThread() {
  return workerThread(QStringLiteral("fetchora-analysis"));
}

}  // namespace

LinkAnalysis::LinkAnalysis(Request request, Done done)
    : request_(std::move(request)), done_(std::move(done)) {}

// A process still registered here was never seen to end, so its registration goes with the object.
LinkAnalysis::~LinkAnalysis() {
  if (childToken_) {
    unregisterChild(childToken_);
  }
}

// Example: with playlist false, the base arguments are followed by "-J --no-playlist -- <link>",
// and the "--" keeps a link that starts with a dash from being read as an option.
QStringList LinkAnalysis::arguments(const QString& link, bool playlist) {
  QStringList args = YtDlpTool::baseArguments();
  args << QStringLiteral("-J")
       << (playlist ? QStringLiteral("--yes-playlist") : QStringLiteral("--no-playlist"))
       << QStringLiteral("--") << link;
  return args;
}

void LinkAnalysis::start(Request request, Done done) {
  auto analysis = std::make_shared<LinkAnalysis>(std::move(request), std::move(done));
  {
    std::lock_guard lock(gMutex);
    gLive.insert(analysis);
  }
  // The analysis is listed before it is queued, so an interruptAll() that comes before run() still
  // finds and cancels it, and run() then returns at once.
  runOn(analysisThread(), [analysis] { analysis->run(); });
}

void LinkAnalysis::interruptAll() {
  std::set<std::shared_ptr<LinkAnalysis>> live;
  {
    std::lock_guard lock(gMutex);
    // Swapping empties gLive in one step, so no analysis taken here can win complete() any more,
    // and later starts go into the emptied set.
    live.swap(gLive);
    for (const auto& a : live) {
      a->cancelled_.store(true);
    }
  }
  for (const auto& a : live) {
    const qint64 pid = a->pid_.load();
    if (pid > 0) {
      signalGroup(pid, SIGTERM);
    }
    runOn(analysisThread(), [a] { a->cancel(); });
  }
}

void LinkAnalysis::run() {
  if (cancelled_.load()) {
    return;
  }
  const QString program = YtDlpTool::program();
  if (program.isEmpty()) {
    log(LogLevel::Error, YtDlpTool::notFoundLine());
    complete(false);
    return;
  }
  // context_ owns the process and later the image fetcher, and it receives every connection, so
  // deleting it in dispose() ends them all.
  context_ = new QObject;
  process_ = new QProcess(context_);
  process_->setProgram(program);
  process_->setArguments(arguments(request_.link, request_.playlist));
  process_->setProcessEnvironment(YtDlpTool::environment());
  process_->setStandardInputFile(QProcess::nullDevice());
  prepareChild(*process_);
  auto self = shared_from_this();
  QObject::connect(process_, &QProcess::readyReadStandardOutput, context_,
                   [this] { json_ += process_->readAllStandardOutput(); });
  QObject::connect(process_, &QProcess::readyReadStandardError, context_, [this] { readErrors(false); });
  // This lambda and the start-failure one hold a strong reference, which keeps the analysis alive
  // until processEnded(); the reading lambdas capture only this.
  QObject::connect(process_, &QProcess::finished, context_, [self](int code, QProcess::ExitStatus status) {
    self->json_ += self->process_->readAllStandardOutput();
    self->readErrors(true);
    self->processEnded(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(process_, &QProcess::errorOccurred, context_, [self](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      log(LogLevel::Error, QStringLiteral("The downloader did not start: ") + self->process_->errorString());
      self->processEnded(false);
    }
  });
  process_->start();
  // start() can fail at once and, through processEnded() and dispose(), leave process_ null; both
  // checks keep a process that is not running from being registered.
  if (process_ && process_->state() != QProcess::NotRunning) {
    pid_.store(process_->processId());
    childToken_ = registerChild(pid_.load(), {});
    // An interrupt that came between start() and storing pid_ found no pid to signal, so the
    // signal is sent here.
    if (cancelled_.load()) {
      signalGroup(pid_.load(), SIGTERM);
    }
  }
}

// With all false only whole lines are taken and an unterminated rest waits for more output; with
// all true, at the end, that rest is taken too.
void LinkAnalysis::readErrors(bool all) {
  if (!process_) {
    return;
  }
  process_->setReadChannel(QProcess::StandardError);
  QList<QByteArray> lines;
  while (process_->canReadLine()) {
    lines << process_->readLine();
  }
  if (all) {
    const QByteArray rest = process_->readAllStandardError();
    if (!rest.isEmpty()) {
      lines << rest;
    }
  }
  for (const QByteArray& raw : lines) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) {
      continue;
    }
    if (line.startsWith(QLatin1String("WARNING:"))) {
      log(LogLevel::Warning, line);
    } else if (line.startsWith(QLatin1String("ERROR:"))) {
      log(LogLevel::Error, line);
    }
    // Every non-empty line reaches the caller's line function, not only warnings and errors.
    if (request_.lineFunction && !cancelled_.load()) {
      request_.lineFunction(line);
    }
  }
}

void LinkAnalysis::processEnded(bool exitedWell) {
  if (childToken_) {
    unregisterChild(childToken_);
    childToken_ = 0;
  }
  pid_.store(0);
  if (cancelled_.load()) {
    dispose();
    return;
  }
  // A playlist whose single entry failed still exits with an error but prints nothing: the JSON decides.
  bool parsed = false;
  result_ = AnalysisMapping::map(json_, !request_.playlist, &parsed);
  json_.clear();
  if (!parsed || result_.entries.isEmpty()) {
    // A clean exit that yields no entries still completes as failed, only without the log line.
    if (!exitedWell) {
      log(LogLevel::Error, QStringLiteral("Analysis failed: ") + request_.link);
    }
    complete(false);
    return;
  }
  enrich();
}

void LinkAnalysis::enrich() {
  QList<QUrl> urls;
  for (const AnalysisMapping::Entry& e : result_.entries) {
    urls << e.coverURL << e.siteIconURL;
  }
  images_ = new ImageFetcher(context_);
  auto self = shared_from_this();
  images_->fetch(urls, kImageTimeoutMs,
                 [self](const QHash<QUrl, QImage>& images) { self->imagesDone(images); });

  for (int i = 0; i < result_.entries.size(); ++i) {
    const AnalysisMapping::Entry& e = result_.entries[i];
    if (!e.direct) {
      continue;
    }
    // The entry's own "url" field is probed; without it, the page address minus its fragment is
    // used.
    QString location = e.json.value(QLatin1String("url")).toString();
    if (location.isEmpty() && !e.info->pageURL.isEmpty()) {
      location = e.info->pageURL.toString(QUrl::RemoveFragment);
    }
    // The counter goes up before each pool task is started, and probeDone() counts it down on the
    // analysis thread.
    ++pendingProbes_;
    QThreadPool::globalInstance()->start([self, i, location] {
      MediaProbeResult probe;
      // Once cancelled, the probe is skipped, but the default not-opened result is still posted so
      // the count still drops.
      if (!self->cancelled_.load()) {
        MediaProbe::Options options;
        options.timeoutMs = kProbeTimeoutMs;
        probe = MediaProbe::probe(location, options);
      }
      runOn(analysisThread(), [self, i, probe] {
        self->probeDone(i, probe.ok, probe.hasVideo, probe.height, probe.durationSeconds, probe.audioBitRate);
      });
    });
  }
}

void LinkAnalysis::probeDone(int index, bool opened, bool hasVideo, int height, double duration,
                             int audioKbps) {
  // A probe that did not open, or an index outside the entries, only counts down.
  --pendingProbes_;
  if (opened && index >= 0 && index < result_.entries.size()) {
    AnalysisMapping::applyDirectProbe(result_.entries[index], hasVideo, height, duration, audioKbps);
  }
  maybeComplete();
}

void LinkAnalysis::imagesDone(const QHash<QUrl, QImage>& images) {
  imagesFinished_ = true;
  for (AnalysisMapping::Entry& e : result_.entries) {
    e.info->coverImage = images.value(e.coverURL);
    e.info->siteIcon = images.value(e.siteIconURL);
  }
  maybeComplete();
}

void LinkAnalysis::maybeComplete() {
  // Completes once the image fetch has answered and every started probe has come back; with no
  // direct entries, the images alone decide.
  if (imagesFinished_ && pendingProbes_ == 0) {
    complete(true);
  }
}

void LinkAnalysis::complete(bool ok) {
  if (completed_) {
    return;
  }
  // The last moment an interrupt can still win: after this the analysis is no longer listed.
  bool mine = false;
  {
    std::lock_guard lock(gMutex);
    // erase() returns 1 only while the analysis is still listed, so after interruptAll() has
    // swapped it out or set cancelled_, done is not called.
    mine = !cancelled_.load() && gLive.erase(shared_from_this()) == 1;
  }
  completed_ = true;
  // The callback and the result are moved out before dispose() clears the process and fetcher, and
  // done runs last.
  Done done = std::move(done_);
  done_ = nullptr;
  const AnalysisMapping::Result result = std::move(result_);
  result_ = {};
  dispose();
  if (mine && done) {
    done(ok, result);
  }
}

void LinkAnalysis::cancel() {
  // Marking completed_ makes any later complete(), from a probe or image answer still queued, do
  // nothing.
  completed_ = true;
  done_ = nullptr;
  if (images_) {
    images_->cancel();
  }
  // If no process is running, everything goes now; a running one is left to end on the SIGTERM
  // that interruptAll() sent.
  if (!process_ || process_->state() == QProcess::NotRunning) {
    dispose();
    return;
  }
  // The process ends on SIGTERM; if it does not, SIGKILL. dispose() follows its finished signal.
  auto self = shared_from_this();
  // The timer belongs to context_, so it never fires once dispose() has deleted it, and the pid
  // check skips a process that has already ended.
  QTimer::singleShot(3000, context_, [self] {
    if (self->pid_.load() > 0) {
      signalGroup(self->pid_.load(), SIGKILL);
    }
  });
}

void LinkAnalysis::dispose() {
  if (!context_) {
    return;
  }
  if (process_ && process_->state() != QProcess::NotRunning) {
    return;  // still exiting; its finished signal comes back here
  }
  if (process_) {
    // Disconnecting first keeps signals from reaching the lambdas while context_ waits for
    // deleteLater().
    process_->disconnect();
  }
  context_->deleteLater();
  context_ = nullptr;
  process_ = nullptr;
  images_ = nullptr;
}

}  // namespace Fetchora
