/*
 * Keeps the list of analysed tasks and forwards the download controls to DownloadScheduler and the
 * analyses to LinkAnalysis. An analysis's completion runs makeTasks(), which gives each analysed
 * video a work folder and its own description on disk, then appends the tasks to gTasks and
 * returns their positions. A HeldPositions lives across that completion, so removeTask() calls
 * made meanwhile are parked in gRemovalsHeld and applied when the last holder ends, keeping the
 * handed-out positions valid.
 */
#include "DownloaderService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <mutex>

#include "Fetchora/Download/DownloadScheduler.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/LinkAnalysis.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/LocalPath.h"
#include "Fetchora/Process/TaskDisk.h"

namespace {

// Guards gTasks, gPositionsHeld and gRemovalsHeld; no callback or scheduler call is made while it
// is held.
std::mutex gListMutex;
QList<std::shared_ptr<DownloaderInfo>> gTasks;  // guarded by gListMutex
// While an analysis hands over positions in gTasks (makeTasks() until its completion has returned), removals
// wait, so that no position shifts under it. Both guarded by gListMutex.
int gPositionsHeld = 0;
QList<std::shared_ptr<DownloaderInfo>> gRemovalsHeld;

// Drops every entry pointing to this same task object; the caller holds gListMutex. A task not
// listed, or removed twice, changes nothing.
void removeListedLocked(const std::shared_ptr<DownloaderInfo>& info) {
  gTasks.removeIf([&info](const std::shared_ptr<DownloaderInfo>& listed) { return listed == info; });
}

// Holds the positions of gTasks for as long as it lives; the removals asked for meanwhile are made at its
// end.
class HeldPositions {
 public:
  // Counts holders, so completions of analyses that overlap keep positions held until the last one
  // ends.
  HeldPositions() {
    std::lock_guard lock(gListMutex);
    ++gPositionsHeld;
  }
  ~HeldPositions() {
    QList<std::shared_ptr<DownloaderInfo>> removed;
    std::lock_guard lock(gListMutex);
    // Only the last holder applies the parked removals; an earlier one leaves them parked.
    if (--gPositionsHeld > 0) return;
    removed.swap(gRemovalsHeld);
    for (const auto& info : std::as_const(removed)) removeListedLocked(info);
  }
  HeldPositions(const HeldPositions&) = delete;
  HeldPositions& operator=(const HeldPositions&) = delete;
};

std::mutex gPathMutex;
QUrl gSavePath;

std::atomic<qint64> gNextTaskID{1};

// The description of one analysed video kept for a task: the analysis's whole text moved into place, or
// the video's part of it copied out; what the task keeps of it, its spans in the task's own file. Null when
// it cannot be kept.
std::shared_ptr<const Fetchora::DescriptionTable> keepDescription(
    qint64 id, const Fetchora::AnalysisMapping::Result& result,
    const Fetchora::AnalysisMapping::Entry& entry) {
  // A video with no kept description makes no task.
  if (!entry.description) return nullptr;
  // One video with the whole text: the analysis's file is adopted as the task's own, and the
  // table's spans stay valid since nothing is cut. An empty path back means it was not kept.
  if (result.whole && result.entries.size() == 1) {
    if (Fetchora::InfoJsonStore::adopt(id, result.text).isEmpty()) return nullptr;
    return entry.description;
  }
  // Otherwise only the video's span of the text is written to the task's file; a file that cannot
  // be opened or written gives null.
  QFile text(result.text);
  const Fetchora::DescriptionTable::Span span = entry.description->video.text;
  if (!text.open(QIODevice::ReadOnly) ||
      Fetchora::InfoJsonStore::write(id, text, span.begin, span.end).isEmpty()) {
    return nullptr;
  }
  // The copied part starts the task's file, so a copy of the table is shifted back by span.begin:
  // for a span from 1200 to 3400, what lay at 1200 lies at 0. The entry's shared table is left as
  // it was.
  auto own = std::make_shared<Fetchora::DescriptionTable>(*entry.description);
  own->moveBy(-span.begin);
  return own;
}

// Turns analysed videos into listed tasks, each with its work folder and its description on disk; gives
// the position of the first. Videos whose folder or description cannot be written are left out.
QList<int> makeTasks(const Fetchora::AnalysisMapping::Result& result) {
  const QUrl saveURL = DownloaderService::DownloadSavePath();
  const QString saveFolder = Fetchora::localPath(saveURL);
  QList<std::shared_ptr<DownloaderInfo>> made;
  for (const Fetchora::AnalysisMapping::Entry& entry : result.entries) {
    // Ids start at 1 and are never handed out twice; one taken by a video left out is not reused,
    // so listed ids can have gaps.
    const qint64 id = gNextTaskID.fetch_add(1);
    QString why;
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(saveFolder, id, &why);
    if (!disk) {
      Fetchora::log(Fetchora::LogLevel::Error, QStringLiteral("Cannot create a work folder in ") +
                                                   saveFolder + QStringLiteral(": ") + why);
      continue;
    }
    const QString folder = disk->workFolder();
    std::shared_ptr<const Fetchora::DescriptionTable> description = keepDescription(id, result, entry);
    if (!description) {
      Fetchora::log(Fetchora::LogLevel::Error, QStringLiteral("Cannot keep the analysis of task %1").arg(id));
      // It holds its owner mark already: a plain rmdir would leave it for a later launch.
      disk->remove();
      continue;
    }
    // The entry's own DownloaderInfo becomes the task; it starts unchecked, with no known size,
    // created, and targeting the save folder.
    const std::shared_ptr<DownloaderInfo>& info = entry.info;
    info->taskID = id;
    info->description = std::move(description);
    info->isSelected = 0;
    info->expectedSize = -1;
    info->workFolderURL = QUrl::fromLocalFile(folder);
    info->targetFileURL = saveURL;
    info->state = DownloaderTaskState::created;
    made << info;
  }
  QList<int> positions;
  // All made tasks are appended under one hold of the lock, so they take consecutive positions,
  // each the list's size just before its append.
  std::lock_guard lock(gListMutex);
  for (const auto& info : made) {
    positions << static_cast<int>(gTasks.size());
    gTasks << info;
  }
  return positions;
}

}  // namespace

void DownloaderService::initService(const QString& youtubePath) {
  Fetchora::YtDlpTool::setPath(youtubePath);
}

void DownloaderService::setDataFolder(const QString& folder) {
  Fetchora::InfoJsonStore::setDataFolder(folder);
}

// The folder set by setDownloadSavePath() when not empty; otherwise the Movies location, or home
// when that is empty, worked out on each call and not stored.
QUrl DownloaderService::DownloadSavePath() {
  {
    std::lock_guard lock(gPathMutex);
    if (!gSavePath.isEmpty()) {
      return gSavePath;
    }
  }
  QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (movies.isEmpty()) {
    movies = QDir::homePath();
  }
  return QUrl::fromLocalFile(movies);
}

void DownloaderService::setDownloadSavePath(const QUrl& folder) {
  std::lock_guard lock(gPathMutex);
  gSavePath = folder;
}

QList<std::shared_ptr<DownloaderInfo>> DownloaderService::DownloaderingList() {
  std::lock_guard lock(gListMutex);
  return gTasks;
}

QList<std::shared_ptr<DownloaderInfo>> DownloaderService::downloadingList() {
  return Fetchora::DownloadScheduler::instance().liveTasks();
}

void DownloaderService::addToDownloadering(const QString& url, AnalysisFunction analysisFunction,
                                           AnalysisCompletion completion,
                                           std::function<void(bool exitedWell)> toolEnded,
                                           ServerWaitFunction serverWait) {
  // False marks a single-video analysis, which passes toolEnded on; the playlist form passes true
  // and no toolEnded.
  Fetchora::LinkAnalysis::start(
      {url, false, std::move(analysisFunction), std::move(toolEnded), std::move(serverWait)},
      [completion = std::move(completion)](bool ok, const Fetchora::AnalysisMapping::Result& result) {
        // Held from before makeTasks() until the completion returns, so the first position read
        // below still names its task.
        const HeldPositions held;
        std::optional<qint64> id;
        if (ok) {
          const QList<int> positions = makeTasks(result);
          if (!positions.isEmpty()) {
            // Only the first made task's id is reported; with none made, or a failed analysis, the
            // completion gets no id.
            id = DownloaderingList().value(positions.first())->taskID;
          }
        }
        if (completion) {
          completion(id);
        }
      });
}

void DownloaderService::playListAddToDownloadering(const QString& url, AnalysisFunction analysisFunction,
                                                   PlaylistFinish finishFunction,
                                                   ServerWaitFunction serverWait) {
  Fetchora::LinkAnalysis::start(
      {url, true, std::move(analysisFunction), nullptr, std::move(serverWait)},
      [finish = std::move(finishFunction)](bool ok, const Fetchora::AnalysisMapping::Result& result) {
        // The finish reads the tasks at these positions.
        const HeldPositions held;
        QList<int> positions;
        QString title;
        if (ok) {
          positions = makeTasks(result);
          title = result.playlistTitle;
        }
        if (finish) {
          finish(positions, title);
        }
      });
}

// The download stops first, with no stopped callback; the list entry then goes at once, or is
// parked while an analysis's completion holds positions.
void DownloaderService::removeTask(const std::shared_ptr<DownloaderInfo>& info) {
  if (!info) {
    return;
  }
  abandonTask(info, {});
  std::lock_guard lock(gListMutex);
  if (gPositionsHeld > 0) {
    gRemovalsHeld << info;
  } else {
    removeListedLocked(info);
  }
}

void DownloaderService::abandonTask(const std::shared_ptr<DownloaderInfo>& info,
                                    std::function<void()> stopped) {
  Fetchora::DownloadScheduler::instance().abandon(info, std::move(stopped));
}

bool DownloaderService::isAcceptedLink(const QString& link) {
  return Fetchora::LinkAnalysis::isAcceptedLink(link);
}

bool DownloaderService::isSubtitleFile(const QString& fileName) {
  // Matched on the text after the last dot, lower-cased: "clip.en.VTT" gives "vtt", a subtitle; a
  // name without a dot, or ending in one, is not.
  static const QStringList kinds{QStringLiteral("vtt"),  QStringLiteral("srt"),  QStringLiteral("ass"),
                                 QStringLiteral("ssa"),  QStringLiteral("ttml"), QStringLiteral("srv1"),
                                 QStringLiteral("srv2"), QStringLiteral("srv3"), QStringLiteral("json3")};
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && kinds.contains(fileName.mid(dot + 1).toLower());
}

void DownloaderService::prepareAnalysisAhead() {
  Fetchora::LinkAnalysis::prepareAhead(false);
}

void DownloaderService::discardAnalysisAhead() {
  Fetchora::LinkAnalysis::discardAhead();
}

void DownloaderService::refillAnalysisAhead() {
  Fetchora::LinkAnalysis::refillAhead();
}

void DownloaderService::interruptJson() {
  Fetchora::LinkAnalysis::interruptAll();
}

// These controls all go to the single scheduler instance, which holds the queue and the slots.
void DownloaderService::fileFormatDownload(const std::shared_ptr<DownloaderInfo>& downInfo) {
  Fetchora::DownloadScheduler::instance().start(downInfo);
}

void DownloaderService::suspentTask(const std::shared_ptr<DownloaderInfo>& info,
                                    ControlCompletion errorHandler) {
  Fetchora::DownloadScheduler::instance().suspend(info, std::move(errorHandler));
}

void DownloaderService::resumeTask(const std::shared_ptr<DownloaderInfo>& info,
                                   ControlCompletion errorHandler) {
  Fetchora::DownloadScheduler::instance().resume(info, std::move(errorHandler));
}

void DownloaderService::autoStartNext() {
  Fetchora::DownloadScheduler::instance().fill();
}

void DownloaderService::interruptTask(const std::shared_ptr<DownloaderInfo>& info) {
  Fetchora::DownloadScheduler::instance().interrupt(info);
}

int DownloaderService::maxConcurrentDownloads() {
  return Fetchora::DownloadScheduler::instance().limit();
}

void DownloaderService::setMaxConcurrentDownloads(int limit) {
  Fetchora::DownloadScheduler::instance().setLimit(limit);
}

bool DownloaderService::isWorkFolder(const QUrl& folder, const QUrl& downloadFolder) {
  return Fetchora::TaskDisk::isWorkFolder(Fetchora::localPath(folder), Fetchora::localPath(downloadFolder));
}
