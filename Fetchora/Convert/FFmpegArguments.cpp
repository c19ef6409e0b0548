/*
 * Assembles the parts of ffmpeg command lines that the builders share: the fixed head and tail,
 * file arguments, per-stream codec choices, an AAC bitstream filter and subtitle options. Stream
 * and subtitle choices ask the av module about the target's container, which it knows from the
 * target path. When the module is missing or the container is unknown, the stream choices fall
 * back to "copy" and subtitles are left out. Language tags become ISO 639-2 codes through QLocale.
 */
#include "FFmpegArguments.h"

// Only the codec-id numbers are taken from libavcodec's header; the container questions go to the probe
// module.
extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "Fetchora/Media/AvModule.h"

using Fetchora::AvModule;

namespace Fetchora {

namespace {

// The muxer answers "unknown" for containers without a codec list (mp3, ogg, flac …); those take their own
// default codec.
bool containerTakes(AvModule& av, const QString& targetPath, const AvModule::ContainerCodecs& container,
                    qint64 codec, FFmpegArguments::Kind kind) {
  // A negative answer means the muxer cannot tell. In that case the codec counts as taken only
  // when it is the container's own default for this stream kind.
  const int answer = av.containerTakes(targetPath, codec);
  if (answer >= 0) {
    return answer == 1;
  }
  const qint64 own = kind == FFmpegArguments::Kind::Video ? container.video : container.audio;
  return own == codec;
}

}  // namespace

QString FFmpegArguments::fileArgument(const QString& path) {
  return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QString FFmpegArguments::targetPathOf(const QStringList& arguments) {
  // The search runs from the end because tail() puts the output last, and inputs also carry
  // "file:". mid(5) strips that five-character prefix.
  for (auto it = arguments.crbegin(); it != arguments.crend(); ++it) {
    if (it->startsWith(QLatin1String("file:"))) {
      return it->mid(5);
    }
  }
  return {};
}

QStringList FFmpegArguments::head() {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-n")};
}

QStringList FFmpegArguments::tail(const QString& targetPath) {
  return {QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
          fileArgument(targetPath)};
}

QStringList FFmpegArguments::streamCodec(Kind kind, MediaCodecID sourceCodec, const QString& targetPath,
                                         int bitRateK) {
  const QString option = kind == Kind::Video ? QStringLiteral("-c:v") : QStringLiteral("-c:a");
  AvModule* av = Fetchora::avModule();
  // There is no container when the module is absent or the target's extension names no known
  // muxer.
  const auto container = av ? av->container(targetPath) : std::nullopt;
  if (!container) {
    // ffmpeg itself reports the unknown container.
    return {option, QStringLiteral("copy")};
  }
  // A source without a codec is never copied; it gets the encoder of the container's own codec.
  if (!sourceCodec.isNone() && containerTakes(*av, targetPath, *container, sourceCodec.rawValue(), kind)) {
    return {option, QStringLiteral("copy")};
  }
  const qint64 own = kind == Kind::Video ? container->video : container->audio;
  // If the container's raw codec id has no MediaCodecID, the none codec is used, and its encoder
  // name comes from the module.
  const MediaCodecID target = MediaCodecID::fromRawValue(own).value_or(MediaCodecID::none);
  QStringList arguments{option, encoderName(target)};
  arguments << encoderOptions(target);
  // The bit rate is added only when re-encoding, e.g. bitRateK 192 appends "-b:a 192k".
  if (kind == Kind::Audio && bitRateK > 0) {
    arguments << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(bitRateK);
  }
  return arguments;
}

QStringList FFmpegArguments::audioBitstreamFilter(const QString& sourceFormat, MediaCodecID sourceCodec,
                                                  const QStringList& audioCodecArguments) {
  // A copy is exactly two items, the option and "copy". A re-encode carries an encoder name and
  // maybe options, so it never matches.
  const bool copied = audioCodecArguments.size() == 2 && audioCodecArguments.at(1) == QLatin1String("copy");
  const bool adts = sourceFormat == QLatin1String("mpegts") || sourceFormat == QLatin1String("aac");
  if (!copied || !adts || sourceCodec.rawValue() != AV_CODEC_ID_AAC) {
    return {};
  }
  return {QStringLiteral("-bsf:a"), QStringLiteral("aac_adtstoasc")};
}

QStringList FFmpegArguments::subtitleCodec(const QString& targetPath, const QString& language) {
  AvModule* av = Fetchora::avModule();
  if (!av || !av->container(targetPath)) {
    return {};
  }
  // The list order sets the preference: a container taking both mov_text and SubRip gets mov_text.
  for (AVCodecID codec : {AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_WEBVTT}) {
    if (av->containerTakes(targetPath, codec) == 1) {
      const MediaCodecID id = MediaCodecID::fromRawValue(codec).value_or(MediaCodecID::none);
      return {QStringLiteral("-c:s"), encoderName(id), QStringLiteral("-metadata:s:s:0"),
              QStringLiteral("language=") + iso6392(language)};
    }
  }
  return {};
}

QString FFmpegArguments::encoderName(MediaCodecID codec) {
  AvModule* av = Fetchora::avModule();
  // Without the module no codec but "none" can be made, and no file can be added to convert.
  return av ? av->encoderName(codec.rawValue()) : QString();
}

QStringList FFmpegArguments::encoderOptions(MediaCodecID codec) {
  const auto id = codec.rawValue();
  if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) {
    return {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
  }
  return {};
}

QString FFmpegArguments::iso6392(const QString& language) {
  // Only the part before the first '-' or '_' is kept, so "pt_BR" becomes "pt" and "en-US" becomes
  // "en".
  const QString primary = language.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).trimmed();
  if (primary.isEmpty()) {
    return QStringLiteral("und");
  }
  const QLocale::Language found = QLocale::codeToLanguage(primary, QLocale::AnyLanguageCode);
  if (found == QLocale::AnyLanguage || found == QLocale::C) {
    return QStringLiteral("und");
  }
  // This asks for the bibliographic code; an empty answer means the language has none, which also
  // maps to "und".
  const QString code = QLocale::languageToCode(found, QLocale::ISO639Part2B);
  return code.isEmpty() ? QStringLiteral("und") : code;
}

}  // namespace Fetchora
