#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Fetchora/Download/DownloadRun.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ReadyDownloaders.h"

class QThread;

namespace Fetchora {

// The download queue: which task holds one of the limited slots, which waits, and what the end of each
// download run (its downloader processes, seen as one) means. It keeps its own record per task while the
// task's download is not over, and never schedules from DownloaderInfo::state, which the application also
// writes. A slot is a task, whatever number of processes its run has.
//
// Lock order: mutex_ is outermost, never taken under another lock. Under it the scheduler takes
// DownloadRun::childMutex_ (a run's interrupt, supersede, pause, resume and hasProcess) and, under that, each
// ChildRun's lock and then the child registry's; and the worker registry's lock. None of them calls back.
// ReadyDownloaders' lock and InfoJsonStore's are never taken under mutex_, and nothing under it touches the
// disk. No handler of a task is called while mutex_ is held: answers and made-up lines are queued to the
// task's worker thread, where all of the task's lines are delivered in order. listenersMutex_ is a leaf,
// never held while a listener is called.
class DownloadScheduler {
 public:
  using Completion = std::function<void(bool result, const QString& message)>;

  static DownloadScheduler& instance();

  // A task's first start takes over the downloader processes started ahead that were handed over to it
  // (ReadyDownloaders::handOver()): the run started now uses those that fit it; a task that must wait for a
  // slot stops them, as they would wait for as long.
  void start(const std::shared_ptr<DownloaderInfo>& info);
  // How downloader processes are started ahead in downloadFolder so that a run of this scheduler can take
  // them over: the program and the arguments its runs start with.
  static ReadyDownloaders::Setup readySetup(const QString& downloadFolder);
  void suspend(const std::shared_ptr<DownloaderInfo>& info, Completion completion);
  void resume(const std::shared_ptr<DownloaderInfo>& info, Completion completion);
  void interrupt(const std::shared_ptr<DownloaderInfo>& info);
  // Stops the task's process, if any, without a line or a finish; stopped runs on the task's thread once no
  // process of the task is left.
  void abandon(const std::shared_ptr<DownloaderInfo>& info, std::function<void()> stopped);
  void fill();

  QList<std::shared_ptr<DownloaderInfo>> liveTasks() const;

  // Told each time a task's download ends with nothing of it left running and nothing of it to follow:
  // stopped (interrupt(), or abandon(), a download already over included) or ended without its streams. A run
  // that ended well is not told: what is done with its streams comes after it. Called on the task's thread
  // once its run has ended, or in the call that stopped it when nothing of it ran; with no lock of the
  // scheduler held, never at the quit. addStopListener() returns the number that removes it.
  quint64 addStopListener(std::function<void()> listener);
  void removeStopListener(quint64 number);

  void setLimit(int limit);
  int limit() const { return limit_.load(); }

  // The worker thread every run and answer of a task uses.
  static QThread* threadFor(qint64 taskID);

 private:
  enum class Status { Idle, Queued, Active, Suspended, ResumeQueued, Interrupting };

  // Each record's fields are guarded by mutex_; only the scheduler holds records.
  struct Record {
    std::shared_ptr<DownloaderInfo> info;
    QThread* thread = nullptr;
    DownloadRun::Config config;
    DownloaderInfo::FinishHandler finish;
    std::shared_ptr<DownloadRun> run;
    std::vector<std::shared_ptr<DownloadRun>> retiring;  // superseded runs that have not exited yet
    Status status = Status::Idle;
    bool holdsSlot = false;
    std::shared_ptr<QSet<QString>> completedIds = std::make_shared<QSet<QString>>();
    std::vector<Completion> waitingResumes;
    bool silent = false;  // Interrupting for abandon(): no "Interrupted by user" line
    std::vector<std::function<void()>> stoppedWaiters;
  };

  // Work to do once mutex_ is released, on a task's worker thread.
  struct Deferred {
    QThread* thread = nullptr;
    std::function<void()> work;
  };
  using DeferredList = std::vector<Deferred>;

  DownloadScheduler() = default;

  static DownloadRun::Config configFor(const DownloaderInfo& info, qint64 taskID);
  // What every downloader process of every task is started with, and what the first stream's adds.
  static QStringList commonArguments();
  static QStringList subtitleArguments();
  void runEnded(const std::shared_ptr<DownloadRun>& run, const DownloadRunOutcome& outcome);
  void tellStopped() const;

  void grantSlot(Record& r);
  void releaseSlot(Record& r);
  // ahead, when given, goes to the run made now, which takes it over; it stays with the caller otherwise.
  void startIfReady(Record& r, std::vector<std::shared_ptr<ReadyDownloaders::Taken>>* ahead = nullptr);
  void continueOrRestart(Record& r);
  void retire(Record& r);
  // Ends the task's download for good: interrupt() (silent false: one "Interrupted by user" line) and
  // abandon() (silent true). stopped runs on the task's thread once no process of the task is left.
  void endTask(Record& r, qint64 id, bool silent, std::function<void()> stopped, DeferredList& deferred);
  void removeFromQueue(qint64 taskID);
  // A task whose download is over, with nothing of it running or waiting for an answer, keeps no record: the
  // record holds the task and its handlers, which hold the task's job.
  void forgetIfOver(qint64 taskID);
  void fillLocked(DeferredList& deferred);
  static void answer(DeferredList& deferred, QThread* thread, Completion completion, bool result,
                     const QString& message);
  static void runDeferred(DeferredList& deferred);
  // The task's analysed description goes from the disk on its thread, once mutex_ is released: the main
  // thread waits for mutex_ whenever the user stops a task, and a file system may be slow.
  static void forgetDescription(DeferredList& deferred, QThread* thread, qint64 taskID);
  // The frame of suspend() and resume(): under mutex_, "no such task" for a task without a live record, or
  // step with the record; the answers step leaves in deferred go once mutex_ is released.
  void answerUnderLock(const std::shared_ptr<DownloaderInfo>& info, Completion completion,
                       const std::function<void(Record&, Completion, DeferredList&)>& step);

  mutable std::mutex mutex_;
  std::map<qint64, Record> records_;  // guarded by mutex_; only tasks whose download is not over
  std::deque<qint64> queue_;          // guarded by mutex_: the tasks waiting for a slot, first first
  int used_ = 0;                      // guarded by mutex_: the slots held
  std::atomic<int> limit_{3};         // atomic, no lock: setLimit() changes it and fills at once

  // A leaf: guards the two below, and nothing is called under it.
  mutable std::mutex listenersMutex_;
  std::map<quint64, std::function<void()>> stopListeners_;
  quint64 nextListener_ = 1;
};

}  // namespace Fetchora
