#include "DownloadScheduler.h"

#include <QDir>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Download/SiteNumber.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/ChildProcess.h"

namespace Fetchora {

namespace {

constexpr int kWorkerThreads = 4;

QString interruptedLine() {
  return QStringLiteral("###[ERROR]### ERROR: Interrupted by user");
}

bool isPartial(const QString& name) {
  return name.endsWith(QLatin1String(".part")) || name.contains(QLatin1String(".part-Frag")) ||
         name.endsWith(QLatin1String(".ytdl")) || name.endsWith(QLatin1String(".temp"));
}

// The finished files of the stream at position in the request (DownloadPlan::streamName()), not partial,
// not a subtitle.
QStringList streamFiles(const QString& folder, int position) {
  QStringList files;
  const QDir dir(folder);
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
    const QString name = f.fileName();
    if (DownloadPlan::streamPosition(name) != position || isPartial(name) ||
        DownloaderService::isSubtitleFile(name)) {
      continue;
    }
    files << f.absoluteFilePath();
  }
  return files;
}

}  // namespace

DownloadScheduler& DownloadScheduler::instance() {
  static DownloadScheduler scheduler;
  return scheduler;
}

QThread* DownloadScheduler::threadFor(qint64 taskID) {
  const qint64 index = ((taskID % kWorkerThreads) + kWorkerThreads) % kWorkerThreads;
  return workerThread(QStringLiteral("fetchora-download-%1").arg(index));
}

QStringList DownloadScheduler::commonArguments() {
  QStringList args = YtDlpTool::baseArguments();
  // A fragment the tool cannot fetch is otherwise skipped, and the stream ends with a gap but exit code 0.
  args << QStringLiteral("--abort-on-unavailable-fragment");
  args << YtDlpTool::downloadArguments();
  // Each stream has a process of its own, which reads its part of the analysis on its standard input
  // (DownloadPlan).
  args << QStringLiteral("--newline") << QStringLiteral("--progress-template")
       << ProgressSynthesizer::progressTemplate() << QStringLiteral("--load-info-json")
       << QStringLiteral("-");
  args << QStringLiteral("-o") << DownloadPlan::outputTemplate();
  return args;
}

QStringList DownloadScheduler::subtitleArguments() {
  // Whatever subtitle the description holds is written; converted, it is always one the merge can read.
  // A subtitle that cannot be fetched costs the task its subtitle alone: by default the tool gives the whole
  // download up for it (and tries the page again). Told to ignore errors it only warns of it; an error of a
  // stream is still an "ERROR:" line and an exit without success, as it is by default.
  QStringList args{QStringLiteral("--ignore-errors"), QStringLiteral("--write-subs"),
                   QStringLiteral("--sub-langs"),     QStringLiteral("all"),
                   QStringLiteral("--convert-subs"),  QStringLiteral("vtt")};
  if (const auto ffmpeg = ConverterService::ffmpegPath(); ffmpeg && ffmpeg->isLocalFile()) {
    args << QStringLiteral("--ffmpeg-location") << ffmpeg->toLocalFile();
  }
  return args;
}

ReadyDownloaders::Setup DownloadScheduler::readySetup(const QString& downloadFolder) {
  ReadyDownloaders::Setup setup;
  setup.program = YtDlpTool::program();
  setup.commonArguments = commonArguments();
  setup.subtitleArguments = subtitleArguments();
  setup.downloadFolder = QDir::cleanPath(downloadFolder);
  return setup;
}

DownloadRun::Config DownloadScheduler::configFor(const DownloaderInfo& info, qint64 taskID) {
  DownloadRun::Config c;
  c.taskID = taskID;
  c.thread = threadFor(taskID);
  c.program = YtDlpTool::program();
  c.workFolder =
      info.workFolderURL.isLocalFile() ? info.workFolderURL.toLocalFile() : info.workFolderURL.path();
  c.requestedIds = DownloadPlan::requestedIds(info.formatCodes);
  c.jsonPath = InfoJsonStore::pathFor(taskID);
  c.description = info.description;
  c.output = info.outputHandler;

  c.arguments = commonArguments();
  // The subtitle asked for is the only one in the description the first process gets.
  c.subtitleLanguage = info.subtitleLanguage;
  c.subtitleFormat = info.subtitleFormat.isEmpty() ? QStringLiteral("vtt") : info.subtitleFormat;
  c.subtitleArguments = subtitleArguments();
  c.streamsRewritten = info.streamsRewritten;
  return c;
}

void DownloadScheduler::grantSlot(Record& r) {
  if (!r.holdsSlot) {
    r.holdsSlot = true;
    ++used_;
  }
}

void DownloadScheduler::releaseSlot(Record& r) {
  if (r.holdsSlot) {
    r.holdsSlot = false;
    --used_;
  }
}

void DownloadScheduler::retire(Record& r) {
  if (!r.run) {
    return;
  }
  r.run->supersede();
  if (!r.run->hasEnded()) {
    r.retiring.push_back(r.run);
  }
  r.run.reset();
}

// A new process only starts once every earlier one of the task has exited: they would share the partial
// file.
void DownloadScheduler::startIfReady(Record& r,
                                     std::vector<std::shared_ptr<ReadyDownloaders::Taken>>* ahead) {
  if (r.status != Status::Active || r.run || !r.retiring.empty() || isShuttingDown()) {
    return;
  }
  std::vector<std::shared_ptr<ReadyDownloaders::Taken>> offered;
  if (ahead) offered.swap(*ahead);
  auto run = std::make_shared<DownloadRun>(r.config, std::move(offered));
  r.run = run;
  run->start([this](const std::shared_ptr<DownloadRun>& ended, const DownloadRunOutcome& outcome) {
    runEnded(ended, outcome);
  });
}

void DownloadScheduler::continueOrRestart(Record& r) {
  // A run one of whose processes failed is ending, and its end fails the task: a fresh one would hide that.
  if (r.run && (r.run->hasFailed() || r.run->resume())) {
    return;
  }
  // The stopped process is gone (or never started): a new one goes on from the partial file.
  retire(r);
  startIfReady(r);
}

void DownloadScheduler::removeFromQueue(qint64 taskID) {
  queue_.erase(std::remove(queue_.begin(), queue_.end(), taskID), queue_.end());
}

void DownloadScheduler::forgetIfOver(qint64 taskID) {
  const auto it = records_.find(taskID);
  if (it == records_.end()) {
    return;
  }
  const Record& r = it->second;
  if (r.status == Status::Idle && !r.run && r.retiring.empty() && !r.holdsSlot && r.waitingResumes.empty() &&
      r.stoppedWaiters.empty()) {
    records_.erase(it);
  }
}

void DownloadScheduler::answer(DeferredList& deferred, QThread* thread, Completion completion, bool result,
                               const QString& message) {
  if (!completion) {
    return;
  }
  deferred.push_back({thread, [completion = std::move(completion), result, message] {
                        if (!isShuttingDown()) {
                          completion(result, message);
                        }
                      }});
}

void DownloadScheduler::forgetDescription(DeferredList& deferred, QThread* thread, qint64 taskID) {
  deferred.push_back({thread, [taskID] { InfoJsonStore::remove(taskID); }});
}

void DownloadScheduler::runDeferred(DeferredList& deferred) {
  for (Deferred& d : deferred) {
    runOn(d.thread, std::move(d.work));
  }
  deferred.clear();
}

void DownloadScheduler::fillLocked(DeferredList& deferred) {
  while (used_ < limit_.load() && !queue_.empty()) {
    const qint64 id = queue_.front();
    queue_.pop_front();
    auto it = records_.find(id);
    if (it == records_.end()) {
      continue;
    }
    Record& r = it->second;
    if (r.status != Status::Queued && r.status != Status::ResumeQueued) {
      continue;
    }
    const bool resuming = r.status == Status::ResumeQueued;
    grantSlot(r);
    r.status = Status::Active;
    moveTaskState(r.info->state, DownloaderTaskState::running);
    if (resuming) {
      continueOrRestart(r);
    } else {
      startIfReady(r);
    }
    for (Completion& c : r.waitingResumes) {
      answer(deferred, r.thread, std::move(c), true, QString(DownloaderService::kResumeAnswer));
    }
    r.waitingResumes.clear();
  }
}

void DownloadScheduler::start(const std::shared_ptr<DownloaderInfo>& info) {
  if (!info) {
    return;
  }
  const qint64 id = info->taskID;
  DownloadRun::Config config = configFor(*info, id);
  DownloaderInfo::FinishHandler finish = info->finishHandler;
  // Only a task's first start takes those handed over to it (a restart is no choice made in a sheet). Taken
  // before mutex_, whose lock the registry's never nests under; what no run takes now is stopped below.
  std::vector<std::shared_ptr<ReadyDownloaders::Taken>> ahead;
  if (info->state.load() == DownloaderTaskState::created) ahead = ReadyDownloaders::takeFor(id);
  const auto stopUnused = [&ahead] {
    for (const auto& unused : ahead) unused->run()->stop();
  };

  DeferredList deferred;
  {
    std::lock_guard lock(mutex_);
    Record& r = records_[id];
    r.info = info;
    r.thread = config.thread;
    config.completedIds = r.completedIds;
    r.config = std::move(config);
    r.finish = std::move(finish);

    switch (r.status) {
      case Status::Queued:
        break;  // keeps its place; the new arguments apply when it starts
      case Status::Active:
        // A restart, usually from inside the output handler: the old run is silent from here on, and the new
        // one takes the same slot once the old one has exited.
        retire(r);
        moveTaskState(r.info->state, DownloaderTaskState::running);
        startIfReady(r, &ahead);
        break;
      case Status::ResumeQueued:
        removeFromQueue(id);
        retire(r);
        break;
      case Status::Suspended:
      case Status::Interrupting:
        retire(r);
        break;
      case Status::Idle:
        break;
    }
    if (r.status != Status::Queued && r.status != Status::Active) {
      if (r.holdsSlot || used_ < limit_.load()) {
        grantSlot(r);
        r.status = Status::Active;
        moveTaskState(r.info->state, DownloaderTaskState::running);
        startIfReady(r, &ahead);
      } else {
        r.status = Status::Queued;
        moveTaskState(r.info->state, DownloaderTaskState::waiting);
        queue_.push_back(id);
      }
      fillLocked(deferred);
    }
  }
  stopUnused();
  runDeferred(deferred);
}

void DownloadScheduler::answerUnderLock(const std::shared_ptr<DownloaderInfo>& info, Completion completion,
                                        const std::function<void(Record&, Completion, DeferredList&)>& step) {
  if (!info) {
    return;
  }
  const qint64 id = info->taskID;
  DeferredList deferred;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end() || it->second.status == Status::Idle) {
      QThread* thread = it == records_.end() ? threadFor(id) : it->second.thread;
      answer(deferred, thread, std::move(completion), false, QString(DownloaderService::kNoSuchTaskAnswer));
    } else {
      step(it->second, std::move(completion), deferred);
    }
  }
  runDeferred(deferred);
}

void DownloadScheduler::suspend(const std::shared_ptr<DownloaderInfo>& info, Completion completion) {
  answerUnderLock(info, std::move(completion),
                  [this](Record& r, Completion completion, DeferredList& deferred) {
                    const QString suspendAnswer(DownloaderService::kSuspendAnswer);
                    switch (r.status) {
                      case Status::Queued:
                      case Status::ResumeQueued:
                        removeFromQueue(r.info->taskID);
                        r.status = Status::Suspended;
                        moveTaskState(r.info->state, DownloaderTaskState::suspended);
                        answer(deferred, r.thread, std::move(completion), true, suspendAnswer);
                        break;
                      case Status::Suspended:
                        answer(deferred, r.thread, std::move(completion), true, suspendAnswer);
                        break;
                      case Status::Interrupting:
                        answer(deferred, r.thread, std::move(completion), false, suspendAnswer);
                        break;
                      case Status::Active: {
                        bool paused = false;
                        if (r.run && r.run->hasProcess()) {
                          paused = r.run->pause();
                        } else {
                          // Not running yet (starting, or waiting for an earlier process to exit): nothing to
                          // stop, and resuming starts it afresh from its partial file.
                          retire(r);
                          paused = true;
                        }
                        if (paused) {
                          r.status = Status::Suspended;
                          moveTaskState(r.info->state, DownloaderTaskState::suspended);
                          releaseSlot(r);
                          fillLocked(deferred);
                        }
                        answer(deferred, r.thread, std::move(completion), paused, suspendAnswer);
                        break;
                      }
                      case Status::Idle:
                        break;
                    }
                  });
}

void DownloadScheduler::resume(const std::shared_ptr<DownloaderInfo>& info, Completion completion) {
  answerUnderLock(
      info, std::move(completion), [this](Record& r, Completion completion, DeferredList& deferred) {
        switch (r.status) {
          case Status::Active:
            answer(deferred, r.thread, std::move(completion), true,
                   QString(DownloaderService::kResumeAnswer));
            break;
          case Status::Interrupting:
            // Ending for good: nothing is left to resume.
            answer(deferred, r.thread, std::move(completion), false,
                   QString(DownloaderService::kNoSuchTaskAnswer));
            break;
          case Status::Queued:
          case Status::ResumeQueued:
            // Answered again with "resume" when it gets its slot.
            answer(deferred, r.thread, completion, true, QString(DownloaderService::kResumingAnswer));
            r.waitingResumes.push_back(std::move(completion));
            break;
          case Status::Suspended:
            if (used_ < limit_.load()) {
              grantSlot(r);
              r.status = Status::Active;
              moveTaskState(r.info->state, DownloaderTaskState::running);
              continueOrRestart(r);
              answer(deferred, r.thread, std::move(completion), true,
                     QString(DownloaderService::kResumeAnswer));
            } else {
              r.status = Status::ResumeQueued;
              moveTaskState(r.info->state, DownloaderTaskState::resuming);
              queue_.push_back(r.info->taskID);
              answer(deferred, r.thread, completion, true, QString(DownloaderService::kResumingAnswer));
              r.waitingResumes.push_back(std::move(completion));
            }
            break;
          case Status::Idle:
            break;
        }
      });
}

void DownloadScheduler::endTask(Record& r, qint64 id, bool silent, std::function<void()> stopped,
                                DeferredList& deferred) {
  const auto doneNow = [&] {
    if (stopped) {
      deferred.push_back({r.thread, [stopped = std::move(stopped)] {
                            if (!isShuttingDown()) stopped();
                          }});
    }
  };
  const auto waitForTheRun = [&] {
    r.status = Status::Interrupting;
    r.silent = silent;
    if (stopped) r.stoppedWaiters.push_back(std::move(stopped));
  };
  switch (r.status) {
    case Status::Idle:
      doneNow();
      return;
    case Status::Interrupting:
      // The run ends anyway; a give-up only keeps it from saying so.
      r.silent = r.silent || silent;
      if (stopped) r.stoppedWaiters.push_back(std::move(stopped));
      return;
    case Status::Queued:
      // Never started: it just leaves the queue.
      removeFromQueue(id);
      r.status = Status::Idle;
      r.waitingResumes.clear();
      forgetDescription(deferred, r.thread, id);
      doneNow();
      return;
    case Status::ResumeQueued:
    case Status::Suspended:
    case Status::Active:
      removeFromQueue(id);
      r.waitingResumes.clear();
      if (r.run && !r.run->hasEnded()) {
        waitForTheRun();
        r.run->interrupt();
      } else if (!r.retiring.empty()) {
        r.run.reset();
        waitForTheRun();
      } else {
        // The process died silently while stopped: an interrupt's line is made up.
        r.run.reset();
        r.status = Status::Idle;
        releaseSlot(r);
        forgetDescription(deferred, r.thread, id);
        if (!silent) {
          deferred.push_back({r.thread, [output = r.config.output] {
                                if (output && !isShuttingDown()) output(interruptedLine());
                              }});
        }
        fillLocked(deferred);
        doneNow();
      }
      return;
  }
}

void DownloadScheduler::interrupt(const std::shared_ptr<DownloaderInfo>& info) {
  if (!info) {
    return;
  }
  const qint64 id = info->taskID;
  DeferredList deferred;
  bool over = false;  // nothing of the task runs any more; otherwise the end of its run tells
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end() || it->second.status == Status::Idle ||
        it->second.status == Status::Interrupting) {
      return;
    }
    endTask(it->second, id, false, {}, deferred);
    over = it->second.status == Status::Idle;
    forgetIfOver(id);
  }
  runDeferred(deferred);
  if (over && !isShuttingDown()) tellStopped();
}

void DownloadScheduler::abandon(const std::shared_ptr<DownloaderInfo>& info, std::function<void()> stopped) {
  if (!info) {
    return;
  }
  const qint64 id = info->taskID;
  // A task given up never downloads: its analysed page (which may hold a link's password) goes now, before
  // the lock is taken.
  InfoJsonStore::remove(id);
  DeferredList deferred;
  bool over = true;  // nothing of the task runs any more; otherwise the end of its run tells
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it != records_.end()) {
      endTask(it->second, id, true, std::move(stopped), deferred);
      over = it->second.status == Status::Idle;
      forgetIfOver(id);
    } else if (stopped) {
      deferred.push_back({threadFor(id), [stopped = std::move(stopped)] {
                            if (!isShuttingDown()) stopped();
                          }});
    }
  }
  runDeferred(deferred);
  if (over && !isShuttingDown()) tellStopped();
}

void DownloadScheduler::fill() {
  DeferredList deferred;
  {
    std::lock_guard lock(mutex_);
    fillLocked(deferred);
  }
  runDeferred(deferred);
}

void DownloadScheduler::setLimit(int limit) {
  limit_.store(std::max(1, limit));
  fill();
}

quint64 DownloadScheduler::addStopListener(std::function<void()> listener) {
  std::lock_guard lock(listenersMutex_);
  const quint64 number = nextListener_++;
  stopListeners_.emplace(number, std::move(listener));
  return number;
}

void DownloadScheduler::removeStopListener(quint64 number) {
  std::lock_guard lock(listenersMutex_);
  stopListeners_.erase(number);
}

void DownloadScheduler::tellStopped() const {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    for (const auto& [number, listener] : stopListeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener();
}

QList<std::shared_ptr<DownloaderInfo>> DownloadScheduler::liveTasks() const {
  QList<std::shared_ptr<DownloaderInfo>> list;
  std::lock_guard lock(mutex_);
  for (const auto& [id, r] : records_) {
    if (r.status == Status::Active) {
      list << r.info;
    }
  }
  return list;
}

// Runs on the task's worker thread, after the process exited and its pipes were read.
void DownloadScheduler::runEnded(const std::shared_ptr<DownloadRun>& run, const DownloadRunOutcome& outcome) {
  const qint64 id = run->config().taskID;
  DeferredList deferred;
  DownloaderInfo::OutputHandler output;
  DownloaderInfo::FinishHandler finish;
  std::shared_ptr<DownloaderInfo> info;
  std::vector<std::function<void()>> stopped;
  enum class Report { Nothing, Interrupted, Finished } report = Report::Nothing;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) {
      return;
    }
    Record& r = it->second;
    auto retired = std::find(r.retiring.begin(), r.retiring.end(), run);
    if (retired != r.retiring.end()) {
      r.retiring.erase(retired);
      if (r.status == Status::Interrupting && !r.run && r.retiring.empty()) {
        // Interrupted while waiting for the old process to exit before a restart.
        r.status = Status::Idle;
        releaseSlot(r);
        fillLocked(deferred);
        output = r.silent ? nullptr : r.config.output;
        stopped.swap(r.stoppedWaiters);
        r.silent = false;
        report = Report::Interrupted;
      } else {
        startIfReady(r);
      }
    } else if (r.run == run) {
      r.run.reset();
      if (run->isInterrupted()) {
        r.status = Status::Idle;
        releaseSlot(r);
        fillLocked(deferred);
        output = r.silent ? nullptr : run->config().output;
        stopped.swap(r.stoppedWaiters);
        r.silent = false;
        report = Report::Interrupted;
      } else {
        // Paused or not: a process that ended while its task was stopped was ended from outside (a stopped
        // process does nothing of its own), and the task cannot go on as if it had not been.
        removeFromQueue(id);
        r.waitingResumes.clear();
        r.status = Status::Idle;
        releaseSlot(r);
        fillLocked(deferred);
        finish = r.finish;
        info = r.info;
        report = Report::Finished;
      }
    }
    forgetIfOver(id);
  }
  runDeferred(deferred);
  if (isShuttingDown()) {
    return;
  }
  if (report == Report::Interrupted) {
    InfoJsonStore::remove(id);
    if (output) {
      output(interruptedLine());
    }
    for (auto& done : stopped) {
      if (done) done();
    }
    tellStopped();
    return;
  }
  if (report != Report::Finished) {
    return;
  }
  bool ok = outcome.exitedWell();
  QStringList files;
  for (int position = 0; position < run->config().requestedIds.size(); ++position) {
    const QStringList found = streamFiles(run->config().workFolder, position);
    if (found.isEmpty()) {
      ok = false;
    }
    files << found;
  }
  if (ok && info && info->duration.load() <= 0) {
    double longest = 0;
    for (const QString& file : files) {
      longest = std::max(longest, MediaProbe::header(file).durationSeconds);
    }
    // The files are the site's: their headers may say anything.
    if (const std::optional<int> seconds =
            SiteNumber::whole<int>(SiteNumber::checked(longest, SiteNumber::kMostSeconds));
        seconds && *seconds > 0) {
      info->duration = *seconds;
    }
  }
  if (ok) {
    InfoJsonStore::remove(id);
  }
  if (finish) {
    finish(ok);
  }
  if (!ok) tellStopped();
}

}  // namespace Fetchora
