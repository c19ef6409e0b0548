#pragma once

#include <QString>
#include <optional>

// A codec by its ffmpeg codec-id number (AVCodecID). The number 0 stands for "no stream of this kind".
// Only numbers that libavcodec knows make a MediaCodecID, so every value here can be handed to ffmpeg.
class MediaCodecID {
 public:
  // The no-stream codec.
  constexpr MediaCodecID() = default;

  // None when libavcodec does not know the number (0 is always known: the no-stream codec).
  static std::optional<MediaCodecID> fromRawValue(qint64 rawValue);

  static const MediaCodecID none;
  static const MediaCodecID h264;
  static const MediaCodecID aac;

  constexpr qint64 rawValue() const { return raw_; }
  constexpr bool isNone() const { return raw_ == 0; }

  // Display name: "H.264", "AAC", "HEVC", … ("None" for the no-stream codec); codecs without a name of
  // our own show libavcodec's short name.
  QString str() const;

  friend constexpr bool operator==(MediaCodecID a, MediaCodecID b) { return a.raw_ == b.raw_; }

 private:
  constexpr explicit MediaCodecID(qint64 raw) : raw_(raw) {}

  qint64 raw_ = 0;
};

inline constexpr MediaCodecID MediaCodecID::none{0};
inline constexpr MediaCodecID MediaCodecID::h264{27};
inline constexpr MediaCodecID MediaCodecID::aac{86018};
