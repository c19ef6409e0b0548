#pragma once

// There is no portable system mixer to ask, and the player window only ever sends relative volume steps to
// its own player, so "the volume" is that player's: the newest live Player's mpv volume on a 0-to-1 scale
// (mpv allows up to 1.3), or 1.0 when no player is live. Safe from any thread: the player is asked under the
// lock that the unload of its module takes (Fetchora::newestPlayerVolume).
class AudioService {
 public:
  static double getVolume();
};
