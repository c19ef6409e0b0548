#pragma once

#include <atomic>

// Markers a download task shares with the merge or conversion that follows it. The downloading tab sets
// both to -1 when the user deletes the task while ffmpeg runs: cancelMarker then stops the run without a
// callback, and resultMarker tells the download job not to record the file.
struct ConverterTaskHandle {
  std::atomic<int> cancelMarker{0};
  std::atomic<int> resultMarker{0};
  // Set by a failed run before its finish is called: ffmpeg could not read one of the fetched files as
  // media at all, so the download brought something other than what the page promised.
  std::atomic<bool> inputUnreadable{false};
  // Set by a failed run before its finish is called: the signal that ended ffmpeg, 0 when it exited.
  std::atomic<int> stoppedBySignal{0};
};
