#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Media/MediaCodecID.h"

// The converter's list of jobs. Files join it through the probe; the application removes them by
// converterID. Probes run one after another on a Fetchora thread of their own.
class FFmpegConvertService {
 public:
  using ProbeFinishHandler = std::function<void(bool ok, const QString& message)>;

  // Probes originalUrl in process (codecs, length, size, frame size, bit rates and a thumbnail taken at
  // pictureTime, "HH:MM:SS"), makes its job with the given target, appends it to ConvertingList and then
  // calls finish(true, ""). A file that cannot be read gives finish(false, why) and no job. Returns at once;
  // finish runs on the probe thread before the next probe starts. ffmpegPath is not needed for probing.
  static void AddToConvertingList(const QString& ffmpegPath, const QUrl& originalUrl, const QUrl& targetURL,
                                  MediaCodecID targetAudioCodec, MediaCodecID targetVideoCodec,
                                  const QString& pictureTime, const ProbeFinishHandler& finish);

  // A snapshot of the jobs in the order they joined.
  static QList<std::shared_ptr<ConverterInfo>> ConvertingList();
  // Removes the job with this converterID; false when there is none.
  static bool removeFromConvertingList(qint64 converterID);

  // Stops the job's running conversion: SIGINT to ffmpeg; after it exited, interruptFunction() and then the
  // conversion's finish(ConverterService::kInterruptedCode), on the ffmpeg thread. When the job has no
  // running conversion, interruptFunction() runs at once, on the caller's thread.
  static void InterruptTask(const std::shared_ptr<ConverterInfo>& info,
                            const std::function<void()>& interruptFunction);
};
