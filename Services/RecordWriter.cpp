#include "Services/RecordWriter.h"

#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Fetchora/Process/ChildProcess.h"
#include "Platform/Dispatch.h"
#include "Services/SQLService.h"

namespace RecordWriter {

namespace {

using Waiting = std::function<void(const QString&)>;

struct Entry {
  Attempt attempt;
  Waiting waiting;
  std::function<void(const InfoConvertService::StoreResult&)> done;
  bool told = false;  // waiting was told, or the record was queued as the database was held
};

constexpr std::chrono::milliseconds kPause{1000};
std::atomic<long long> gPauseForTestingMs{0};

// The records not yet written, whether the worker runs, and whether the last try found the database held.
// A leaf: nothing is called under it.
std::mutex gMutex;
std::deque<Entry> gEntries;
bool gRunning = false;
bool gHeld = false;

std::chrono::milliseconds pause() {
  const long long forTesting = gPauseForTestingMs.load();
  return forTesting > 0 ? std::chrono::milliseconds(forTesting) : kPause;
}

void work() {
  int refusedInARow = 0;
  for (;;) {
    Entry entry;
    qsizetype queued = 0;
    {
      const std::lock_guard lock(gMutex);
      // The application quits: what is left stays noted on disk for the next launch.
      if (gEntries.empty() || Fetchora::isShuttingDown()) {
        gEntries.clear();
        gRunning = false;
        return;
      }
      entry = std::move(gEntries.front());
      gEntries.pop_front();
      queued = static_cast<qsizetype>(gEntries.size());
    }
    InfoConvertService::StoreResult result;
    {
      // A first try finds out soon whether the database is held; the row of a record that waits says so.
      std::optional<SQLService::WaitAtMost> firstTry;
      if (!entry.told) firstTry.emplace(kFirstTry);
      result = entry.attempt();
    }
    if (result.stored != InfoConvertService::Stored::busy) {
      {
        const std::lock_guard lock(gMutex);
        gHeld = false;
      }
      refusedInARow = 0;
      if (entry.done) entry.done(result);
      continue;
    }
    // Held: this record and those queued behind it wait, and are said to, once each. Only this thread
    // tells them, so none is said to wait after it is done.
    std::vector<Waiting> tell;
    if (!entry.told) {
      entry.told = true;
      tell.push_back(entry.waiting);
    }
    {
      const std::lock_guard lock(gMutex);
      gHeld = true;
      for (Entry& other : gEntries) {
        if (other.told) continue;
        other.told = true;
        tell.push_back(other.waiting);
      }
      gEntries.push_back(std::move(entry));
    }
    for (const Waiting& waiting : tell) {
      if (waiting) waiting(result.message);
    }
    // Every record of a round refused: the database is still held; a pause before the next round, as a try
    // that the database refuses at once would otherwise turn the worker into a spin.
    if (++refusedInARow > queued) {
      refusedInARow = 0;
      QThread::msleep(static_cast<unsigned long>(pause().count()));
    }
  }
}

}  // namespace

void write(Attempt attempt, Waiting waiting,
           std::function<void(const InfoConvertService::StoreResult& result)> done) {
  bool held = false;
  {
    const std::lock_guard lock(gMutex);
    held = gHeld;
  }
  // Said before it is queued, so that the worker cannot be done with it first.
  if (held && waiting) waiting(QStringLiteral("database is locked"));
  {
    const std::lock_guard lock(gMutex);
    gEntries.push_back(Entry{std::move(attempt), std::move(waiting), std::move(done), held});
    if (gRunning) return;
    gRunning = true;
  }
  Dispatch::global().async(&work);
}

void setPauseForTesting(std::chrono::milliseconds pause) {
  gPauseForTestingMs = pause.count();
}

}  // namespace RecordWriter
