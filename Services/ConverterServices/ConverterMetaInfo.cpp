/*
 * Holds one conversion job. Its names and origin are plain fields, and the state that changes
 * while the job runs sits under one mutex, except the framework id, an atomic that holds kNoFid
 * for none. Once Fetchora's job is attached with setConverterInfo, applyFormatSetting and
 * updateFormatSetting copy the format's codecs and size into it. Both then rebuild the target path
 * from the name and suffix and push it into Fetchora's job too; without an attached job only the
 * path changes.
 */
#include "Services/ConverterServices/ConverterMetaInfo.h"

#include <QDir>
#include <QFileInfo>

#include "Fetchora/Media/MediaCodecID.h"
#include "Fetchora/Process/FileNames.h"

namespace {

// A codec number Fetchora does not know leaves the codec as it was, so a stray number in the format lists
// can never reach ffmpeg.
void setCodec(MediaCodecID& codec, qint64 rawValue) {
  if (const auto known = MediaCodecID::fromRawValue(rawValue)) {
    codec = *known;
  }
}

}  // namespace

ConverterMetaInfo::ConverterMetaInfo(QString name, QString uniqueIdentifiedName, QUrl originURL,
                                     QUrl targetURL, int soundTrack, QString mediaType,
                                     FormatDetail formatSetting)
    : name(std::move(name)),
      uniqueIdentifiedName(std::move(uniqueIdentifiedName)),
      originURL(std::move(originURL)),
      soundTrack(soundTrack),
      mediaType(std::move(mediaType)),
      targetURL_(std::move(targetURL)),
      formatSetting_(std::move(formatSetting)) {}

// The id lives in a qint64, so kNoFid can mean none without a separate flag; reads and writes take
// no lock.
std::optional<int> ConverterMetaInfo::fid() const {
  const qint64 value = fid_.load();
  return value == kNoFid ? std::nullopt : std::optional<int>(static_cast<int>(value));
}

void ConverterMetaInfo::setFid(std::optional<int> fid) {
  fid_.store(fid ? *fid : kNoFid);
}

// Each accessor copies under mutex_, so another thread never sees a value half written.
QUrl ConverterMetaInfo::targetURL() const {
  const std::lock_guard lock(mutex_);
  return targetURL_;
}

void ConverterMetaInfo::setTargetURL(const QUrl& url) {
  const std::lock_guard lock(mutex_);
  targetURL_ = url;
}

FormatDetail ConverterMetaInfo::formatSetting() const {
  const std::lock_guard lock(mutex_);
  return formatSetting_;
}

void ConverterMetaInfo::setFormatSetting(const FormatDetail& format) {
  const std::lock_guard lock(mutex_);
  formatSetting_ = format;
}

std::shared_ptr<ConverterInfo> ConverterMetaInfo::converterInfo() const {
  const std::lock_guard lock(mutex_);
  return converterInfo_;
}

void ConverterMetaInfo::setConverterInfo(std::shared_ptr<ConverterInfo> info) {
  const std::lock_guard lock(mutex_);
  converterInfo_ = std::move(info);
}

std::shared_ptr<ConverterProcessService> ConverterMetaInfo::service() const {
  const std::lock_guard lock(mutex_);
  return service_;
}

void ConverterMetaInfo::setService(std::shared_ptr<ConverterProcessService> service) {
  const std::lock_guard lock(mutex_);
  service_ = std::move(service);
}

void ConverterMetaInfo::applyFormatSetting() {
  const std::lock_guard lock(mutex_);
  if (converterInfo_) {
    const FormatDetail& format = formatSetting_;
    // The format's codecs are taken as they are: Fetchora maps only the streams a file has, so a video codec
    // on an audio file does no harm.
    converterInfo_->updateTargetCodecInfo([&](MediaCodecInfo& codecs) {
      setCodec(codecs.audioCodec, format.audioID);
      setCodec(codecs.videoCodec, format.videoID);
    });
    const MediaFileInfo source = converterInfo_->sourceMediaInfo();
    converterInfo_->updateTargetMediaInfo([&](MediaFileInfo& target) {
      // Without a format video codec (videoID 0), the format's raw width and height stay as given.
      // With one, -1 keeps the source's size: a 1280 x -1 format on a 1920 x 1080 source gives
      // 1280 x 1080.
      target.width = static_cast<float>(format.width);
      target.height = static_cast<float>(format.height);
      if (format.videoID != 0) {
        target.width = format.width == -1 ? source.width : static_cast<float>(format.width);
        target.height = format.height == -1 ? source.height : static_cast<float>(format.height);
      }
    });
  }
  // Runs with or without converter info, so the path follows the suffix even before Fetchora's job
  // is attached.
  rebuildTargetURLLocked();
}

void ConverterMetaInfo::updateFormatSetting(const FormatDetail& format) {
  const std::lock_guard lock(mutex_);
  formatSetting_ = format;
  if (converterInfo_) {
    const MediaCodecInfo sourceCodecs = converterInfo_->sourceCodecInfo();
    const MediaFileInfo source = converterInfo_->sourceMediaInfo();
    MediaCodecID videoCodec;
    converterInfo_->updateTargetCodecInfo([&](MediaCodecInfo& codecs) {
      // Unlike applyFormatSetting, a stream the source lacks is forced to none rather than given
      // the format's codec.
      if (sourceCodecs.audioCodec.isNone()) {
        codecs.audioCodec = MediaCodecID::none;
      } else {
        setCodec(codecs.audioCodec, format.audioID);
      }
      if (sourceCodecs.videoCodec.isNone()) {
        codecs.videoCodec = MediaCodecID::none;
      } else {
        setCodec(codecs.videoCodec, format.videoID);
      }
      // Kept for the size step: the size depends on the codec just chosen, not on the format's
      // number.
      videoCodec = codecs.videoCodec;
    });
    converterInfo_->updateTargetMediaInfo([&](MediaFileInfo& target) {
      const bool sized = !videoCodec.isNone();
      // Sizes start at -1 and are filled only for a video target with a known source size, so an
      // audio-only source gets -1 x -1 whatever the format says.
      target.width = -1;
      target.height = -1;
      if (sized && source.width != -1) {
        target.width = format.width == -1 ? source.width : static_cast<float>(format.width);
      }
      if (sized && source.height != -1) {
        target.height = format.height == -1 ? source.height : static_cast<float>(format.height);
      }
    });
  }
  rebuildTargetURLLocked();
}

void ConverterMetaInfo::selectAudioTrack(const QString& title) {
  const std::lock_guard lock(mutex_);
  if (!converterInfo_) {
    return;
  }
  const qint64 audioID = formatSetting_.audioID;
  converterInfo_->updateTargetCodecInfo([&](MediaCodecInfo& codecs) {
    // Only the literal title "None" silences the audio; any other title restores the format's
    // audio codec, and the title itself is kept nowhere.
    if (title == QStringLiteral("None")) {
      codecs.audioCodec = MediaCodecID::none;
    } else {
      setCodec(codecs.audioCodec, audioID);
    }
  });
}

QString ConverterMetaInfo::targetFileName(const QString& name, const QString& suffix) {
  QString kept = Fetchora::FileNames::cleaned(name);
  // A name of nothing but control characters would leave only the suffix: a hidden file.
  if (kept.isEmpty()) kept = QStringLiteral("_");
  // The suffix is cleaned on its own before fitted joins it to the name.
  return Fetchora::FileNames::fitted(kept, Fetchora::FileNames::cleaned(suffix));
}

// The caller must hold mutex_. The current target's folder is kept and only the file name is
// replaced, so a job made for one output folder stays there.
void ConverterMetaInfo::rebuildTargetURLLocked() {
  const QString folder = QFileInfo(targetURL_.toLocalFile()).path();
  targetURL_ = QUrl::fromLocalFile(QDir(folder).filePath(targetFileName(name, formatSetting_.suffix)));
  if (converterInfo_) {
    const QUrl target = targetURL_;
    // Fetchora's target file follows, so the converted file lands where the job says.
    converterInfo_->updateTargetMediaInfo([&](MediaFileInfo& info) { info.fileURL = target; });
  }
}

QString ConverterMetaInfo::statusNote() const {
  const std::lock_guard lock(mutex_);
  return statusNote_;
}

void ConverterMetaInfo::setStatusNote(const QString& note) {
  const std::lock_guard lock(mutex_);
  statusNote_ = note;
}
