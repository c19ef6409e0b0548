#pragma once

#include <QString>
#include <QStringList>

#include "Fetchora/Media/MediaCodecID.h"

namespace Fetchora {

// Pieces of ffmpeg command lines that the builders share. Paths always go in as "file:<absolute path>", so
// that no file name can ever be read as an option or a protocol.
class FFmpegArguments {
 public:
  enum class Kind { Video, Audio };

  static QString fileArgument(const QString& path);
  // The path behind the last "file:" argument (ffmpeg's output), empty when there is none.
  static QString targetPathOf(const QStringList& arguments);

  // "-hide_banner -nostdin -n": never reads the terminal, never replaces an existing file.
  static QStringList head();
  // "-progress pipe:1 -nostats file:<target>": key=value progress blocks on standard output.
  static QStringList tail(const QString& targetPath);

  // "-c:v copy" when the target's container takes the codec, else its own codec's encoder
  // ("-c:v libx264 -pix_fmt yuv420p"); for audio "-b:a <n>k" follows a re-encode when bitRateK > 0.
  static QStringList streamCodec(Kind kind, MediaCodecID sourceCodec, const QString& targetPath,
                                 int bitRateK = 0);

  // "-bsf:a aac_adtstoasc" when AAC is copied out of MPEG-TS (an HLS download) or a bare ADTS stream, whose
  // packets carry ADTS headers that an MP4 or Matroska file must not hold; empty otherwise. sourceFormat is
  // the probe's demuxer name, audioCodecArguments what streamCodec() gave for the audio.
  static QStringList audioBitstreamFilter(const QString& sourceFormat, MediaCodecID sourceCodec,
                                          const QStringList& audioCodecArguments);

  // "-c:s mov_text -metadata:s:s:0 language=eng" for the target's container; empty when it takes no text
  // subtitles.
  static QStringList subtitleCodec(const QString& targetPath, const QString& language);

  // The encoder libavcodec picks for a codec, e.g. libx264 for H.264; the codec's short name when none.
  static QString encoderName(MediaCodecID codec);
  // Options an encoder needs to give files that every player opens (H.264/HEVC in 4:2:0).
  static QStringList encoderOptions(MediaCodecID codec);

  // ISO 639-2 (bibliographic) code of a language tag such as "en", "en-US", "pt_BR"; "und" when unknown.
  static QString iso6392(const QString& language);
};

}  // namespace Fetchora
