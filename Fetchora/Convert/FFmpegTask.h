#pragma once

#include <QtGlobal>

namespace Fetchora {

// One ffmpeg run as the application sees it in ConverterService::taskInfo().
class FFmpegTask {
 public:
  virtual ~FFmpegTask() = default;

  // The run's number, the key of taskInfo() and the value addToConvert() puts in converterProcessID.
  virtual qint64 number() const = 0;

  // Asks ffmpeg to stop: SIGINT to its process group (SIGCONT first, in case it was stopped), on which
  // ffmpeg closes its output and exits; SIGTERM and then SIGKILL follow after bounded waits when it does not.
  // A run that has not started yet never starts. Safe from any thread; returns at once.
  virtual void interrupt() = 0;
};

}  // namespace Fetchora
