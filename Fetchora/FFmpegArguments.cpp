/*
 * Builds pieces of ffmpeg command lines, asking libavformat which codecs the target's container
 * accepts, with the container guessed from the target's file name. head() and tail() frame a
 * command that refuses to overwrite, writes progress to standard output and names the target last
 * as a "file:" URL, which targetPathOf() finds again. streamCodec() chooses between copying the
 * source codec and encoding with the container's default codec. subtitleCodec() picks the first
 * text subtitle codec the container accepts and tags its language in ISO 639-2 form.
 */
#include "FFmpegArguments.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The guess rests on the file name's extension alone: an unknown extension gives null.
const AVOutputFormat* containerOf(const QString& targetPath) {
  const QByteArray name = QFileInfo(targetPath).fileName().toUtf8();
  return av_guess_format(nullptr, name.constData(), nullptr);
}

// avformat_query_codec answers "unknown" for muxers without a codec list (mp3, ogg, flac …); those take
// their own default codec.
bool containerTakes(const AVOutputFormat* container, AVCodecID codec, AVMediaType type) {
  // avformat_query_codec answers 1 for accepted, 0 for refused and a negative value when it cannot
  // tell.
  const int answer = avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL);
  if (answer >= 0) {
    return answer == 1;
  }
  const AVCodecID own = type == AVMEDIA_TYPE_VIDEO ? container->video_codec : container->audio_codec;
  return own == codec;
}

}  // namespace

// The "file:" prefix keeps ffmpeg from reading a path that contains ":" as a protocol. For
// example, "out/a.mp4" becomes "file:" followed by its absolute path.
QString FFmpegArguments::fileArgument(const QString& path) {
  return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QString FFmpegArguments::targetPathOf(const QStringList& arguments) {
  // The search runs from the end, so the output, which tail() puts last, wins over inputs that are
  // also given as "file:" URLs. mid(5) removes the five characters of "file:".
  for (auto it = arguments.crbegin(); it != arguments.crend(); ++it) {
    if (it->startsWith(QLatin1String("file:"))) {
      return it->mid(5);
    }
  }
  return {};
}

QStringList FFmpegArguments::head() {
  // -n makes ffmpeg refuse an existing target rather than overwrite it, and -nostdin keeps it from
  // reading the terminal.
  return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-n")};
}

QStringList FFmpegArguments::tail(const QString& targetPath) {
  // -progress pipe:1 writes key=value blocks to standard output for the caller to parse, and
  // -nostats leaves standard error to messages.
  return {QStringLiteral("-progress"), QStringLiteral("pipe:1"), QStringLiteral("-nostats"),
          fileArgument(targetPath)};
}

QStringList FFmpegArguments::streamCodec(Kind kind, MediaCodecID sourceCodec, const QString& targetPath,
                                         int bitRateK) {
  const QString option = kind == Kind::Video ? QStringLiteral("-c:v") : QStringLiteral("-c:a");
  const AVMediaType type = kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  const AVOutputFormat* container = containerOf(targetPath);
  if (!container) {
    // ffmpeg itself reports the unknown container.
    return {option, QStringLiteral("copy")};
  }
  // When the container accepts the source codec, the stream is copied without being encoded again.
  if (!sourceCodec.isNone() &&
      containerTakes(container, static_cast<AVCodecID>(sourceCodec.rawValue()), type)) {
    return {option, QStringLiteral("copy")};
  }
  // Otherwise the stream is encoded with the container's own default codec. For audio, a bitRateK
  // of 128 adds "-b:a 128k", while 0 or less keeps the encoder's default.
  const AVCodecID own = kind == Kind::Video ? container->video_codec : container->audio_codec;
  const MediaCodecID target = MediaCodecID::fromRawValue(own).value_or(MediaCodecID::none);
  QStringList arguments{option, encoderName(target)};
  arguments << encoderOptions(target);
  if (kind == Kind::Audio && bitRateK > 0) {
    arguments << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(bitRateK);
  }
  return arguments;
}

QStringList FFmpegArguments::subtitleCodec(const QString& targetPath, const QString& language) {
  const AVOutputFormat* container = containerOf(targetPath);
  if (!container) {
    return {};
  }
  // The order is the preference. Only a definite "1" counts, so a muxer that cannot tell gets no
  // subtitle arguments.
  for (AVCodecID codec : {AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_WEBVTT}) {
    if (avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL) == 1) {
      const MediaCodecID id = MediaCodecID::fromRawValue(codec).value_or(MediaCodecID::none);
      // Only the first subtitle stream of the output is tagged.
      return {QStringLiteral("-c:s"), encoderName(id), QStringLiteral("-metadata:s:s:0"),
              QStringLiteral("language=") + iso6392(language)};
    }
  }
  return {};
}

QString FFmpegArguments::encoderName(MediaCodecID codec) {
  const auto id = static_cast<AVCodecID>(codec.rawValue());
  // The name of the first encoder found for the codec, which can differ from the codec's name; the
  // codec's name is the fallback when no encoder is built in.
  if (const AVCodec* encoder = avcodec_find_encoder(id)) {
    return QString::fromUtf8(encoder->name);
  }
  return QString::fromUtf8(avcodec_get_name(id));
}

QStringList FFmpegArguments::encoderOptions(MediaCodecID codec) {
  const auto id = codec.rawValue();
  // Forces 4:2:0 chroma for H.264 and HEVC, so a source in another pixel format does not carry it
  // over.
  if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) {
    return {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
  }
  return {};
}

QString FFmpegArguments::iso6392(const QString& language) {
  // Only the primary subtag before "-" or "_" is used. For example, "en-US" gives "eng", and "de"
  // gives the bibliographic "ger".
  const QString primary = language.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).trimmed();
  if (primary.isEmpty()) {
    return QStringLiteral("und");
  }
  const QLocale::Language found = QLocale::codeToLanguage(primary, QLocale::AnyLanguageCode);
  // An unrecognised code and an empty result both give "und".
  if (found == QLocale::AnyLanguage || found == QLocale::C) {
    return QStringLiteral("und");
  }
  const QString code = QLocale::languageToCode(found, QLocale::ISO639Part2B);
  return code.isEmpty() ? QStringLiteral("und") : code;
}
