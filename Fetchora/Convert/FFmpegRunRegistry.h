#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Fetchora/Convert/FFmpegRun.h"

namespace Fetchora {

// The ffmpeg runs that have not ended: by run number for ConverterService::taskInfo(), and conversions by
// their job's converterID for FFmpegConvertService::InterruptTask(). One mutex guards both; nothing is
// called back under it.
class FFmpegRunRegistry {
 public:
  static void add(const std::shared_ptr<FFmpegRun>& run, qint64 converterID = 0);

  // Takes the run out of both maps. Gives the interrupt-done functions that InterruptTask() attached to it
  // (empty when none); `interruptedByTask` tells whether InterruptTask() stopped it.
  static std::vector<std::function<void()>> remove(qint64 number, qint64 converterID,
                                                   bool* interruptedByTask);

  static std::map<qint64, std::shared_ptr<FFmpegTask>> byNumber();

  // Attaches `done` to the job's live conversion and gives that run; null when the job has none (then
  // `done` is not kept).
  static std::shared_ptr<FFmpegRun> interruptConversion(qint64 converterID, std::function<void()> done);
};

}  // namespace Fetchora
