/*
 * Holds downloader processes started ahead in gReady, each tagged with an owner, a position, the
 * prepare() call that started it and, once handed over, a task id. prepare() reconciles one
 * owner's entries with a Setup: fitting live ones stay, the rest stop, missing positions start,
 * and each call that starts something arms one idle timer for its batch. handOver() tags an
 * owner's entries with a task and closes the owner; takeFor() then removes them for the run. The
 * spare is the owner kSpare, whose entries adoptSpare() gives to a link. The lock covers only list
 * edits, and every start and stop happens after it is released.
 */
#include "ReadyDownloaders.h"

#include <QTimer>
#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/WaitingChild.h"

namespace Fetchora::ReadyDownloaders {

namespace {

// Implements Taken by forwarding to its WaitingChild; fits() additionally requires the same
// position.
class Ready final : public Taken {
 public:
  quint64 owner = 0;
  qint64 task = 0;  // handed over to this task; 0: not yet
  int position = 0;
  quint64 started = 0;  // the start it came with, for its idle limit
  std::shared_ptr<WaitingChild> waiting;

  std::shared_ptr<ChildRun> run() const override { return waiting->run(); }

  bool fits(int atPosition, const QString& withProgram, const QStringList& withArguments,
            const QString& inFolder) const override {
    const WaitingChild::Config& c = waiting->config();
    return position == atPosition && c.program == withProgram && c.arguments == withArguments &&
           c.workingDirectory == inFolder;
  }

  void attach(QThread* thread, ChildRun::LineHandler out, ChildRun::LineHandler err, ChildRun::Ended end,
              const QByteArray& input) override {
    waiting->attach(thread, std::move(out), std::move(err), std::move(end), input);
  }
};

using ReadyList = std::vector<std::shared_ptr<Ready>>;

std::mutex gMutex;
ReadyList gReady;
std::set<quint64> gOpen;       // owners that may still start processes
constexpr quint64 kSpare = 0;  // the owner of the spare; links are numbered from 1
// Owners start at 1, so no link ever collides with kSpare.
quint64 gNextOwner = 1;
// Each prepare() that passes the open check takes a new number. For example, call 3 starts
// position 1 and call 4 keeps it; the entry still carries 3, so call 3's timer is the one that
// removes it.
quint64 gNextStart = 1;

void stopAll(const ReadyList& list) {
  for (const auto& r : list) {
    r->waiting->stop();
  }
}

// Under gMutex: the processes that match, out of gReady.
template <typename Match>
ReadyList extractLocked(Match match) {
  ReadyList out;
  // Non-matching entries move to the front in their original order, so [kept, end) holds exactly
  // the matches.
  const auto kept =
      std::stable_partition(gReady.begin(), gReady.end(), [&](const auto& r) { return !match(*r); });
  out.assign(kept, gReady.end());
  gReady.erase(kept, gReady.end());
  return out;
}

// The arguments depend on position, so a process fits only the position it was started for.
QStringList argumentsFor(const Setup& setup, int position) {
  return setup.commonArguments + DownloadPlan::readyArguments(position, setup.subtitleArguments);
}

WaitingChild::Config configFor(const Setup& setup, int position) {
  WaitingChild::Config c;
  c.thread = thread();
  c.program = setup.program;
  c.arguments = argumentsFor(setup, position);
  c.workingDirectory = setup.downloadFolder;
  c.environment = YtDlpTool::environment();
  // The streams in the work folder are the user's alone, as the folder is.
  c.privateFiles = true;
  return c;
}

}  // namespace

QThread* thread() {
  return workerThread(QStringLiteral("fetchora-ready"));
}

quint64 open() {
  std::lock_guard lock(gMutex);
  const quint64 owner = gNextOwner++;
  gOpen.insert(owner);
  return owner;
}

void prepare(quint64 owner, const Setup& setup, int processes) {
  if (isShuttingDown()) {
    return;
  }
  // A negative count becomes 0, which stops all of the owner's processes; a count above kPositions
  // is capped at 2.
  processes = std::clamp(processes, 0, kPositions);
  ReadyList stale;
  ReadyList made;
  quint64 started = 0;
  {
    std::lock_guard lock(gMutex);
    if (!gOpen.contains(owner)) {
      return;
    }
    // The number is taken even when nothing ends up started.
    started = gNextStart++;
    ReadyList kept;
    for (const auto& r : extractLocked([owner](const Ready& r) { return r.owner == owner; })) {
      // A process stops if its position is at or beyond processes, if it has died, or if the
      // program, arguments or folder changed; for example, processes = 1 stops a position-1
      // process.
      const bool wanted =
          r->position < processes && r->waiting->isLive() &&
          r->fits(r->position, setup.program, argumentsFor(setup, r->position), setup.downloadFolder);
      (wanted ? kept : stale).push_back(r);
    }
    // With no program or folder, nothing new starts, but stale processes are still stopped.
    const bool startable = !setup.program.isEmpty() && !setup.downloadFolder.isEmpty();
    for (int position = 0; startable && position < processes; ++position) {
      const bool waiting = std::any_of(kept.begin(), kept.end(),
                                       [position](const auto& r) { return r->position == position; });
      if (!waiting) {
        auto r = std::make_shared<Ready>();
        r->owner = owner;
        r->position = position;
        r->started = started;
        r->waiting = WaitingChild::create(configFor(setup, position));
        made.push_back(r);
      }
    }
    gReady.insert(gReady.end(), kept.begin(), kept.end());
    gReady.insert(gReady.end(), made.begin(), made.end());
  }
  stopAll(stale);
  for (const auto& r : made) {
    r->waiting->start();
  }
  // Kept processes stay under the timer of the call that started them.
  if (made.empty()) {
    return;
  }
  // A process nobody took within the limit goes; one taken or stopped meanwhile is no longer listed.
  runOn(thread(), [started] {
    QTimer::singleShot(kIdleLimitMs, [started] {
      ReadyList expired;
      {
        std::lock_guard lock(gMutex);
        // Entries already removed by takeFor() or discard() are no longer listed and are
        // unaffected.
        expired = extractLocked([started](const Ready& r) { return r.started == started; });
      }
      stopAll(expired);
    });
  });
}

void handOver(quint64 owner, qint64 taskID) {
  std::lock_guard lock(gMutex);
  // Closing the owner makes later prepare() calls for it do nothing.
  gOpen.erase(owner);
  for (const auto& r : gReady) {
    // Only unassigned entries (task 0) are tagged, so a second handOver() does not retag them.
    if (r->owner == owner && r->task == 0) r->task = taskID;
  }
}

std::vector<std::shared_ptr<Taken>> takeFor(qint64 taskID) {
  ReadyList handed;
  {
    std::lock_guard lock(gMutex);
    // The task != 0 check keeps a taskID of 0 from collecting unassigned entries.
    handed = extractLocked([taskID](const Ready& r) { return r.task != 0 && r.task == taskID; });
  }
  std::vector<std::shared_ptr<Taken>> live;
  ReadyList gone;
  for (const auto& r : handed) {
    // Processes that have already ended are stopped here and never reach the caller.
    if (r->waiting->isLive()) {
      live.push_back(r);
    } else {
      gone.push_back(r);
    }
  }
  stopAll(gone);
  return live;
}

void discard(quint64 owner) {
  ReadyList owned;
  {
    std::lock_guard lock(gMutex);
    gOpen.erase(owner);
    owned = extractLocked([owner](const Ready& r) { return r.owner == owner; });
  }
  stopAll(owned);
}

void wantSpare(const Setup& setup) {
  {
    std::lock_guard lock(gMutex);
    // Reopens the spare owner; discard(kSpare) closes it again, after which refillSpare() starts
    // nothing.
    gOpen.insert(kSpare);
  }
  prepare(kSpare, setup, 1);
}

void refillSpare(const Setup& setup) {
  prepare(kSpare, setup, 1);  // nothing while none is wanted: the owner is closed then
}

void adoptSpare(quint64 owner) {
  std::lock_guard lock(gMutex);
  // The spare owner stays open after adoption, so refillSpare() may start another spare later.
  if (owner == kSpare || !gOpen.contains(owner)) return;
  for (const auto& r : gReady) {
    // Position and start number carry over, so the spare's idle timer still applies under its new
    // owner.
    if (r->owner == kSpare) r->owner = owner;
  }
}

void discardSpare() {
  discard(kSpare);
}

qint64 spareProcessId() {
  const std::vector<qint64> pids = waitingProcessIds(kSpare);
  return pids.empty() ? 0 : pids.front();
}

std::vector<qint64> waitingProcessIds(quint64 owner) {
  std::vector<std::pair<int, qint64>> found;
  {
    std::lock_guard lock(gMutex);
    for (const auto& r : gReady) {
      if (r->owner == owner && r->waiting->isLive()) found.emplace_back(r->position, r->run()->pid());
    }
  }
  // Pairs sort by position first, so the ids come out in position order.
  std::sort(found.begin(), found.end());
  std::vector<qint64> pids;
  for (const auto& [position, pid] : found) pids.push_back(pid);
  return pids;
}

}  // namespace Fetchora::ReadyDownloaders
