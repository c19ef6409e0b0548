#pragma once

#include <optional>

struct mpv_handle;

namespace Fetchora::PlayerRegistry {

// Live mpv cores in creation order. A core is added after mpv_initialize() and removed before it is
// destroyed.
void add(mpv_handle* core);
void remove(mpv_handle* core);

// The newest live core's "volume" (0 to volume-max), or nothing when no core is live.
std::optional<double> newestVolume();

// The module's objects (engines, video views) count themselves in and out; when the last goes, Fetchora
// hears that the module may be unloaded.
void objectMade();
void objectGone();
int liveObjects();

}  // namespace Fetchora::PlayerRegistry
