#pragma once

// What a Player tells its owner. Every call arrives on the main thread, never after the player's mpv_quit().
class PlayerProgress {
 public:
  virtual ~PlayerProgress() = default;

  // Playback position in percent of the file, 0 to 100, as often as mpv moves it.
  virtual void showProgress(double percent) = 0;

  // The file played to its end; once per end (a restart that reaches the end again reports again). The
  // player is back at the start by then, paused: the positions that follow are the start's.
  virtual void finish() = 0;

  // The video's display size in pixels, once per file, when the first frame is ready.
  virtual void getVideoWidth(int width, int height) = 0;

  // The file could not be opened or holds nothing to play (not a media file, empty, cut before its index):
  // once, and nothing else follows for it; the reason is in the log. A file that plays and ends early is no
  // such file: it reports its end.
  virtual void cannotPlay() = 0;
};
