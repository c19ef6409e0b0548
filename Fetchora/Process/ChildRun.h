#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Fetchora/Process/ChildProcess.h"

class QProcess;
class QThread;

namespace Fetchora {

// How one child process ended. Every run hands over exactly one.
struct ChildRunOutcome {
  bool started = false;        // false: it never ran (program missing or refused, stopped before start)
  bool crashed = false;        // ended by a signal rather than by exiting
  int exitCode = -1;           // meaningful when started and not crashed
  int signal = 0;              // the signal that ended it, when crashed
  bool stopRequested = false;  // stop() came before the end
  QString startError;          // why it did not start; empty when it did

  bool exitedWell() const { return started && !crashed && exitCode == 0; }
};

// One child process of Fetchora, on a worker thread of its own choosing: launched in its own process group
// (prepareChild), fed its standard input once and then closed, its two output channels read line by line,
// registered with the child registry while it lives so that shutdown() ends it, and stopped by one
// escalation: SIGINT, SIGTERM after kTermAfter, SIGKILL after kKillAfter more. A tool that ignores the
// polite signal therefore never holds its queue for longer than the two bounds.
//
// Line callbacks and the end come on the run's thread, lines in the order the channel gave them, the end
// after the last line of both channels. Lines lose their line break ("\n" or "\r\n"); a last line without
// one is still delivered.
class ChildRun : public std::enable_shared_from_this<ChildRun> {
 public:
  using LineHandler = std::function<void(const QByteArray& line)>;
  using Ended = std::function<void(const ChildRunOutcome& outcome)>;

  struct Config {
    QThread* thread = nullptr;  // a Fetchora worker thread (workerThread())
    QString program;            // empty: the tool is missing, the run ends at once as not started
    QStringList arguments;
    QString workingDirectory;  // empty: the caller's
    std::optional<QProcessEnvironment> environment;
    std::optional<QByteArray> standardInput;  // none: /dev/null, unless standardInputLater
    // The process starts with its standard input open and waits there until provideStandardInput().
    bool standardInputLater = false;
    LineHandler onStandardOutput;
    LineHandler onStandardError;
    // onStandardOutput gets the bytes as they come rather than lines: a tool whose answer is one line of
    // tens of megabytes is never held whole.
    bool standardOutputAsItComes = false;
    ChildCleanup cleanup;       // what shutdown() runs after ending this child (partial output, say)
    int niceness = 0;           // added to the child's nice value (prepareChild)
    bool privateFiles = false;  // what it makes is the user's alone (prepareChild)
  };

  static constexpr std::chrono::milliseconds kTermAfter{2000};
  static constexpr std::chrono::milliseconds kKillAfter{2000};

  static std::shared_ptr<ChildRun> create(Config config);
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Queues the launch on the run's thread; ended is called there once.
  void start(Ended ended);
  // Any thread; for a run made with standardInputLater: bytes are written to the process's standard input
  // on the run's thread (once it runs), which is then closed. Only the first call counts.
  void provideStandardInput(const QByteArray& bytes);
  // Any thread: what shutdown() runs after ending this child from now on, in place of the config's.
  void setCleanup(ChildCleanup cleanup);
  // Any thread, any number of times. A run not launched yet never launches.
  void stop();
  // Any thread. SIGSTOP / SIGCONT to the process group; false when there is no live process.
  bool pause();
  bool resume();

  bool stopRequested() const;
  bool hasEnded() const;
  // True from the launch until the end.
  bool hasProcess() const;
  qint64 pid() const;

 private:
  explicit ChildRun(Config config);

  void launch();
  void read(int channel, bool all);
  void end(ChildRunOutcome outcome);
  void signalLocked(int signal);
  void escalate(int signal, std::chrono::milliseconds after);

  const Config config_;
  Ended ended_handler_;

  mutable std::mutex mutex_;  // pid_, stop_, ended_, escalating_, childToken_, cleanup_
  qint64 pid_ = 0;
  bool stop_ = false;
  bool ended_ = false;
  bool escalating_ = false;
  quint64 childToken_ = 0;
  ChildCleanup cleanup_;

  // Run thread only.
  QProcess* process_ = nullptr;
  std::optional<QByteArray> pendingInput_;  // provided before the launch
  bool inputProvided_ = false;
  std::shared_ptr<ChildRun> self_;  // keeps the run while its process lives
};

}  // namespace Fetchora
