/*
 * Probes an added file, builds its conversion job and has Fetchora queue it, reporting through
 * finish. Each failure before the queueing reports a null job and returns. Once the file is
 * queued, Fetchora's callback reports the job: with Fetchora's own job attached and the format
 * applied when queueing succeeded, or without it and with Fetchora's reason otherwise.
 */
#include "Services/ConverterServices/ConverterMediaService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Media/MediaCodecID.h"
#include "Fetchora/Media/MediaProbe.h"

namespace {

const QString kPictureTime = QStringLiteral("00:00:04");

}  // namespace

QString ConverterMediaService::uniqueIdentifiedName(const QString& name) {
  return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toBase64());
}

void ConverterMediaService::addMedia(const QUrl& url, const QUrl& outputFolder, const QString& ffmpegPath,
                                     const FormatDetail& format, const Finish& finish) {
  // Wraps finish so that an empty callback is skipped on the early returns.
  auto report = [&finish](Added added) {
    if (finish) {
      finish(std::move(added));
    }
  };
  const QString path = url.toLocalFile();
  const Fetchora::MediaProbeResult probed = Fetchora::MediaProbe::probe(path);
  // notMedia is passed on from the probe, so callers can tell a file that holds no media from one
  // that could not be read.
  if (!probed.ok) {
    report({nullptr, probed.notMedia, probed.errorText});
    return;
  }
  // Empty pieces are skipped: "clip.final.mp4" gives "clip", ".hidden.mp3" gives "hidden", and
  // "..." gives none.
  const QStringList pieces = QFileInfo(path).fileName().split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) {
    report({nullptr, false, path + QStringLiteral(": its name is nothing but dots")});
    return;
  }
  const QString name = pieces.first();
  // An attached cover picture is no video stream, so an mp3 with artwork stays "Audio".
  const QString mediaType = probed.hasVideo   ? QStringLiteral("Video")
                            : probed.hasAudio ? QStringLiteral("Audio")
                                              : QString();
  // The target keeps the output folder and takes the cleaned name and the format's suffix, so two
  // files of one name and format aim at the same path.
  const QUrl target = QUrl::fromLocalFile(
      QDir(outputFolder.toLocalFile()).filePath(ConverterMetaInfo::targetFileName(name, format.suffix)));
  auto job = std::make_shared<ConverterMetaInfo>(name, uniqueIdentifiedName(name), url, target,
                                                 probed.audioChannels, mediaType, format);

  const auto audioCodec = MediaCodecID::fromRawValue(format.audioID);
  const auto videoCodec = MediaCodecID::fromRawValue(format.videoID);
  // This check comes after the job is made; an unknown audio or video number stops the file before
  // Fetchora sees it.
  if (!audioCodec || !videoCodec) {
    report({nullptr, false,
            QStringLiteral("%1: the format %2 names a codec this program does not know (%3, %4)")
                .arg(path, format.displayName())
                .arg(format.audioID)
                .arg(format.videoID)});
    return;
  }
  FFmpegConvertService::AddToConvertingList(ffmpegPath, url, target, *audioCodec, *videoCodec, kPictureTime,
                                            [job, finish](bool ok, const QString& why) {
                                              // The record starts with notMedia false and
                                              // Fetchora's reason; on success the same job is
                                              // reported, with why holding whatever Fetchora
                                              // passed.
                                              Added added{job, false, why};
                                              if (ok) {
                                                // Fetchora appends a job and reports it before it starts the
                                                // next probe, so the last one is ours.
                                                const auto jobs = FFmpegConvertService::ConvertingList();
                                                if (!jobs.isEmpty()) {
                                                  job->setConverterInfo(jobs.last());
                                                  job->applyFormatSetting();
                                                }
                                              }
                                              // Read once already and found to be media: a second read that
                                              // fails says nothing of what it holds.
                                              if (finish) {
                                                finish(std::move(added));
                                              }
                                            });
}
