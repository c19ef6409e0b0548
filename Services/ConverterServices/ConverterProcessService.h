#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Services/ConverterServices/ConverterJobPresenter.h"
#include "Services/TaskEnd.h"

class ConvertedInfoTable;
class ConverterDoneProtocol;
class ConverterMetaInfo;

// Runs one job of the converting list through Fetchora's converter: one job of the list converts at a time
// (a job started while another converts waits), progress goes to the screen's presenter for the job's row,
// the output is recorded when ffmpeg succeeded, and every end of a run asks the presenter's list to start the
// next waiting job. It touches no view.
//
// Ownership: the job owns its runner, and the callbacks bound on Fetchora's job hold the runner weakly, so
// dropping the job frees all of them. While ffmpeg runs, the run's own callbacks keep runner and job alive,
// so a job deleted mid-run still ends cleanly.
//
// Threads: starting, cancelling and every presenter call happen on the main thread (a start asked for on
// another thread is moved there). Progress and the end of a run arrive on Fetchora's ffmpeg thread, where
// the status moves; the record is written on a pool thread; the presenter hears of both through the main
// queue, in order. Nothing here waits for the main thread.
//
// Files: a target never replaces anything. When something exists at the job's target as a run starts, the
// job takes the first free "<name>-<n><suffix>"; ffmpeg itself refuses to overwrite, and a failed or
// interrupted run removes only the file it wrote (Fetchora does that as the run ends). A finished output
// ends through TaskEnd, with a task's disk (Fetchora::TaskDisk) made in the target's folder, which notes the
// record first: a kill between the name and the record leaves the next launch what it needs to store the
// very record. The record is written on a worker (RecordWriter), so the next job never waits for it; while
// another program holds the database, the row says the record waits.
class ConverterProcessService : public std::enable_shared_from_this<ConverterProcessService> {
 public:
  // What the usage events carry about the job, filled by getConverterInfo().
  struct TrackingTexts {
    QString inputType;       // "video" or "audio"
    QString outputType;      // "video" or "audio"
    QString outputFormat;    // the target's extension
    QString outputQuality;   // "1280.0x720.0,<video kbit/s>,<audio kbit/s>"
    QString outputCodec;     // "<video codec>,<audio codec>"
    QString outputDuration;  // the target's duration text
    QString outputSize;      // bytes, decimal
    QString outputSubtitle;  // "noSubtitle" or "addSubtitle"
    QString outputPath;      // the target's path
  };

  // presenter is the converting screen's, delegate normally the screen itself; either may be null (nothing is
  // then shown or told). A delegate that is a QObject is told on the main thread, and no longer once it is
  // destroyed; any other delegate is told on the thread that stored the output.
  ConverterProcessService(QString ffmpegPath, const std::shared_ptr<ConverterMetaInfo>& converterMetaInfo,
                          std::weak_ptr<ConverterJobPresenter> presenter, ConverterDoneProtocol* delegate,
                          std::shared_ptr<ConvertedInfoTable> convertedInfoTable);
  virtual ~ConverterProcessService() = default;
  ConverterProcessService(const ConverterProcessService&) = delete;
  ConverterProcessService& operator=(const ConverterProcessService&) = delete;

  QString ffmpegPath() const { return ffmpegPath_; }
  std::shared_ptr<ConverterMetaInfo> converterMetaInfo() const { return converterMetaInfo_.lock(); }
  std::shared_ptr<ConverterJobPresenter> presenter() const { return presenter_.lock(); }
  // Null once a delegate that is a QObject has been destroyed.
  ConverterDoneProtocol* delegate() const;
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable() const { return convertedInfoTable_; }

  TrackingTexts trackingTexts() const;
  // True from the start of ffmpeg until its end has been handled.
  bool isRunning() const { return running_.load(); }

  // Refreshes the tracking texts from Fetchora's job; logs "ConverterInfo is Nil" without one.
  virtual void getConverterInfo();
  // Stops a converting job (main thread); nothing otherwise. The job goes back to prepare.
  virtual void cancelConvert();
  // Starts the job, or makes it wait while another job converts. Nothing for a job already converting.
  virtual void startConvert();
  // Has the presenter show the fraction done (any thread).
  virtual void updateProgress(double fraction);
  // Records (true) or drops (false) the output, then has the presenter show the outcome.
  virtual void finish(bool result);
  // The end of a run, with Fetchora's code: 0 success, ConverterService::kInterruptedCode, anything else a
  // failure.
  void runEnded(int result, const QStringList& arguments);

  // An ffmpeg frame size written with decimals ("1280.0x720.0") back to whole numbers ("1280x720"); other
  // arguments pass unchanged.
  static QStringList rewriteFrameSize(const QStringList& arguments);
  // Whether job converts or still has ffmpeg running: one such job in the list keeps every other waiting.
  static bool isBusy(const ConverterMetaInfo& job);
  // path when nothing exists there, else the first "<folder>/<base>-<n>.<suffix>" (n from 1) that is free.
  static QString freeTargetPath(const QString& path);

 private:
  void startOnMainThread();
  // Runs step with the presenter and the job on the main queue; skipped when either is gone.
  using PresenterStep =
      std::function<void(ConverterJobPresenter&, const std::shared_ptr<ConverterMetaInfo>& job)>;
  void presentLater(PresenterStep step);
  void setButtonBusy(bool busy);
  // True when some job of the list converts or still has ffmpeg running.
  bool anotherJobIsBusy() const;
  void takeFreeTarget(ConverterMetaInfo& job);
  void sendEvent(const QString& name, bool withOutput);
  void askForNextWaiting(const std::shared_ptr<ConverterMetaInfo>& job);
  // Names the finished output through a disk of its own, made in the target's folder (ffmpeg's thread).
  QString nameOutput(const ConverterMetaInfo& job, const QString& output, const QString& target,
                     qint64 taskID);
  // Stores the converted output's record on a worker, then lets its note and disk go.
  void record(const std::shared_ptr<ConverterMetaInfo>& job);

  const QString ffmpegPath_;
  const std::weak_ptr<ConverterMetaInfo> converterMetaInfo_;
  const std::weak_ptr<ConverterJobPresenter> presenter_;
  ConverterDoneProtocol* const delegate_;
  const bool delegateIsObject_;
  const QPointer<QObject> delegateObject_;
  // Stands in for a delegate that is a QObject whenever it is told off the main thread.
  const std::shared_ptr<ConverterDoneProtocol> doneOnMainThread_;
  const std::shared_ptr<ConvertedInfoTable> convertedInfoTable_;

  std::atomic<bool> running_{false};

  std::mutex notedMutex_;                // a leaf
  std::optional<TaskEnd::Noted> noted_;  // the last run's, from its name until its record is written

  mutable std::mutex trackingMutex_;
  TrackingTexts tracking_;
};
