#include "SheetWorkAhead.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloadScheduler.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/LocalPath.h"

namespace Fetchora {

// One link given, and what was prepared for it.
struct SheetWorkAhead::Link {
  const quint64 owner = ReadyDownloaders::open();
  QString downloadFolder;  // where its first downloader waits: the download folder when the analysis starts
  // The main thread's: the task its sheet shows, once it does.
  std::shared_ptr<DownloaderInfo> task;
};

// Shared with the analyses' callbacks, which may outlive the object.
struct SheetWorkAhead::State {
  mutable std::mutex mutex;  // guards current and barShown; nothing is called under it
  std::shared_ptr<Link> current;
  bool barShown = false;

  bool isCurrent(const std::shared_ptr<Link>& link) const {
    std::lock_guard lock(mutex);
    return current == link;
  }
  // The link in place of the current one, which is returned.
  std::shared_ptr<Link> replace(std::shared_ptr<Link> link) {
    std::lock_guard lock(mutex);
    current.swap(link);
    return link;
  }
  std::shared_ptr<Link> link() const {
    std::lock_guard lock(mutex);
    return current;
  }
  // link is no longer the current one, if it still was; true when it was.
  bool forget(const std::shared_ptr<Link>& link) {
    std::lock_guard lock(mutex);
    if (current != link) return false;
    current.reset();
    return true;
  }
  // The analyse bar is shown, and no link given there is analysed or shows its sheet.
  bool barIdle() const {
    std::lock_guard lock(mutex);
    return barShown && !current;
  }
};

namespace {

void discard(const std::shared_ptr<SheetWorkAhead::Link>& link) {
  if (link) ReadyDownloaders::discard(link->owner);
}

// While the analyse bar is shown, a downloader waits for the next link's sheet: it is wanted once the bar
// shows, and started again whenever the user waits for nothing (the program and arguments, and the download
// folder from the user's settings, are looked up on the thread that starts it, in the order asked).
void spareAgain(bool wanted) {
  runOn(ReadyDownloaders::thread(), [wanted] {
    const ReadyDownloaders::Setup setup =
        DownloadScheduler::readySetup(Fetchora::localPath(DownloaderService::DownloadSavePath()));
    if (wanted) {
      ReadyDownloaders::wantSpare(setup);
    } else {
      ReadyDownloaders::refillSpare(setup);
    }
  });
}

// When the user waits for nothing, the next link's analysis process and its spare downloader start (each
// only while wanted and missing): the analyse bar is shown, no link given there is analysed or shows its
// sheet, and nothing downloads (the scheduler's own record of what downloads, not the tasks' states, which
// the application also writes). Never as a sheet shows: two interpreters loading then would take both cores
// from the download the user clicks at once; nor beside a download, which the user waits for.
void aheadIfIdle(const SheetWorkAhead::State& state) {
  if (!state.barIdle() || !DownloadScheduler::instance().liveTasks().isEmpty()) return;
  DownloaderService::refillAnalysisAhead();
  spareAgain(false);
}

}  // namespace

SheetWorkAhead::SheetWorkAhead() : state_(std::make_shared<State>()) {
  // However a download ends but well (a row removed, a download failed, the merge after it failed), the
  // scheduler tells once nothing of it runs; a download that ended well is over once the screen says so
  // (downloadEnded()).
  stopListener_ = DownloadScheduler::instance().addStopListener([weak = std::weak_ptr<State>(state_)] {
    if (const std::shared_ptr<State> state = weak.lock()) aheadIfIdle(*state);
  });
}

SheetWorkAhead::~SheetWorkAhead() {
  DownloadScheduler::instance().removeStopListener(stopListener_);
  bool shown = false;
  {
    std::lock_guard lock(state_->mutex);
    shown = state_->barShown;
    // A listener called already starts nothing from now on.
    state_->barShown = false;
  }
  if (shown) DownloaderService::discardAnalysisAhead();
  // Now, and after a spare asked for before, which starts on its own thread.
  ReadyDownloaders::discardSpare();
  runOn(ReadyDownloaders::thread(), [] { ReadyDownloaders::discardSpare(); });
  discard(state_->replace(nullptr));
}

void SheetWorkAhead::barShown() {
  {
    std::lock_guard lock(state_->mutex);
    state_->barShown = true;
  }
  DownloaderService::prepareAnalysisAhead();
  spareAgain(true);
}

void SheetWorkAhead::windowHidden() {
  {
    std::lock_guard lock(state_->mutex);
    state_->barShown = false;
  }
  DownloaderService::discardAnalysisAhead();
  runOn(ReadyDownloaders::thread(), [] { ReadyDownloaders::discardSpare(); });
}

void SheetWorkAhead::clipLinkGiven(const QString& link, DownloaderService::AnalysisCompletion completion,
                                   DownloaderService::AnalysisFunction analysisFunction,
                                   DownloaderService::ServerWaitFunction serverWait) {
  auto given = std::make_shared<Link>();
  discard(state_->replace(given));
  // The downloader that waited for a link is this one's: loaded before the link came, it is ready when the
  // sheet shows. Taken on the thread that starts the spare, after any start asked for before: a link pasted
  // as the bar shows takes the one that is starting rather than load a second.
  runOn(ReadyDownloaders::thread(), [owner = given->owner] { ReadyDownloaders::adoptSpare(owner); });
  QThreadPool::globalInstance()->start([state = state_, given, link, completion = std::move(completion),
                                        analysisFunction = std::move(analysisFunction),
                                        serverWait = std::move(serverWait)] {
    // Cancelled, or another link given, before it could start.
    if (!state->isCurrent(given)) return;
    // Read here, not on the caller's thread: the default folder is looked up in the user's settings. The
    // analysis's threads read it only after its start below.
    given->downloadFolder = Fetchora::localPath(DownloaderService::DownloadSavePath());
    const auto toolEnded = [given](bool exitedWell) {
      // The analysis no longer needs the processor: the first stream's downloader may load now, unless the
      // spare already has (its program and arguments are looked up there, off the caller's thread; an owner
      // closed meanwhile starts nothing). What the next link may use waits until this one's download is over.
      runOn(ReadyDownloaders::thread(), [given, exitedWell] {
        if (exitedWell) {
          ReadyDownloaders::prepare(given->owner, DownloadScheduler::readySetup(given->downloadFolder), 1);
        }
      });
    };
    const auto ended = [state, given, completion](std::optional<qint64> taskID) {
      const auto listed = DownloaderService::DownloaderingList();
      const bool shown = taskID && std::any_of(listed.begin(), listed.end(), [&](const auto& task) {
                           return task && task->taskID == *taskID;
                         });
      // No sheet will use what was started for one; and when it is the link the user waits for, nothing
      // else is waited for.
      if (!shown) {
        discard(given);
        if (state->forget(given)) aheadIfIdle(*state);
      }
      if (completion) completion(taskID);
    };
    DownloaderService::addToDownloadering(link, analysisFunction, ended, toolEnded, serverWait);
  });
}

void SheetWorkAhead::playlistLinkGiven(const QString& link, DownloaderService::PlaylistFinish finish,
                                       DownloaderService::AnalysisFunction analysisFunction,
                                       DownloaderService::ServerWaitFunction serverWait) {
  // It prepares nothing, but is the current link until the next one: a cancel before its start is heard.
  auto given = std::make_shared<Link>();
  discard(state_->replace(given));
  QThreadPool::globalInstance()->start([state = state_, given, link, finish = std::move(finish),
                                        analysisFunction = std::move(analysisFunction),
                                        serverWait = std::move(serverWait)] {
    if (!state->isCurrent(given)) return;
    const auto found = [state, given, finish](const QList<int>& positions, const QString& title) {
      // No position names a task: no sheet shows, and the user waits for nothing. (The positions hold until
      // this returns.)
      const qsizetype listed = DownloaderService::DownloaderingList().size();
      if (std::none_of(positions.begin(), positions.end(), [&](int p) { return p >= 0 && p < listed; }) &&
          state->forget(given)) {
        aheadIfIdle(*state);
      }
      if (finish) finish(positions, title);
    };
    DownloaderService::playListAddToDownloadering(link, analysisFunction, found, serverWait);
  });
}

void SheetWorkAhead::analysisCancelled() {
  DownloaderService::interruptJson();
  discard(state_->replace(nullptr));
  aheadIfIdle(*state_);
}

void SheetWorkAhead::sheetShown(const std::shared_ptr<DownloaderInfo>& task, const QStringList& offered) {
  if (const std::shared_ptr<Link> link = state_->link(); link && task) {
    link->task = task;
    keepFor(offered);
  }
}

void SheetWorkAhead::choiceMade(const QString& formatCodes) {
  keepFor({formatCodes});
}

void SheetWorkAhead::keepFor(const QStringList& choices) {
  const std::shared_ptr<Link> link = state_->link();
  if (!link || !link->task) return;
  const DownloaderInfo& task = *link->task;
  // The processes run beside the task's work folder, which the sheet may have moved to another folder.
  const QString folder = QFileInfo(QDir::cleanPath(Fetchora::localPath(task.workFolderURL))).absolutePath();
  std::vector<DownloadPlan::Choice> planned;
  for (const QString& codes : choices) {
    DownloadPlan::Choice choice;
    for (const QString& id : codes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      choice.requestedIds << id.trimmed();
    }
    choice.streamsRewritten = task.streamsRewritten;
    planned.push_back(choice);
  }
  // What the analysis kept of the description: a few formats, whatever the size of its text.
  const QHash<QString, DownloadPlan::Format> formats =
      task.description ? DownloadPlan::formatsIn(*task.description) : QHash<QString, DownloadPlan::Format>();
  runOn(ReadyDownloaders::thread(), [link, formats, folder, planned] {
    const ReadyDownloaders::Setup setup = DownloadScheduler::readySetup(folder);
    int processes = 0;
    for (const DownloadPlan::Choice& choice : planned) {
      processes = std::max(processes, DownloadPlan::startedAhead(formats, choice, setup.subtitleArguments));
    }
    ReadyDownloaders::prepare(link->owner, setup, processes);
  });
}

void SheetWorkAhead::download(const std::shared_ptr<DownloaderInfo>& task) {
  if (!task) return;
  const std::shared_ptr<Link> link = state_->link();
  if (link && link->task == task) ReadyDownloaders::handOver(link->owner, task->taskID);
  DownloaderService::fileFormatDownload(task);
  // Only once the task downloads is its link let go: a download that stops elsewhere meanwhile finds the
  // user waiting for one, and loads nothing for the next link beside it.
  state_->forget(link);
  // What the task's start did not take (all of it when it waits for a slot) has no use left.
  discard(link);
}

void SheetWorkAhead::sheetClosed() {
  discard(state_->replace(nullptr));
  aheadIfIdle(*state_);
}

void SheetWorkAhead::downloadEnded() {
  // Asked here, on the caller's thread, so that nothing outlives the screen to ask it.
  aheadIfIdle(*state_);
}

std::vector<qint64> SheetWorkAhead::waitingDownloaders() const {
  const std::shared_ptr<Link> link = state_->link();
  return link ? ReadyDownloaders::waitingProcessIds(link->owner) : std::vector<qint64>();
}

}  // namespace Fetchora
