#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "Fetchora/Convert/FFmpegTask.h"
#include "Fetchora/Process/ChildRun.h"

namespace Fetchora {

// How one ffmpeg run ended.
struct FFmpegRunOutcome {
  bool started = false;  // false: ffmpeg never ran (missing, folder not made, stopped before start)
  bool crashed = false;  // ended by a signal rather than by exiting
  int exitCode = -1;
  int signal = 0;              // the signal that ended it, when crashed
  bool stopRequested = false;  // interrupt() came before the end
  bool sawEnd = false;         // ffmpeg wrote "progress=end"
  // ffmpeg exited 0 but its output was refused (the output check) or could not take the target's name; the
  // output is gone and message says why.
  bool outputRefused = false;
  // ffmpeg could not open one of its inputs as media at all, for whatever reason but the file's absence or
  // its permissions ("Invalid data found when processing input", "End of file" for a header cut short).
  bool inputUnreadable = false;
  QString message;  // lastErrorLine first, then the last lines of standard error
  // What a user is told of a failure, in this order: why the output was refused; the signal that ended
  // ffmpeg; its last line at error level, passing over a closing line that only names the file it could not
  // read when a line before it said why; the exit code. Never one of ffmpeg's notices or warnings. ffmpeg's
  // lines lose their level and the addresses of its parts ("[mp4 @ 0x55d0…]" becomes "[mp4]"), and name
  // the target, never the temporary file.
  QString lastErrorLine;

  // ffmpeg exited 0 and its output is at the target.
  bool succeeded() const { return started && !crashed && exitCode == 0 && !outputRefused; }
};

// One ffmpeg child (a ChildRun) on Fetchora's ffmpeg worker thread: reads the "-progress pipe:1" blocks of
// standard output, keeps what standard error said (ffmpeg runs with "-loglevel level+info" unless the
// arguments set a level, so that each line tells its level), and hands the outcome over once after exit, on
// that thread. Fetchora::shutdown() ends it and removes the file it was writing; interrupt() stops it by the
// run class's escalation, so an ffmpeg that ignores SIGINT cannot hold the conversion queue.
//
// ffmpeg never writes under the target's name: it writes a hidden temporary file beside it
// (RunClaims::temporaryOutputPath), which becomes the target only after a successful exit, and only when no
// file has taken that name meanwhile. So whatever kills the run, no half file ever looks finished; a killed
// application leaves the temporary file to the next launch's clean-up.
class FFmpegRun final : public FFmpegTask, public std::enable_shared_from_this<FFmpegRun> {
 public:
  using ProgressHandler = std::function<void(double fraction)>;
  using DoneHandler = std::function<void(const FFmpegRunOutcome& outcome)>;
  // Looks at a finished output before it takes the target's name: empty to accept it, else why it is
  // refused. Runs on the worker thread.
  using OutputCheck = std::function<QString(const QString& outputPath)>;
  // Gives a checked output the target's name (a task's disk notes its record first): empty once it has it,
  // else why not, and the output is then removed. Runs on the worker thread; without one, a plain rename
  // that never replaces a file.
  using Namer = std::function<QString(const QString& outputPath, const QString& targetPath)>;

  // durationSeconds scales out_time_us into a fraction; progress is not reported when it is not positive.
  static std::shared_ptr<FFmpegRun> create(const QString& program, const QStringList& arguments,
                                           double durationSeconds);
  ~FFmpegRun() override;

  qint64 number() const override { return number_; }
  void interrupt() override;

  // Set before start(). Progress stays below 1; the handlers are dropped after the outcome was handed over.
  void setProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }
  void setDoneHandler(DoneHandler handler) { doneHandler_ = std::move(handler); }
  void setMakeTargetFolder(bool make) { makeTargetFolder_ = make; }
  void setOutputCheck(OutputCheck check) { outputCheck_ = std::move(check); }
  void setNamer(Namer namer) { namer_ = std::move(namer); }

  // Queues the run on the worker thread; returns at once.
  void start();

  QString targetPath() const { return targetPath_; }
  // The hidden file ffmpeg writes; empty before the run is launched.
  QString outputPath() const;
  // Removes what this run wrote and has not handed over to the target: its temporary output. Safe from any
  // thread.
  void removeCreatedTarget();

 private:
  FFmpegRun(const QString& program, const QStringList& arguments, double durationSeconds);

  void launch();
  void readProgressLine(const QByteArray& line);
  void noteErrorLine(const QString& line);
  // What the run tells of its end (FFmpegRunOutcome::lastErrorLine) when it ran and did not succeed.
  QString reason(const Fetchora::ChildRunOutcome& run) const;
  void finishRun(FFmpegRunOutcome outcome);
  // Checks the output of a successful exit and renames it to the target; false (with the reason in
  // outcome) when it was refused.
  void handOver(FFmpegRunOutcome& outcome);
  QString message(const QString& first) const;

  const qint64 number_;
  const QString program_;
  const QStringList arguments_;
  const QString targetPath_;
  const double durationSeconds_;
  bool makeTargetFolder_ = false;
  OutputCheck outputCheck_;
  Namer namer_;

  ProgressHandler progressHandler_;
  DoneHandler doneHandler_;

  // Drops this run's claim on its temporary output (RunClaims) once the output is the target, is gone, or is
  // someone else's; a file of its own still there stays claimed.
  void releaseOutputClaim();

  // Shared with interrupt(), removeCreatedTarget() and shutdown's clean-up. A leaf: nothing is locked,
  // called or looked up on disk while it is held.
  mutable std::mutex mutex_;
  std::shared_ptr<Fetchora::ChildRun> child_;
  bool stopRequested_ = false;
  bool ended_ = false;
  QString outputPath_;
  // True until the run saw its output missing, and again once ffmpeg refused it as existing or the output
  // became the target: a file this run does not own is never removed.
  bool outputExisted_ = true;

  // Worker-thread state.
  qint64 outTimeUs_ = 0;
  bool sawEnd_ = false;
  bool levelsSeen_ = false;    // ffmpeg tags its lines with their level
  bool lastWasError_ = false;  // the level an untagged line of a tagging ffmpeg continues
  QString lastErrorLine_;
  QString lastTellingErrorLine_;  // the last error line that says more than which file failed
  bool inputUnreadable_ = false;
  QStringList lastLines_;
  bool delivered_ = false;
};

}  // namespace Fetchora
