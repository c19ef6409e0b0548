#include "AudioService.h"

#include "Fetchora/Player/PlayerEngine.h"

double AudioService::getVolume() {
  // No module loaded means no player lives: nothing to ask, and no reason to load libmpv.
  Fetchora::PlayerModule* module = Fetchora::loadedPlayerModule();
  const std::optional<double> volume = module ? module->newestVolume() : std::nullopt;
  return volume.value_or(100.0) / 100.0;
}
