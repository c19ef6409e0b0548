#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Fetchora/Media/MediaProbeResult.h"
#include "Services/DownloadJobPresenter.h"
#include "Services/TaskEnd.h"

class DonwloaderDoneProtocol;
class DownloadedInfoTable;
class DownloaderInfo;

// The job of one download: turns the downloader's output lines into what the task's row shows (bar, percent,
// size, speed, time left), restarts a refused connection a bounded number of times, fails or cancels the
// task on error lines, pauses and resumes it through Fetchora; when the streams are in, has ffmpeg merge or
// convert them into one named file beside the task's work folder, records it, tells the delegate and removes
// the work folder. It touches no view: the screen's presenter shows what it reports.
//
// Threads: Fetchora calls the four bound closures on its own threads, where the lines are parsed and the
// counters change. The task's state moves on the main thread where the screen acts on it too (an answer to
// a pause or a resume, the end of the download, the record), but for a failure and a cancel, which move it
// on the thread that learnt of them. No thread here ever waits for the main thread: each hand-off is queued
// there, and the main queue keeps their order, so a task's state moves before it is recorded and is recorded
// before the delegate hears of it. Every presenter call goes to the main queue, in order. The delegate and
// the presenter are kept weakly and checked at use. The job is owned by the closures bound on its task, which
// are taken off again once the task has failed or is released, so that neither keeps the other.
class DownloadProcessService : public std::enable_shared_from_this<DownloadProcessService> {
 public:
  DownloadProcessService(std::shared_ptr<DownloaderInfo> downInfo, QObject* delegateOwner,
                         DonwloaderDoneProtocol* delegate,
                         std::shared_ptr<DownloadedInfoTable> downloadedInfoTable,
                         std::weak_ptr<DownloadJobPresenter> presenter);
  DownloadProcessService(const DownloadProcessService&) = delete;
  DownloadProcessService& operator=(const DownloadProcessService&) = delete;

  const std::shared_ptr<DownloaderInfo>& downInfo() const { return downInfo_; }
  DonwloaderDoneProtocol* delegate() const;
  const std::shared_ptr<DownloadedInfoTable>& downloadedInfoTable() const { return downloadedInfoTable_; }
  std::shared_ptr<DownloadJobPresenter> presenter() const { return presenter_.lock(); }

  QString destinationName() const;
  int retryCount() const { return retryCount_.load(); }
  int retryLimits() const { return retryLimits_; }
  int dotCount() const { return dotCount_.load(); }

  // Binds the task's four closures to job (each holds it), in the order output, resume, pause, finish, and
  // tells Fetchora that the job rewrites the fetched streams itself.
  static void bind(const std::shared_ptr<DownloadProcessService>& job);
  // Takes the four closures off the task again, so that the task and its job no longer hold each other. Main
  // thread, once no download of the task runs (it was recorded, given up or stopped).
  static void unbind(DownloaderInfo& task);
  // The task is over and its work folder gone: it leaves Fetchora's task list and lets go of its job, and the
  // memory it freed goes back to the system (FreedMemory::giveBackSoon). Main thread.
  static void release(const std::shared_ptr<DownloaderInfo>& task);

  // One output line of the downloader.
  void analysisStringFunction(const QString& outputString);
  // Fails the task, once: the row shows the message in words (description and tooltip, error style; detail,
  // when given, is the tooltip), an empty bar, no percent, no pause button; then the task's downloader is
  // stopped, its work folder removed, and only then its state "failed". Every failing path of the job ends
  // here; a deleted task never fails.
  void errorHandler(const LocalizedText& msg, const QString& detail = {});
  // Ask Fetchora to pause or resume the task; the answer comes to controlHandler().
  void pauseMethod();
  void resumeMethod();
  void controlHandler(bool result, const QString& msg);

  // The end of the download (Fetchora's thread): picks the stream files there, then on the main thread moves
  // the task to "succeeded"; a pool thread then chooses the target and starts the merge or the conversion.
  void finish(bool result);
  void convertProgressMethod(double progress);
  void convertDoneMethod(bool result, const QString& message);
  // On the main thread once the finished download's record was written (stored) or not, and a worker beside
  // it tried to remove the work folder (removed; why not, when it stays). Touches no disk.
  void recorded(bool stored, const QString& storeMessage, bool removed, const QString& why);
  // On the main thread while the record waits for a database that another program holds: the row says so.
  void recordWaiting();

  // Helpers with a meaning of their own, shared with the tests.
  // The first line of a message (empty lines skipped); the message whole when it has none.
  static QString firstLine(const QString& message);
  // The first number in an audio quality text, cut toward zero; 0 without one.
  static int bitRate(const QString& audioQualityText);
  // A free name in folder: title + qualities + "." + ext, else with "-1", "-2", … before the "."; every "/"
  // and NUL as "-", no control or format character (FileNames::cleaned), and the title cut between two
  // graphemes so that the name stays within 255 bytes.
  static QString targetPath(const QString& folder, const QString& title, const QString& qualities,
                            const QString& extension);

  // What the probe read in a finished file, into the task's fields that its record takes: the length, the
  // height or audio bit rate where the page named none, and a subtitle format only when a subtitle stream is
  // really in it.
  static void describeFile(DownloaderInfo& task, const Fetchora::MediaProbeResult& probe);

  // Tests replace how the next waiting task is started; an empty function restores Fetchora's.
  static void setAutoStartNextForTesting(std::function<void()> autoStartNext);
  // The first steps of a download's end, at which a test may stop the process as a kill would: the streams
  // are picked, ffmpeg runs. The later ones, which a conversion's end shares, are Fetchora::TaskDisk's and
  // TaskEnd's.
  enum class EndStep { streamsIn, mergeRunning };
  static void setEndStepForTesting(std::function<void(EndStep)> reached);

 private:
  // Runs step on the main queue with the presenter; skipped when it is gone. What the output lines left for
  // the row is shown first, so that the row keeps the order of events.
  void rowStep(std::function<void(DownloadJobPresenter&, qint64 taskID)> step);
  // The same at once, on the main thread: for a row that must hear of the task's state as it moves, before
  // anything else that is queued reads the task list.
  void rowNow(const std::function<void(DownloadJobPresenter&, qint64 taskID)>& step);
  // Output lines come far faster than anyone reads a row: each one only updates what the row should show,
  // and the row shows it at most every kRowIntervalMs, on the main queue.
  void showOnRow(bool isProgress, std::optional<double> overall, bool unknownShare,
                 std::optional<LocalizedText> description);
  void showPendingLines();
  void startNextWaiting();
  static void reached(EndStep step);
  // Removes the task's work folder when it is one of this run's; false (logged) otherwise. message gets the
  // reason.
  bool removeWorkFolder(const char* function, QString* message);
  bool isDeleted() const;
  // What naming the file left for the task's end; for a file named otherwise, the task's work folder as it
  // is now, when it is one of this run's (a worker: it may open the folder).
  TaskEnd::Noted noted() const;
  // After ffmpeg: a deleted task leaves nothing (madeTarget: the run wrote its target); a finished one is
  // recorded from what the probe read in its file.
  void discardDeleted(bool madeTarget);

  // The phases of the end of a download.
  struct StreamFiles {
    std::optional<QString> video;
    std::optional<QString> audio;
    std::optional<QString> subtitle;
  };
  enum class Processing { merge, audio, video };
  class TargetClaim;
  void trackResult(bool result) const;
  // The work folder's files of the chosen formats, by their places among the ids (Fetchora's thread).
  StreamFiles pickStreamFiles() const;
  // On the main thread: the task's state, the next waiting task, the row.
  void downloadEnded(const StreamFiles& files);
  // A free name beside the work folder, held until the run that writes it ends; becomes the task's target.
  std::shared_ptr<TargetClaim> chooseTarget(Processing processing);
  // Has ffmpeg merge or convert the streams into the claimed target (a pool thread: the builders probe).
  void startProcessing(const StreamFiles& files, Processing processing);
  void record(const Fetchora::MediaProbeResult& probe, const QString& target);

  const std::shared_ptr<DownloaderInfo> downInfo_;
  QPointer<QObject> delegateOwner_;
  DonwloaderDoneProtocol* const delegate_;
  const std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  const std::weak_ptr<DownloadJobPresenter> presenter_;

  mutable std::mutex mutex_;  // guards destinationName_ and the task's targetFileURL
  QString destinationName_ = QStringLiteral("Destinatin Name");
  mutable std::mutex notedMutex_;        // a leaf; guards noted_
  std::optional<TaskEnd::Noted> noted_;  // from the file's name on ffmpeg's thread

  // The file holds a video but not the subtitle asked for with it: the tool could not fetch it, and only
  // warned. Main thread only.
  bool subtitleMissed_ = false;

  std::atomic<int> retryCount_{0};
  const int retryLimits_ = 5;
  std::atomic<int> dotCount_{0};

  static constexpr int kRowIntervalMs = 100;
  struct PendingLines {
    bool any = false;
    bool progress = false;
    std::optional<double> overall;
    bool unknownShare = false;
    std::optional<LocalizedText> description;
  };
  std::mutex rowMutex_;  // guards pendingLines_ and rowShowQueued_
  PendingLines pendingLines_;
  bool rowShowQueued_ = false;
  qint64 rowShownAtMs_ = 0;  // main thread only
  std::atomic<bool> failing_{false};
  // A progress line told of bytes: what goes missing on the server from then on is a part of the task.
  std::atomic<bool> bytesCame_{false};
  // The streams are merged (rather than one converted): what the row says while ffmpeg works.
  std::atomic<bool> merging_{false};
  QString processingKey() const;
};
