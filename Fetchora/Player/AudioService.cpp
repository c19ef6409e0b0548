/*
 * Reads the newest live player's mpv volume through the player module and rescales it from percent
 * to a 0-to-1 fraction.
 */
#include "AudioService.h"

#include "Fetchora/Player/PlayerEngine.h"

double AudioService::getVolume() {
  // No live player yields 100 / 100 = 1.0; an mpv volume of 130 gives 1.3.
  return Fetchora::newestPlayerVolume().value_or(100.0) / 100.0;
}
