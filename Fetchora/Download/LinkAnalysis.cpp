#include "LinkAnalysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <mutex>
#include <set>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ImageFetcher.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/ReadyAnalysis.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/ChildRun.h"
#include "Fetchora/Process/LinkCredentials.h"

namespace Fetchora {

namespace {

std::mutex gMutex;
std::set<std::shared_ptr<LinkAnalysis>> gLive;

QThread* analysisThread() {
  return workerThread(QStringLiteral("fetchora-analysis"));
}

void waitForProbesAtQuit();

// The probes of direct links wait on the network: a pool of their own, apart from Qt's global pool, on which
// the main thread's painting hands out the pieces of a large fill and waits for them. Waited for at the
// application object's end, as the global pool is.
QThreadPool& probePool() {
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool;  // kept for the life of the process
    qAddPostRoutine(waitForProbesAtQuit);
    return made;
  }();
  return *pool;
}

void waitForProbesAtQuit() {
  probePool().waitForDone();
}

}  // namespace

LinkAnalysis::LinkAnalysis(Request request, Done done)
    : request_(std::move(request)), done_(std::move(done)) {}

LinkAnalysis::~LinkAnalysis() = default;

QStringList LinkAnalysis::arguments(bool playlist) {
  QStringList args = YtDlpTool::baseArguments();
  // The format the tool would choose by default, named: left to itself it first runs ffmpeg to learn whether
  // it could merge, a tenth of a short analysis, for a choice the sheet makes anyway.
  args << QStringLiteral("-J") << QStringLiteral("-f") << QStringLiteral("bv*+ba/b")
       << (playlist ? QStringLiteral("--yes-playlist") : QStringLiteral("--no-playlist"));
  // Its traffic, printed before the description, says when it waits for a server (AnalysisOutput): "-J"
  // alone says nothing until it is done, however long a server keeps it waiting.
  args << QStringLiteral("--print-traffic") << QStringLiteral("--batch-file") << QStringLiteral("-");
  return args;
}

WaitingChild::Config LinkAnalysis::processConfig(const QString& program, bool playlist) {
  WaitingChild::Config c;
  c.thread = analysisThread();
  c.program = program;
  c.arguments = arguments(playlist);
  c.environment = YtDlpTool::environment();
  c.standardOutputAsItComes = true;
  return c;
}

// Both on the analysis thread, in the order asked: a discard never overtakes the want before it, and the
// tool's path is looked up on the disk there, never on the caller's thread.
void LinkAnalysis::prepareAhead(bool playlist) {
  runOn(analysisThread(), [playlist] { ReadyAnalysis::want(processConfig(YtDlpTool::program(), playlist)); });
}

void LinkAnalysis::discardAhead() {
  runOn(analysisThread(), [] { ReadyAnalysis::discard(); });
}

void LinkAnalysis::refillAhead() {
  runOn(analysisThread(), [] { ReadyAnalysis::refill(); });
}

QByteArray LinkAnalysis::standardInput(const QString& link) {
  return link.toUtf8() + '\n';
}

bool LinkAnalysis::isAcceptedLink(const QString& link) {
  if (link.isEmpty() || link.startsWith(QLatin1Char('#')) || link.startsWith(QLatin1Char(';')) ||
      link.startsWith(QLatin1Char(']'))) {
    return false;
  }
  // The tool reads one link per line and ends a link at a blank followed by "#": a link holding either
  // would reach it as another link.
  // Nor does a link hold "<", ">" or '"': they mark where a link ends in the text around it, and stand in a
  // link only percent-encoded. A text with them is a piece of a page or of markup, which the tool would
  // read as some other address.
  for (const QChar c : link) {
    if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') ||
        c == QLatin1Char('>') || c == QLatin1Char('"')) {
      return false;
    }
  }
  const QUrl url(link, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

void LinkAnalysis::start(Request request, Done done) {
  // Whatever the tool and everything after it say of the link, and wherever it is read or logged, loses the
  // link's user name and password: the tool names things after the link and prints those names too.
  LinkCredentials::remember(request.link);
  auto analysis = std::make_shared<LinkAnalysis>(std::move(request), std::move(done));
  {
    std::lock_guard lock(gMutex);
    gLive.insert(analysis);
  }
  runOn(analysisThread(), [analysis] { analysis->run(); });
}

void LinkAnalysis::interruptAll() {
  std::set<std::shared_ptr<LinkAnalysis>> live;
  {
    std::lock_guard lock(gMutex);
    live.swap(gLive);
    for (const auto& a : live) {
      a->cancelled_.store(true);
    }
  }
  for (const auto& a : live) {
    {
      std::lock_guard lock(a->childMutex_);
      if (a->child_) a->child_->stop();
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
  if (!isAcceptedLink(request_.link)) {
    log(LogLevel::Error, QStringLiteral("Not a link to analyse"));
    complete(false);
    return;
  }
  text_ = InfoJsonStore::newAnalysisText();
  if (!text_->isOpen()) {
    log(LogLevel::Error, QStringLiteral("No file could be made for the analysis: ") + text_->errorString());
    text_.reset();
    complete(false);
    return;
  }
  context_ = new QObject;
  auto weak = weak_from_this();
  output_ = std::make_unique<AnalysisOutput>(
      [this](AnalysisOutput::Traffic traffic) { trafficCame(traffic); },
      [this](const char* data, qint64 size) { descriptionCame(data, size); });
  const auto standardOutput = [weak](const QByteArray& bytes) {
    if (auto self = weak.lock()) self->textCame(bytes);
  };
  const auto standardError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->errorLine(line);
  };
  auto self = shared_from_this();
  const auto ended = [self](const ChildRunOutcome& outcome) {
    if (!outcome.started && !outcome.stopRequested) {
      log(LogLevel::Error, QStringLiteral("The downloader did not start: ") + outcome.startError);
    }
    self->processEnded(outcome.exitedWell());
  };
  const WaitingChild::Config how = processConfig(program, request_.playlist);
  if (const std::shared_ptr<WaitingChild> ahead = ReadyAnalysis::take(how.program, how.arguments)) {
    {
      std::lock_guard lock(childMutex_);
      child_ = ahead->run();
    }
    if (cancelled_.load()) {
      ahead->stop();
    }
    ahead->attach(analysisThread(), standardOutput, standardError, ended, standardInput(request_.link));
    linkGiven();
    return;
  }
  ChildRun::Config c = how.run();
  c.standardInput = standardInput(request_.link);
  c.onStandardOutput = standardOutput;
  c.onStandardError = standardError;
  auto child = ChildRun::create(std::move(c));
  {
    std::lock_guard lock(childMutex_);
    child_ = child;
  }
  if (cancelled_.load()) {
    child->stop();
  }
  child->start(ended);
  linkGiven();
}

void LinkAnalysis::textCame(const QByteArray& bytes) {
  if (output_) output_->add(bytes);
}

void LinkAnalysis::descriptionCame(const char* data, qint64 size) {
  // The tool asks nothing more once it describes.
  answered();
  if (!text_ || textFailed_) return;
  textFailed_ = text_->write(data, size) != size;
}

void LinkAnalysis::linkGiven() {
  if (!request_.serverWait || !context_) return;
  clock_.start();
  waitingSinceMs_ = 0;
  ticker_ = new QTimer(context_);
  ticker_->setInterval(int(ProgressSynthesizer::kTickMs));
  QObject::connect(ticker_, &QTimer::timeout, context_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
  ticker_->start();
}

void LinkAnalysis::trafficCame(AnalysisOutput::Traffic traffic) {
  if (!clock_.isValid()) return;
  if (traffic == AnalysisOutput::Traffic::Answered) {
    answered();
    return;
  }
  if (!asked_ || !waitingSinceMs_) waitingSinceMs_ = clock_.elapsed();
  asked_ = true;
}

void LinkAnalysis::answered() {
  waitingSinceMs_.reset();
  if (waitTold_ && !cancelled_.load()) {
    waitTold_ = false;
    request_.serverWait(std::nullopt);
  }
}

void LinkAnalysis::tick() {
  if (!waitingSinceMs_ || cancelled_.load()) return;
  const qint64 seconds = (clock_.elapsed() - *waitingSinceMs_) / 1000;
  if (seconds < 1) return;
  waitTold_ = true;
  request_.serverWait(seconds);
}

void LinkAnalysis::errorLine(const QByteArray& raw) {
  const QString line = LinkCredentials::strip(QString::fromUtf8(raw).trimmed());
  if (line.isEmpty()) {
    return;
  }
  if (line.startsWith(QLatin1String("WARNING:"))) {
    log(LogLevel::Warning, line);
  } else if (line.startsWith(QLatin1String("ERROR:"))) {
    log(LogLevel::Error, line);
  }
  if (request_.lineFunction && !cancelled_.load()) {
    request_.lineFunction(line);
  }
}

void LinkAnalysis::processEnded(bool exitedWell) {
  {
    std::lock_guard lock(childMutex_);
    child_.reset();
  }
  if (ticker_) ticker_->stop();
  waitingSinceMs_.reset();
  // What the user waits for after this line is ours, not the tool's: the log shows where the time went.
  log(LogLevel::Info,
      QStringLiteral("%1 %2, %3 bytes of description")
          .arg(processEndedLine(), exitedWell ? QStringLiteral("exited well") : QStringLiteral("failed"))
          .arg(output_ ? output_->descriptionBytes() : 0));
  if (cancelled_.load()) {
    dispose();
    return;
  }
  if (request_.toolEnded) {
    request_.toolEnded(exitedWell);
  }
  // A playlist whose single entry failed still exits with an error but prints nothing: the JSON decides.
  // It was read as it came: only its end is left to check.
  bool parsed = false;
  AnalysisTables tables;
  QString why;
  if (text_ && output_ && !textFailed_ && text_->flush()) {
    parsed = output_->finish(&tables, &why);
    if (parsed) {
      result_ = AnalysisMapping::map(std::move(tables), !request_.playlist);
      result_.text = text_->fileName();
    } else if (output_->descriptionBegun()) {
      log(LogLevel::Error, QStringLiteral("The analysis's description could not be read: ") + why);
    }
  } else if (textFailed_) {
    log(LogLevel::Error, QStringLiteral("The analysis could not be kept: ") + text_->errorString());
  }
  output_.reset();
  if (!parsed || result_.entries.isEmpty()) {
    if (!exitedWell) {
      log(LogLevel::Error, QStringLiteral("Analysis failed"));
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
    // From the description, not the task: a protected file is probed with its user name and password.
    const QJsonObject& video = e.description->video.fields;
    QString location = video.value(QLatin1String("url")).toString();
    for (const char* page : {"webpage_url", "original_url"}) {
      if (location.isEmpty()) {
        location = QUrl(video.value(QLatin1String(page)).toString()).toString(QUrl::RemoveFragment);
      }
    }
    ++pendingProbes_;
    probePool().start([self, i, location] {
      MediaProbeResult probe;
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
    mine = !cancelled_.load() && gLive.erase(shared_from_this()) == 1;
  }
  completed_ = true;
  Done done = std::move(done_);
  done_ = nullptr;
  const AnalysisMapping::Result result = std::move(result_);
  result_ = {};
  // The tasks take their descriptions out of it in the completion; what they did not take goes after it.
  const std::unique_ptr<QTemporaryFile> text = std::move(text_);
  dispose();
  if (mine && done) {
    done(ok, result);
  }
}

void LinkAnalysis::cancel() {
  completed_ = true;
  done_ = nullptr;
  if (images_) {
    images_->cancel();
  }
  bool running = false;
  {
    std::lock_guard lock(childMutex_);
    running = child_ && !child_->hasEnded();
  }
  // A running tool ends by the run's escalation; processEnded() disposes of the rest then.
  if (!running) {
    dispose();
  }
}

void LinkAnalysis::dispose() {
  if (!context_) {
    return;
  }
  {
    std::lock_guard lock(childMutex_);
    if (child_ && !child_->hasEnded()) {
      return;  // still exiting; its end comes back here
    }
  }
  context_->deleteLater();
  context_ = nullptr;
  images_ = nullptr;
  ticker_ = nullptr;
  output_.reset();
  text_.reset();
}

}  // namespace Fetchora
