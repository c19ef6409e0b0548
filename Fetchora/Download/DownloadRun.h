#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Fetchora/Download/DescriptionTable.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Process/ChildRun.h"

class QThread;

namespace Fetchora {

// How one downloader process ended; not started also when the task's work folder or its analysis is gone.
using DownloadRunOutcome = ChildRunOutcome;

// One download of a task, on the task's worker thread: its downloader processes, all started at once, each
// fetching its streams one after the other (DownloadPlan), and seen from outside as one: one progress, one
// pause, one stop, one end. It turns the processes' output into the lines the task's output handler gets:
// synthesised progress lines of the whole task from stdout, the first "ERROR:" line of any stderr as
// "###[ERROR]### ERROR: …". A process that ends without success, whatever ended it, stops the others: the
// task cannot succeed any more. One that said nothing of why (killed, or interrupted from outside) gets a
// line that says so (DownloaderService::kCutOffMarker). A superseded or interrupted run hands over no line
// at all; the scheduler decides what its end means.
class DownloadRun : public std::enable_shared_from_this<DownloadRun> {
 public:
  struct Config {
    qint64 taskID = 0;
    QThread* thread = nullptr;
    QString program;                // empty: the tool is missing
    QStringList arguments;          // what every process of the task gets
    QStringList subtitleArguments;  // what makes the first process write the subtitles it is given
    bool streamsRewritten = false;  // the caller rewrites the fetched streams with its own ffmpeg pass
    QString workFolder;
    QStringList requestedIds;
    QString subtitleLanguage;  // empty: none asked for
    QString subtitleFormat;
    QString jsonPath;  // the analysed description, which each process gets cut down to its stream
    std::shared_ptr<const DescriptionTable> description;  // what was kept of it: where its parts lie
    DownloaderInfo::OutputHandler output;
    std::shared_ptr<QSet<QString>> completedIds;  // the task's ids already reported finished
  };
  using Ended =
      std::function<void(const std::shared_ptr<DownloadRun>& run, const DownloadRunOutcome& outcome)>;

  // ahead: downloaders started ahead that this run may take over; it takes those that were started as it
  // would start its own and stops the others.
  explicit DownloadRun(Config config, std::vector<std::shared_ptr<ReadyDownloaders::Taken>> ahead = {});
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  const Config& config() const { return config_; }

  // Queues the start on the run's thread; ended is called there once, after every process exited and all
  // their pipes were read (or at once when it could not start). The outcome is exited well only when every
  // process exited well. When the tool rewrites nothing after it has told a stream finished (its fixups are
  // left to the caller's pass) and it is the release the tests proved (YtDlpTool::provenVersion(), which
  // renames a stream into place before it reports it finished), the run ends as exited well as soon as every
  // requested stream is finished without an error: each file is then in place for good, and what the
  // processes have left is their interpreter's own shutdown, a tenth of a second the user would wait for
  // before the merge. Their exit is then only logged; they stay this run's until they are gone. With any
  // other release, or one whose version is not known, the run waits for the processes' exit.
  void start(Ended ended);

  // Any thread. Both stop the processes by ChildRun's escalation. A superseded run hands over no line from
  // here on; an interrupted one hands over its lines but no error.
  void supersede();
  void interrupt();
  // Any thread. SIGSTOP / SIGCONT to the process group of every process still running. pause() is false
  // when none runs (not started yet, or all gone) or one could not be stopped; resume() is false when one
  // could not be continued or one ended badly (hasFailed()).
  bool pause();
  bool resume();

  // True once one of its processes ended without success on its own: the run is ending, and fails.
  bool hasFailed() const;
  bool isInterrupted() const { return interrupted_.load(); }
  bool hasEnded() const { return ended_.load(); }
  // True while one of its processes runs (stopped or not).
  bool hasProcess() const;

  // Hands a line to the output handler on the run's thread unless the run was superseded; for lines the
  // scheduler makes up.
  void deliver(const QString& line);

  // Removes the partial files downloaders leave in a task's work folder (TaskDisk).
  static void removePartials(const QString& folder);
  // What a run before left in folder: the bytes of each of ids in partial files, and the ids whose file is
  // there whole (the stream at each position of ids, by its file's name: DownloadPlan::streamName()). The
  // streams are shared out by what remains.
  static void fetchedSoFar(const QString& folder, const QStringList& ids, QHash<QString, qint64>* bytes,
                           QSet<QString>* finished);

 private:
  void launch();
  void stopUnusedAhead();
  void handleStdoutLine(const QByteArray& line);
  void handleStderrLine(const QByteArray& line);
  void deliverError(const QString& line);
  void childEnded(const std::shared_ptr<ChildRun>& child, const ChildRunOutcome& outcome);
  void endRun(DownloadRunOutcome outcome);
  void endIfStreamsAreIn();
  void tellProgress(bool running);
  // Every ProgressSynthesizer::kTickMs on the run's thread until the run ends: the bytes on disk and the
  // clock go to the progress, which tells a stall and a fetch its records have not told yet.
  void scheduleTick();
  void tick();
  // The bytes of the partial files on disk go to the progress; the moment they were read.
  qint64 readDisk();
  // Whether the task's work folder is still the one made for it (logged when not). One removed from
  // outside ends the task with workFolderGoneLine().
  bool hasWorkFolder() const;
  QString workFolderGoneLine() const;
  bool quiet() const;
  std::vector<std::shared_ptr<ChildRun>> children() const;

  Config config_;
  Ended ended_handler_;
  std::atomic<bool> superseded_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ended_{false};

  // Set on the worker thread at launch; stop, pause and resume reach the processes through them.
  mutable std::mutex childMutex_;
  std::vector<std::shared_ptr<ChildRun>> children_;
  std::vector<bool> endedBadly_;  // by child: exited otherwise than well without a stop asked for

  // Worker thread only.
  ProgressSynthesizer synthesizer_;
  bool errorSent_ = false;
  // The tool rewrites no stream it has told finished, and is the release proved to rename it into place
  // first.
  bool streamsFinalOnFinish_ = false;
  bool streamsIn_ = false;  // ended on every stream finished, before the processes exited
  std::size_t liveChildren_ = 0;
  std::vector<std::shared_ptr<ReadyDownloaders::Taken>> ahead_;  // offered, not taken (yet)
  std::vector<std::shared_ptr<ReadyDownloaders::Taken>> takenAhead_;
  DownloadRunOutcome outcome_;  // of the processes that ended so far
};

}  // namespace Fetchora
