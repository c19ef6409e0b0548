/*
 * Keeps the ffmpeg runs that have not ended in two maps under one mutex: gRuns by run number, for
 * listing, and gConversions by converterID, for interrupting a job's conversion. add() files a run
 * in both maps, the second only when converterID is positive. interruptConversion() marks the
 * job's entry and stores its callbacks. remove() takes the run out of both maps and returns those
 * callbacks, so the caller runs them after the lock is released.
 */
#include "FFmpegRunRegistry.h"

#include <mutex>
#include <vector>

namespace Fetchora {

namespace {

struct Conversion {
  std::shared_ptr<FFmpegRun> run;
  bool interrupted = false;
  std::vector<std::function<void()>> interruptDone;
};

std::mutex gMutex;
std::map<qint64, std::shared_ptr<FFmpegRun>> gRuns;
std::map<qint64, Conversion> gConversions;

}  // namespace

void FFmpegRunRegistry::add(const std::shared_ptr<FFmpegRun>& run, qint64 converterID) {
  std::lock_guard lock(gMutex);
  gRuns[run->number()] = run;
  if (converterID > 0) {
    // A second add() for the same converterID replaces the earlier entry, and with it that entry's
    // interrupted flag and callbacks.
    gConversions[converterID] = Conversion{run, false, {}};
  }
}

std::vector<std::function<void()>> FFmpegRunRegistry::remove(qint64 number, qint64 converterID,
                                                             bool* interruptedByTask) {
  std::vector<std::function<void()>> done;
  bool interrupted = false;
  {
    std::lock_guard lock(gMutex);
    gRuns.erase(number);
    auto it = gConversions.find(converterID);
    // The number check keeps a run that ended late from removing a newer conversion that the same
    // job has added since.
    if (converterID > 0 && it != gConversions.end() && it->second.run->number() == number) {
      interrupted = it->second.interrupted;
      done = std::move(it->second.interruptDone);
      gConversions.erase(it);
    }
  }
  if (interruptedByTask) {
    *interruptedByTask = interrupted;
  }
  return done;
}

std::map<qint64, std::shared_ptr<FFmpegTask>> FFmpegRunRegistry::byNumber() {
  std::lock_guard lock(gMutex);
  return {gRuns.begin(), gRuns.end()};
}

std::shared_ptr<FFmpegRun> FFmpegRunRegistry::interruptConversion(qint64 converterID,
                                                                  std::function<void()> done) {
  std::lock_guard lock(gMutex);
  auto it = gConversions.find(converterID);
  if (it == gConversions.end()) {
    return nullptr;
  }
  it->second.interrupted = true;
  if (done) {
    it->second.interruptDone.push_back(std::move(done));
  }
  return it->second.run;
}

}  // namespace Fetchora
