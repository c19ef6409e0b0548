#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "DownloaderInfo.h"
#include "ProgressSynthesizer.h"

class QProcess;
class QThread;

namespace Fetchora {

// How one downloader process ended.
struct DownloadRunOutcome {
  bool started = false;  // false: the process never ran (tool missing, folder not made, stopped first)
  int exitCode = -1;
  bool normalExit = false;
};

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

  // Any thread. From here on the run reports nothing; the process gets SIGCONT and SIGTERM (SIGKILL later).
  void supersede();
  // Any thread. From here on the run reports nothing; the process gets SIGCONT and SIGINT (harder later).
  void interrupt();
  // Any thread. SIGSTOP / SIGCONT to the process group; false when the group is gone or not started yet.
  bool pause();
  bool resume();

  bool isSuperseded() const { return superseded_.load(); }
  bool isInterrupted() const { return interrupted_.load(); }
  bool hasEnded() const { return ended_.load(); }
  bool hasProcess() const { return pid_.load() > 0 && !ended_.load(); }

  // Hands a line to the output handler on the run's thread unless the run was superseded; for lines the
  // scheduler makes up.
  void deliver(const QString& line);

 private:
  void launch();
  void readOutput(bool all);
  void readErrors(bool all);
  void handleStdoutLine(const QByteArray& line);
  void handleStderrLine(const QByteArray& line);
  void endRun(DownloadRunOutcome outcome);
  void signalNow(int signal);
  void escalate(int signal, int afterMs);
  bool quiet() const;

  Config config_;
  Ended ended_handler_;
  std::atomic<qint64> pid_{0};
  std::atomic<bool> superseded_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ended_{false};

  // Worker thread only.
  QProcess* process_ = nullptr;
  std::shared_ptr<DownloadRun> self_;  // keeps the run while its process lives
  quint64 childToken_ = 0;
  ProgressSynthesizer synthesizer_;
  bool errorSent_ = false;
};

}  // namespace Fetchora
