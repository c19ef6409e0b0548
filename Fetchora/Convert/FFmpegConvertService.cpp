#include "FFmpegConvertService.h"

#include <atomic>
#include <mutex>

#include "Fetchora/Convert/FFmpegRunRegistry.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/ChildProcess.h"

using Fetchora::FFmpegRun;
using Fetchora::FFmpegRunRegistry;
using Fetchora::MediaProbe;
using Fetchora::MediaProbeResult;

namespace {

std::mutex gListMutex;
QList<std::shared_ptr<ConverterInfo>> gList;
std::atomic<qint64> gNextConverterID{1};

// The picture of a listed job is shown as a small cover and recorded as the conversion's thumbnail: kept
// just large enough to cover the largest of those on a screen of two device pixels per point, instead of
// at the frame's full size (a 4K frame would weigh 24 MB per listed file).
constexpr QSize kPictureCover(256, 144);

QImage keptPicture(const QImage& frame) {
  const QSize size = frame.size().scaled(kPictureCover, Qt::KeepAspectRatioByExpanding);
  if (frame.isNull() || size.width() >= frame.width() || size.isEmpty()) return frame;
  return frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::shared_ptr<ConverterInfo> jobOf(const MediaProbeResult& probed, const QUrl& source, const QUrl& target,
                                     MediaCodecID targetAudioCodec, MediaCodecID targetVideoCodec) {
  auto info = std::make_shared<ConverterInfo>(gNextConverterID.fetch_add(1));
  info->setSourceCodecInfo(MediaCodecInfo{probed.audioCodec, probed.videoCodec});
  info->setTargetCodecInfo(MediaCodecInfo{targetAudioCodec, targetVideoCodec});
  info->setSourceDurationSeconds(probed.durationSeconds);

  MediaFileInfo sourceInfo;
  sourceInfo.fileURL = source;
  sourceInfo.thumbnail = keptPicture(probed.thumbnail);
  sourceInfo.durationText = probed.durationText;
  sourceInfo.fileSize = probed.fileSize;
  sourceInfo.width = static_cast<float>(probed.width);
  sourceInfo.height = static_cast<float>(probed.height);
  sourceInfo.qualityValue1 = probed.videoBitRate;
  sourceInfo.qualityValue2 = probed.audioBitRate;
  sourceInfo.audioChannels = probed.hasAudio ? probed.audioChannels : 0;
  info->setSourceMediaInfo(sourceInfo);

  // Until a format is applied the target is the source's picture at the source's length.
  MediaFileInfo targetInfo;
  targetInfo.fileURL = target;
  targetInfo.durationText = probed.durationText;
  targetInfo.width = sourceInfo.width;
  targetInfo.height = sourceInfo.height;
  info->setTargetMediaInfo(targetInfo);
  return info;
}

}  // namespace

void FFmpegConvertService::AddToConvertingList(const QString& ffmpegPath, const QUrl& originalUrl,
                                               const QUrl& targetURL, MediaCodecID targetAudioCodec,
                                               MediaCodecID targetVideoCodec, const QString& pictureTime,
                                               const ProbeFinishHandler& finish) {
  Q_UNUSED(ffmpegPath);
  // One thread, one queue: probes never overlap, and each finish runs before the next probe starts.
  QThread* thread = Fetchora::workerThread(QStringLiteral("fetchora-probe"));
  Fetchora::runOn(thread, [=] {
    if (Fetchora::isShuttingDown()) {
      return;
    }
    const QString path = originalUrl.isLocalFile() ? originalUrl.toLocalFile() : originalUrl.path();
    MediaProbe::Options options;
    options.thumbnail = true;
    const double seconds = MediaProbe::secondsOfTime(pictureTime);
    options.pictureSeconds = seconds >= 0 ? seconds : 0;
    const MediaProbeResult probed = MediaProbe::probe(path, options);
    if (!probed.ok) {
      if (finish) {
        finish(false, probed.errorText);
      }
      return;
    }
    auto info = jobOf(probed, originalUrl, targetURL, targetAudioCodec, targetVideoCodec);
    {
      std::lock_guard lock(gListMutex);
      gList.append(info);
    }
    if (finish) {
      finish(true, QString());
    }
  });
}

QList<std::shared_ptr<ConverterInfo>> FFmpegConvertService::ConvertingList() {
  std::lock_guard lock(gListMutex);
  return gList;
}

bool FFmpegConvertService::removeFromConvertingList(qint64 converterID) {
  std::shared_ptr<ConverterInfo>
      removed;  // released after the lock: its handlers may own the caller's objects
  std::lock_guard lock(gListMutex);
  for (qsizetype i = 0; i < gList.size(); ++i) {
    if (gList[i]->converterID() == converterID) {
      removed = gList.takeAt(i);
      return true;
    }
  }
  return false;
}

void FFmpegConvertService::InterruptTask(const std::shared_ptr<ConverterInfo>& info,
                                         const std::function<void()>& interruptFunction) {
  std::shared_ptr<FFmpegRun> run =
      info ? FFmpegRunRegistry::interruptConversion(info->converterID(), interruptFunction) : nullptr;
  if (!run) {
    if (interruptFunction) {
      interruptFunction();
    }
    return;
  }
  run->interrupt();
}
