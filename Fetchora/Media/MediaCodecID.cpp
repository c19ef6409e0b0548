/*
 * Turns raw codec-id numbers into MediaCodecID values and display names. fromRawValue() accepts
 * only numbers that the av module knows. str() tries a fixed table of familiar names first, then
 * the module's short name, then the bare number. Both functions load the module on first use, but
 * 0 never needs it: it is returned directly and is named "None" by the table.
 */
#include "MediaCodecID.h"

// Only the codec-id numbers are taken from libavcodec's header; its functions are asked through the probe
// module, which is loaded when the first codec is looked up.
extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QHash>
#include <climits>

#include "Fetchora/Media/AvModule.h"

namespace {

// Names people know from players and format lists; libavcodec's own short names ("h264", "pcm_s16le")
// read like identifiers.
const QHash<int, QString>& displayNames() {
  // Built once, on first use, as a function-local static whose initialisation is thread-safe; its
  // keys are the AVCodecID values as int.
  static const QHash<int, QString> names = {
      {AV_CODEC_ID_NONE, QStringLiteral("None")},
      {AV_CODEC_ID_H264, QStringLiteral("H.264")},
      {AV_CODEC_ID_HEVC, QStringLiteral("HEVC")},
      {AV_CODEC_ID_VP8, QStringLiteral("VP8")},
      {AV_CODEC_ID_VP9, QStringLiteral("VP9")},
      {AV_CODEC_ID_AV1, QStringLiteral("AV1")},
      {AV_CODEC_ID_MPEG4, QStringLiteral("MPEG-4")},
      {AV_CODEC_ID_MPEG1VIDEO, QStringLiteral("MPEG-1")},
      {AV_CODEC_ID_MPEG2VIDEO, QStringLiteral("MPEG-2")},
      {AV_CODEC_ID_WMV1, QStringLiteral("WMV7")},
      {AV_CODEC_ID_WMV2, QStringLiteral("WMV8")},
      {AV_CODEC_ID_WMV3, QStringLiteral("WMV9")},
      {AV_CODEC_ID_FLV1, QStringLiteral("Sorenson Spark")},
      {AV_CODEC_ID_H263, QStringLiteral("H.263")},
      {AV_CODEC_ID_MJPEG, QStringLiteral("Motion JPEG")},
      {AV_CODEC_ID_PRORES, QStringLiteral("ProRes")},
      {AV_CODEC_ID_THEORA, QStringLiteral("Theora")},
      {AV_CODEC_ID_AAC, QStringLiteral("AAC")},
      {AV_CODEC_ID_MP3, QStringLiteral("MP3")},
      {AV_CODEC_ID_MP2, QStringLiteral("MP2")},
      {AV_CODEC_ID_OPUS, QStringLiteral("Opus")},
      {AV_CODEC_ID_VORBIS, QStringLiteral("Vorbis")},
      {AV_CODEC_ID_FLAC, QStringLiteral("FLAC")},
      {AV_CODEC_ID_ALAC, QStringLiteral("ALAC")},
      {AV_CODEC_ID_AC3, QStringLiteral("AC-3")},
      {AV_CODEC_ID_EAC3, QStringLiteral("E-AC-3")},
      {AV_CODEC_ID_DTS, QStringLiteral("DTS")},
      {AV_CODEC_ID_WMAV1, QStringLiteral("WMA v1")},
      {AV_CODEC_ID_WMAV2, QStringLiteral("WMA v2")},
      {AV_CODEC_ID_PCM_S16LE, QStringLiteral("PCM 16-bit LE")},
      {AV_CODEC_ID_PCM_S16BE, QStringLiteral("PCM 16-bit BE")},
      {AV_CODEC_ID_PCM_S24LE, QStringLiteral("PCM 24-bit LE")},
      {AV_CODEC_ID_PCM_F32LE, QStringLiteral("PCM 32-bit float")},
      {AV_CODEC_ID_MOV_TEXT, QStringLiteral("MOV Text")},
      {AV_CODEC_ID_SUBRIP, QStringLiteral("SRT")},
      {AV_CODEC_ID_WEBVTT, QStringLiteral("WebVTT")},
  };
  return names;
}

}  // namespace

std::optional<MediaCodecID> MediaCodecID::fromRawValue(qint64 rawValue) {
  if (rawValue == 0) {
    return MediaCodecID::none;
  }
  // Negative numbers and numbers past INT_MAX are refused without asking the module, so str() can
  // cast raw_ to int without losing digits.
  if (rawValue < 0 || rawValue > INT_MAX) {
    return std::nullopt;
  }
  Fetchora::AvModule* av = Fetchora::avModule();
  // Without the module no nonzero number can be checked, so every such number is refused.
  if (!av || !av->codecKnown(rawValue)) {
    return std::nullopt;
  }
  return MediaCodecID(rawValue);
}

QString MediaCodecID::str() const {
  const auto& names = displayNames();
  const auto it = names.constFind(static_cast<int>(raw_));
  if (it != names.constEnd()) {
    return *it;
  }
  // A codec missing from the table shows the module's short name or, when the module cannot load,
  // its number as text.
  Fetchora::AvModule* av = Fetchora::avModule();
  return av ? av->codecName(raw_) : QString::number(raw_);
}
