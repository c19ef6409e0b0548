#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Fetchora/Download/DownloaderInfo.h"

// The download side of Fetchora: analyses links with the downloader tool, keeps the tasks, and runs,
// pauses, resumes, restarts and stops their downloads, at most maxConcurrentDownloads() at a time.
//
// Every call returns at once (none waits for a process); callbacks come on Fetchora's own threads, never
// with a Fetchora lock held, so any call may be made from inside any callback. The output lines, answers
// and finish of one task come on one thread, in order.
class DownloaderService {
 public:
  using AnalysisFunction = std::function<void(const QString& line)>;
  using AnalysisCompletion = std::function<void(std::optional<qint64> taskID)>;
  using PlaylistFinish = std::function<void(const QList<int>& positions, const QString& playlistTitle)>;
  using ControlCompletion = std::function<void(bool result, const QString& message)>;
  // While an analysis's tool waits for a server's answer: the whole seconds it has waited, about every
  // second from the first on; none once an answer came.
  using ServerWaitFunction = std::function<void(std::optional<qint64> waitedSeconds)>;

  // The downloader program (usually the bundle's "youtube-dl" link); a link is followed to its target.
  // Without it every analysis fails and every download gets "###[ERROR]### ERROR: yt-dlp not found".
  static void initService(const QString& youtubePath);

  // Where the analysed descriptions of the tasks are kept (in a hidden folder inside it). Set before the
  // first analysis; without it the XDG data location's "Fetchora" folder is used.
  static void setDataFolder(const QString& folder);

  // Folder of new downloads: each analysed task gets its work folder here. Always set (the videos folder
  // until the host sets another).
  static QUrl DownloadSavePath();
  static void setDownloadSavePath(const QUrl& folder);

  // The tasks analysed and not removed since (removeTask()), in the order they were made; a snapshot. The
  // positions a playlist's finish gets hold until it has returned.
  static QList<std::shared_ptr<DownloaderInfo>> DownloaderingList();
  // The task leaves DownloaderingList() for good, once the application is done with it (recorded, or its row
  // removed): its download, if any, stops without a line or a finish, and its analysed description goes.
  // What the application bound on it stays bound; its work folder stays where it is.
  static void removeTask(const std::shared_ptr<DownloaderInfo>& info);
  // The tasks whose download is running now (not waiting, not paused); a snapshot.
  static QList<std::shared_ptr<DownloaderInfo>> downloadingList();

  // Analyses one video (a playlist gives its first entry, and the task's pageVideoCount says how many the
  // playlist held) and makes its task. The completion runs once, on a Fetchora thread, with the new task's
  // id, or with none when the link gave nothing. analysisFunction (optional) gets the tool's messages while
  // it works; toolEnded (optional) is told, on a Fetchora thread before the completion, the moment the tool's
  // own process has ended and whether it exited well (the covers and probes come after it); serverWait
  // (optional) how long the tool waits for a server, on that thread.
  static void addToDownloadering(const QString& url, AnalysisFunction analysisFunction,
                                 AnalysisCompletion completion,
                                 std::function<void(bool exitedWell)> toolEnded = nullptr,
                                 ServerWaitFunction serverWait = nullptr);
  // Analyses a playlist (one tool run for all entries) and makes one task per entry. finishFunction gets
  // their positions in DownloaderingList() and the playlist's title; no positions when nothing was found.
  static void playListAddToDownloadering(const QString& url, AnalysisFunction analysisFunction,
                                         PlaylistFinish finishFunction,
                                         ServerWaitFunction serverWait = nullptr);
  // The analyse bar is on screen: a process for the next analysis of one video starts and waits for its
  // link, so that the analysis does not wait for the tool's own start. It stops at discardAnalysisAhead(),
  // after ten minutes unused, and at quit; once one is taken, the next starts when the user waits for nothing
  // (refillAnalysisAhead()). The screen reaches them through Fetchora::SheetWorkAhead.
  static void prepareAnalysisAhead();
  static void discardAnalysisAhead();
  // The next one starts, while one is wanted and none waits: started when a sheet shows, it would take the
  // processor from the download clicked at once.
  static void refillAnalysisAhead();
  // Stops every running analysis; their completions never run. (Downloader processes started ahead for what
  // an analysis would give are their owner's: Fetchora::SheetWorkAhead stops them.)
  static void interruptJson();

  // Starts (or queues) the task's download with the choices written on it. On a task whose download runs
  // it is a restart: the running process reports nothing more from here on, and the new one starts in the
  // same slot once it has exited.
  static void fileFormatDownload(const std::shared_ptr<DownloaderInfo>& downInfo);
  // The messages that answer suspentTask and resumeTask.
  static constexpr QLatin1StringView kSuspendAnswer{"suspend"};
  static constexpr QLatin1StringView kResumeAnswer{"resume"};
  static constexpr QLatin1StringView kResumingAnswer{"resuming"};
  static constexpr QLatin1StringView kNoSuchTaskAnswer{"no such task"};
  // In the error line of a task one of whose downloader processes was ended from outside (killed, or
  // interrupted by another program) before its stream was in: "###[ERROR]### ERROR: <marker> by …". The
  // task then ends without success like any other failed download.
  static constexpr QLatin1StringView kCutOffMarker{"the downloader was cut off"};
  // In the error line of a task whose work folder was removed from outside, before its download started or
  // while it ran: "###[ERROR]### ERROR: <marker>: <the folder>". Nothing is made again in its place.
  static constexpr QLatin1StringView kWorkFolderGoneMarker{"the work folder of the task was removed"};

  // Pauses the process: (true, kSuspendAnswer); (false, kSuspendAnswer) when it could not be stopped;
  // (false, kNoSuchTaskAnswer) for a task that is not downloading.
  static void suspentTask(const std::shared_ptr<DownloaderInfo>& info, ControlCompletion errorHandler);
  // Continues a paused task: (true, kResumeAnswer) when a slot is free; otherwise (true, kResumingAnswer) now
  // and (true, kResumeAnswer) when its turn comes. (false, kNoSuchTaskAnswer) for a task that is not paused
  // or running.
  static void resumeTask(const std::shared_ptr<DownloaderInfo>& info, ControlCompletion errorHandler);
  // Fills free slots with waiting tasks (the queue also does this itself when a download ends).
  static void autoStartNext();
  // Stops the task for good: a waiting task leaves the queue; a running or paused one is interrupted and
  // its output handler gets one "###[ERROR]### ERROR: Interrupted by user" line; no finish follows.
  static void interruptTask(const std::shared_ptr<DownloaderInfo>& info);
  // Stops the task's download for good without a line or a finish (the task failed, or was deleted): a
  // waiting task leaves the queue, a running or paused process is stopped. stopped runs on a Fetchora thread
  // once no downloader process of the task is left, at once when there was none.
  static void abandonTask(const std::shared_ptr<DownloaderInfo>& info, std::function<void()> stopped);
  // A link the downloader is handed at all: http or https with a host, one line, without markup ("<", ">",
  // '"'), not one the tool's link list would read as a comment ("#", ";", "]" first).
  static bool isAcceptedLink(const QString& link);
  // A subtitle file as the downloader writes them (by its extension: vtt, srt, ass, ttml, srv1–3, json3);
  // never a video or audio stream of the task.
  static bool isSubtitleFile(const QString& fileName);

  static int maxConcurrentDownloads();
  static void setMaxConcurrentDownloads(int limit);

  // True only for a real directory (not a link) named like a task's work folder and directly inside
  // downloadFolder. Check before removing a work folder recursively.
  static bool isWorkFolder(const QUrl& folder, const QUrl& downloadFolder);
};
