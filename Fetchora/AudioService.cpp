/*
 * The newest player volume as a fraction of 100: 50 gives 0.5, and none known gives 1.0.
 */
#include "AudioService.h"

#include "PlayerRegistry.h"

double AudioService::getVolume() {
  return Fetchora::PlayerRegistry::newestVolume().value_or(100.0) / 100.0;
}
