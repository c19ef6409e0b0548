#include "PlayerRegistry.h"

#include <mpv/client.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Fetchora/Player/PlayerEngine.h"

namespace Fetchora::PlayerRegistry {

namespace {
// The lock is held across mpv_get_property() so that remove(), and with it the core's destruction, waits for
// a reader; the mpv core never calls into us synchronously, so this cannot deadlock.
std::mutex gMutex;
std::vector<mpv_handle*> gCores;
std::atomic<int> gObjects{0};
}  // namespace

void objectMade() {
  ++gObjects;
}

void objectGone() {
  if (--gObjects == 0) {
    playerModuleIdle();
  }
}

int liveObjects() {
  return gObjects.load();
}

void add(mpv_handle* core) {
  std::lock_guard lock(gMutex);
  gCores.push_back(core);
}

void remove(mpv_handle* core) {
  std::lock_guard lock(gMutex);
  std::erase(gCores, core);
}

std::optional<double> newestVolume() {
  std::lock_guard lock(gMutex);
  if (gCores.empty()) {
    return std::nullopt;
  }
  double volume = 0;
  if (mpv_get_property(gCores.back(), "volume", MPV_FORMAT_DOUBLE, &volume) < 0) {
    return std::nullopt;
  }
  return volume;
}

}  // namespace Fetchora::PlayerRegistry
