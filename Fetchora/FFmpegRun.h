#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

#include "ChildRun.h"
#include "FFmpegTask.h"

// How one ffmpeg run ended.
struct FFmpegRunOutcome {
  bool started = false;  // false: ffmpeg never ran (missing, folder not made, stopped before start)
  bool crashed = false;  // ended by a signal rather than by exiting
  int exitCode = -1;
  bool stopRequested = false;  // interrupt() came before the end
  bool sawEnd = false;         // ffmpeg wrote "progress=end"
  QString message;             // the most telling line of standard error first, then the last lines
};

// One ffmpeg child (a ChildRun) on Fetchora's ffmpeg worker thread: reads the "-progress pipe:1" blocks of
// standard output, keeps what standard error said, and hands the outcome over once after exit, on that
// thread. Fetchora::shutdown() ends it and removes the file it was writing; interrupt() stops it by the run
// class's escalation, so an ffmpeg that ignores SIGINT cannot hold the conversion queue.
class FFmpegRun final : public FFmpegTask, public std::enable_shared_from_this<FFmpegRun> {
 public:
  using ProgressHandler = std::function<void(double fraction)>;
  using DoneHandler = std::function<void(const FFmpegRunOutcome& outcome)>;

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

  // Queues the run on the worker thread; returns at once.
  void start();

  QString targetPath() const { return targetPath_; }
  // Removes the target when this run made it (it did not exist when the run began). Safe from any thread.
  void removeCreatedTarget();

 private:
  FFmpegRun(const QString& program, const QStringList& arguments, double durationSeconds);

  void launch();
  void readProgressLine(const QByteArray& line);
  void noteErrorLine(const QString& line);
  void finishRun(FFmpegRunOutcome outcome);
  QString message(const QString& fallback) const;

  const qint64 number_;
  const QString program_;
  const QStringList arguments_;
  const QString targetPath_;
  const double durationSeconds_;
  bool makeTargetFolder_ = false;

  ProgressHandler progressHandler_;
  DoneHandler doneHandler_;

  // Shared with interrupt(), removeCreatedTarget() and shutdown's clean-up.
  mutable std::mutex mutex_;
  std::shared_ptr<Fetchora::ChildRun> child_;
  bool stopRequested_ = false;
  bool ended_ = false;
  // True until the run saw the target missing, and again once ffmpeg refused it as existing: a file this
  // run did not make is never removed.
  bool targetExisted_ = true;

  // Worker-thread state.
  qint64 outTimeUs_ = 0;
  bool sawEnd_ = false;
  QString tellingLine_;
  QString lastPlainLine_;
  QStringList lastLines_;
  bool delivered_ = false;
};
