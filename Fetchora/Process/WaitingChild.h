#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Fetchora/Process/ChildRun.h"

class QThread;

namespace Fetchora {

// A tool process started before anyone needs it. Most of a short yt-dlp run is its own start (the
// interpreter and its modules); a process started early has done that by the time its work is known, and
// then waits on its standard input, doing nothing else. Whoever takes it over hands it that input and from
// then on gets its lines and its end on a thread of its own choosing, in the order the process gave them.
//
// Lines it writes before it is taken over are dropped: they answer nothing anyone asked.
class WaitingChild : public std::enable_shared_from_this<WaitingChild> {
 public:
  struct Config {
    QThread* thread = nullptr;  // where the process is run (a Fetchora worker thread)
    QString program;
    QStringList arguments;
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment;
    int niceness = 0;
    bool privateFiles = false;
    bool standardOutputAsItComes = false;  // as ChildRun's

    // The same process as a run of its own, started on the spot (no handlers, no input yet).
    ChildRun::Config run() const;
  };

  static std::shared_ptr<WaitingChild> create(Config config);
  // Launches the process (queued on its thread); it waits for attach().
  void start();

  const Config& config() const { return config_; }
  std::shared_ptr<ChildRun> run() const { return child_; }
  // Neither ended nor asked to stop: still worth taking over.
  bool isLive() const;
  void stop();

  // Hands the process its input; from then on its lines and its end are called on thread (at once its end
  // when it had already ended). Only the first call counts.
  void attach(QThread* thread, ChildRun::LineHandler standardOutput, ChildRun::LineHandler standardError,
              ChildRun::Ended ended, const QByteArray& input);

  explicit WaitingChild(Config config);

 private:
  void forward(const ChildRun::LineHandler& handler, const QByteArray& line) const;
  void finish(const ChildRunOutcome& outcome);

  const Config config_;
  std::shared_ptr<ChildRun> child_;

  // The process's own thread only.
  bool attached_ = false;
  QThread* target_ = nullptr;
  ChildRun::LineHandler standardOutput_;
  ChildRun::LineHandler standardError_;
  ChildRun::Ended ended_;
  std::optional<ChildRunOutcome> endedEarly_;
  std::shared_ptr<WaitingChild> keptUntilEnd_;
};

}  // namespace Fetchora
