#include "Services/RecordWriter.h"

#include <QThread>
#include <atomic>
#include <deque>
#include <mutex>

#include "Fetchora/Process/ChildProcess.h"
#include "Platform/Dispatch.h"

namespace RecordWriter {

namespace {

struct Entry {
  Attempt attempt;
  std::function<void(const QString&)> waiting;
  std::function<void(bool, const QString&)> done;
  bool told = false;
};

constexpr std::chrono::milliseconds kPause{1000};
std::atomic<long long> gPauseForTestingMs{0};

// The records not yet written, and whether the worker runs. A leaf: nothing is called under it.
std::mutex gMutex;
std::deque<Entry> gEntries;
bool gRunning = false;

std::chrono::milliseconds pause() {
  const long long forTesting = gPauseForTestingMs.load();
  return forTesting > 0 ? std::chrono::milliseconds(forTesting) : kPause;
}

void work() {
  int refusedInARow = 0;
  for (;;) {
    Entry entry;
    qsizetype waiting = 0;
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
      waiting = static_cast<qsizetype>(gEntries.size());
    }
    const InfoConvertService::StoreResult result = entry.attempt();
    if (result.stored != InfoConvertService::Stored::busy) {
      refusedInARow = 0;
      if (entry.done) entry.done(result.stored == InfoConvertService::Stored::stored, result.message);
      continue;
    }
    if (!entry.told) {
      entry.told = true;
      if (entry.waiting) entry.waiting(result.message);
    }
    {
      const std::lock_guard lock(gMutex);
      gEntries.push_back(std::move(entry));
    }
    // Every record of a round refused: the database is still held; a pause before the next round, as a try
    // that the database refuses at once would otherwise turn the worker into a spin.
    if (++refusedInARow > waiting) {
      refusedInARow = 0;
      QThread::msleep(static_cast<unsigned long>(pause().count()));
    }
  }
}

}  // namespace

void write(Attempt attempt, std::function<void(const QString& why)> waiting,
           std::function<void(bool stored, const QString& message)> done) {
  {
    const std::lock_guard lock(gMutex);
    gEntries.push_back(Entry{std::move(attempt), std::move(waiting), std::move(done), false});
    if (gRunning) return;
    gRunning = true;
  }
  Dispatch::global().async(&work);
}

void setPauseForTesting(std::chrono::milliseconds pause) {
  gPauseForTestingMs = pause.count();
}

}  // namespace RecordWriter
