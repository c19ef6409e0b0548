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

#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Fetchora/MediaProbeResult.h"

class DonwloaderDoneProtocol;
class DownloadedInfoTable;
class DownloaderInfo;
class DownloadingCellView;

// The job of one download: turns the downloader's output lines into the task's row (bar, percent, size,
// speed, time left), restarts a refused connection a bounded number of times, fails or cancels the task on
// error lines, pauses and resumes it through Fetchora; when the streams are in, has ffmpeg merge or convert
// them into one named file beside the task's work folder, records it, tells the delegate and removes the
// work folder.
//
// Threads: Fetchora calls the four bound closures on its own threads. Counters and the task's state change
// on the calling thread; every view step goes to the main queue, in order, and finds the row in the data
// source's rowCell inside that step. The delegate and the data source are kept weakly and checked at use.
// The job is owned by the closures bound on its task (std::shared_ptr).
class DownloadProcessService : public std::enable_shared_from_this<DownloadProcessService> {
 public:
  DownloadProcessService(std::shared_ptr<DownloaderInfo> downInfo, QObject* delegateOwner,
                         DonwloaderDoneProtocol* delegate,
                         std::shared_ptr<DownloadedInfoTable> downloadedInfoTable,
                         DownloadingDetailDD* downloadingDetailDD);
  DownloadProcessService(const DownloadProcessService&) = delete;
  DownloadProcessService& operator=(const DownloadProcessService&) = delete;

  const std::shared_ptr<DownloaderInfo>& downInfo() const { return downInfo_; }
  DonwloaderDoneProtocol* delegate() const;
  const std::shared_ptr<DownloadedInfoTable>& downloadedInfoTable() const { return downloadedInfoTable_; }
  DownloadingDetailDD* downloadingDetailDD() const { return downloadingDetailDD_; }

  QString destinationName() const;
  int retryCount() const { return retryCount_.load(); }
  int retryLimits() const { return retryLimits_; }
  int dotCount() const { return dotCount_.load(); }

  // Binds the task's four closures to job (each holds it), in the order output, resume, pause, finish.
  static void bind(const std::shared_ptr<DownloadProcessService>& job);

  // One output line of the downloader.
  void analysisStringFunction(const QString& outputString);
  // Fails the task, once: the row shows the message in words (description and tooltip, error style), an
  // empty bar, no percent, no pause button; then the task's downloader is stopped, its work folder removed,
  // and only then its state "failed". Every failing path of the job ends here; a deleted task never fails.
  void errorHandler(const QString& msg);
  // Ask Fetchora to pause or resume the task; the answer comes to controlHandler().
  void pauseMethod();
  void resumeMethod();
  void controlHandler(bool result, const QString& msg);

  // The end of the download: pick the stream files, name the target, run ffmpeg.
  void finish(bool result);
  void convertProgressMethod(double progress);
  void convertDoneMethod(bool result, const QString& message);
  // On the main thread once the finished download's record was written (stored) or not.
  void recorded(bool stored, const QString& storeMessage);

  // Helpers with a meaning of their own, shared with the tests.
  // The first line of a message (empty lines skipped); the message whole when it has none.
  static QString firstLine(const QString& message);
  // The first number in an audio quality text, cut toward zero; 0 without one.
  static int bitRate(const QString& audioQualityText);
  // A free name in folder: stem + "." + ext, else stem + "-1." + ext, "-2", … with every "/" and NUL as
  // "-"; the stem is cut at a character boundary so that the name stays within 255 bytes.
  static QString targetPath(const QString& folder, const QString& stem, const QString& extension);

  // Tests replace how the next waiting task is started; an empty function restores Fetchora's.
  static void setAutoStartNextForTesting(std::function<void()> autoStartNext);

 private:
  // Runs step on the main queue with the task's row; skipped when the data source or the row is gone. What
  // the output lines left for the row is shown first, so that the row keeps the order of events.
  void rowStep(std::function<void(DownloadingCellView*)> step);
  // Output lines come far faster than anyone reads a row: each one only updates what the row should show,
  // and the row shows it at most every kRowIntervalMs, on the main queue.
  void showOnRow(bool isProgress, std::optional<double> overall, std::optional<QString> description);
  void showPendingLines();
  void rowStepSync(std::function<void(DownloadingCellView*)> step);
  DownloadingCellView* row() const;
  void parseProgress(const QString& line);
  void startNextWaiting();
  // Removes the task's work folder when it is one; false (logged) otherwise. message gets the reason.
  bool removeWorkFolder(const char* function, QString* message);
  QUrl downloadFolder() const;
  bool isDeleted() const;
  // After ffmpeg: a deleted task leaves nothing (madeTarget: the run wrote its target); a finished one is
  // recorded from what the probe read in its file.
  void discardDeleted(bool madeTarget);
  void record(const MediaProbeResult& probe, const QString& target);

  const std::shared_ptr<DownloaderInfo> downInfo_;
  QPointer<QObject> delegateOwner_;
  DonwloaderDoneProtocol* const delegate_;
  const std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  const QPointer<DownloadingDetailDD> downloadingDetailDD_;

  mutable std::mutex mutex_;  // guards destinationName_, downloadFolder_ and the task's targetFileURL
  QString destinationName_ = QStringLiteral("Destinatin Name");
  std::optional<QUrl> downloadFolder_;

  std::atomic<int> retryCount_{0};
  const int retryLimits_ = 5;
  std::atomic<int> dotCount_{0};

  static constexpr int kRowIntervalMs = 100;
  struct PendingLines {
    bool any = false;
    bool progress = false;
    std::optional<double> overall;
    std::optional<QString> description;
  };
  std::mutex rowMutex_;  // guards pendingLines_ and rowShowQueued_
  PendingLines pendingLines_;
  bool rowShowQueued_ = false;
  qint64 rowShownAtMs_ = 0;  // main thread only
  std::atomic<bool> failing_{false};
};
