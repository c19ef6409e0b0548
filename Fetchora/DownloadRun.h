#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "ChildRun.h"
#include "DownloaderInfo.h"
#include "ProgressSynthesizer.h"

class QThread;

namespace Fetchora {

// How one downloader process ended; not started also when the folder could not be made or the analysis is
// gone.
using DownloadRunOutcome = ChildRunOutcome;

// One downloader process of a task, on the task's worker thread. It turns the process's output into the
// lines the task's output handler gets: synthesised progress lines from stdout, the first "ERROR:" line of
// stderr as "###[ERROR]### ERROR: …". A superseded or interrupted run hands over no line at all; the
// scheduler decides what its end means.
class DownloadRun : public std::enable_shared_from_this<DownloadRun> {
 public:
  struct Config {
    qint64 taskID = 0;
    QThread* thread = nullptr;
    QString program;  // empty: the tool is missing
    QStringList arguments;
    QString workFolder;
    QStringList requestedIds;
    QString jsonPath;  // the analysed description the process loads
    DownloaderInfo::OutputHandler output;
    std::shared_ptr<QSet<QString>> completedIds;  // the task's ids already reported finished
  };
  using Ended =
      std::function<void(const std::shared_ptr<DownloadRun>& run, const DownloadRunOutcome& outcome)>;

  explicit DownloadRun(Config config);
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  const Config& config() const { return config_; }

  // Queues the start on the run's thread; ended is called there once, after the process exited and both
  // pipes were read (or at once when it could not start).
  void start(Ended ended);

  // Any thread. Both stop the process by ChildRun's escalation. A superseded run hands over no line from
  // here on; an interrupted one hands over its lines but no error.
  void supersede();
  void interrupt();
  // Any thread. SIGSTOP / SIGCONT to the process group; false when the group is gone or not started yet.
  bool pause();
  bool resume();

  bool isInterrupted() const { return interrupted_.load(); }
  bool hasEnded() const { return ended_.load(); }
  bool hasProcess() const;

  // Hands a line to the output handler on the run's thread unless the run was superseded; for lines the
  // scheduler makes up.
  void deliver(const QString& line);

 private:
  void launch();
  void handleStdoutLine(const QByteArray& line);
  void handleStderrLine(const QByteArray& line);
  void endRun(DownloadRunOutcome outcome);
  bool quiet() const;

  Config config_;
  Ended ended_handler_;
  std::atomic<bool> superseded_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ended_{false};

  // Set on the worker thread at launch; stop, pause and resume reach the process through it.
  mutable std::mutex childMutex_;
  std::shared_ptr<ChildRun> child_;

  // Worker thread only.
  ProgressSynthesizer synthesizer_;
  bool errorSent_ = false;
};

}  // namespace Fetchora
