/*
 * Probes a local file or an http(s) link with libavformat and fills a MediaProbeResult, then
 * exposes that probe and a few codec and container lookups through the AvModule interface.
 * probeMedia opens the input under an optional deadline and reads stream info unless the header
 * already tells all. It then picks the first non-cover picture stream and the best sound stream
 * and copies their codec, size, channels and rates into the result. When asked, thumbnailOf seeks
 * near a chosen time and decodes one picture, which imageOf converts to RGB. The exported
 * fetchoraAvModule1 hands out a single static Av object.
 */
#include "Fetchora/Media/AvModule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/parseutils.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>

using Fetchora::MediaProbe;
using Fetchora::MediaProbeResult;

namespace {

using Clock = std::chrono::steady_clock;

// Applies to links when options.timeoutMs is zero or less; a local file then gets no deadline at
// all.
constexpr int kLinkTimeoutMs = 15000;
// A seek lands on the key frame before the picture time; decoding on from there is bounded so that a file
// with sparse key frames cannot keep the probe busy.
constexpr int kMaxFramesAfterSeek = 300;

// The default of time_point::max() means the interrupt callback never fires; probeMedia moves it
// only when a timeout applies.
struct Deadline {
  Clock::time_point at = Clock::time_point::max();
};

// libavformat polls this during blocking reads and opens; a nonzero return aborts the call in
// progress.
int interruptAtDeadline(void* opaque) {
  const auto* deadline = static_cast<const Deadline*>(opaque);
  return Clock::now() >= deadline->at ? 1 : 0;
}

QString avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// Deleters for unique_ptr, so each libav object is released on every early return of the functions
// below.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFreer {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Only http and https count as links; any other scheme, or none, is handled as a local path.
bool isLink(const QString& location) {
  const QUrl url(location);
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Rounds to the nearest kbit/s, e.g. 127499 gives 127 and 128000 gives 128; a zero or negative
// (unknown) rate gives 0.
int kbits(int64_t bitsPerSecond) {
  return bitsPerSecond > 0 ? static_cast<int>(std::llround(bitsPerSecond / 1000.0)) : 0;
}

// The picture streams of audio files (covers) are not video.
int findVideoStream(AVFormatContext* format) {
  // Takes the first qualifying stream in file order rather than asking av_find_best_stream, as is
  // done for sound.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

double lengthSeconds(AVFormatContext* format) {
  // The container's length is in AV_TIME_BASE units (microseconds); without it, the longest stream
  // length is taken, e.g. 90000 ticks at 1/90000 is 1 s, and 0 when no length is known.
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    return format->duration / static_cast<double>(AV_TIME_BASE);
  }
  double longest = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
  }
  return longest;
}

// Whether the header alone told what a probe gives: the codec of every picture and sound stream, the size of
// each picture, the rate and channels of each sound, and a length.
bool headerTellsAll(AVFormatContext* format) {
  // Streams of other kinds, such as subtitles, are ignored; at least one picture or sound stream
  // must be present, otherwise find_stream_info still runs.
  bool any = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (p->codec_id == AV_CODEC_ID_NONE || p->width <= 0 || p->height <= 0) {
        return false;
      }
      any = true;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0) {
        return false;
      }
      any = true;
    }
  }
  return any && lengthSeconds(format) > 0;
}

QImage imageOf(const AVFrame* frame) {
  if (frame->width <= 0 || frame->height <= 0) {
    return {};
  }
  // Converts at the same width and height, so only the pixel format changes, to packed RGB24 to
  // match QImage::Format_RGB888.
  std::unique_ptr<SwsContext, ScaleFreer> scaler(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                     frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) {
    return {};
  }
  QImage image(frame->width, frame->height, QImage::Format_RGB888);
  if (image.isNull()) {
    return {};
  }
  // RGB24 is a single packed plane, written straight into the image's bytes with the image's own
  // line stride.
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
      frame->height) {
    return {};
  }
  return image;
}

// The picture at or after `wanted` (the stream's time base; none: the first picture), decoding on from where
// the stream stands; the last picture when the stream ends before, and *reached false. With skipEarly,
// frames before `wanted` that no other frame refers to are not decoded at all: they are never shown, and no
// later frame depends on them.
QImage decodePicture(AVFormatContext* format, int streamIndex, int64_t wanted, bool skipEarly,
                     bool* reached) {
  *reached = false;
  AVStream* stream = format->streams[streamIndex];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) {
    return {};
  }
  std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0) {
    return {};
  }

  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  // lastGood holds the latest received frame, so a stream that ends early can still return its
  // last picture.
  std::unique_ptr<AVFrame, FrameFreer> lastGood(av_frame_alloc());
  if (!packet || !frame || !lastGood) {
    return {};
  }
  bool haveFrame = false;
  // decoded counts frames actually received; frames dropped by skip_frame never arrive and are not
  // counted toward kMaxFramesAfterSeek.
  int decoded = 0;

  // True when the frame just received is the one to show.
  auto take = [&]() -> bool {
    av_frame_unref(lastGood.get());
    av_frame_move_ref(lastGood.get(), frame.get());
    haveFrame = true;
    ++decoded;
    if (wanted == AV_NOPTS_VALUE) {
      return true;
    }
    const int64_t at = lastGood->best_effort_timestamp;
    // A frame without a timestamp is taken as the one to show, since it cannot be compared with
    // wanted.
    return at == AV_NOPTS_VALUE || at >= wanted || decoded >= kMaxFramesAfterSeek;
  };
  auto drain = [&]() -> bool {
    while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      if (take()) {
        return true;
      }
    }
    return false;
  };

  bool done = false;
  // Packets of every stream are read, since the demuxer interleaves them; those of other streams
  // are only released.
  while (!done && av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      // The decoder decodes on this thread, so it reads the setting afresh for each packet.
      const bool early =
          skipEarly && wanted != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE && packet->pts < wanted;
      // E.g. wanted 900 and a packet with pts 600: non-reference frames in it are discarded;
      // packets at or after 900, or without pts, decode in full.
      codec->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      if (avcodec_send_packet(codec.get(), packet.get()) >= 0) {
        done = drain();
      }
    }
    av_packet_unref(packet.get());
  }
  if (!done) {
    // End of input: skipping is turned off and a null packet flushes the frames the decoder still
    // holds, which may include the wanted one.
    codec->skip_frame = AVDISCARD_DEFAULT;
    avcodec_send_packet(codec.get(), nullptr);
    done = drain();
  }
  *reached = done;
  // Returns the wanted frame when reached, otherwise the last one decoded, or a null image when
  // nothing decoded.
  return haveFrame ? imageOf(lastGood.get()) : QImage();
}

// To the key frame before the picture time; when that fails, to the start, and the first picture is taken.
void seekBefore(AVFormatContext* format, int streamIndex, int64_t* wanted) {
  // AVSEEK_FLAG_BACKWARD lands on the key frame at or before the target; on failure wanted becomes
  // AV_NOPTS_VALUE, so the first picture from the start is taken.
  if (av_seek_frame(format, streamIndex, *wanted, AVSEEK_FLAG_BACKWARD) < 0) {
    *wanted = AV_NOPTS_VALUE;
    av_seek_frame(format, streamIndex, 0, AVSEEK_FLAG_BACKWARD);
  }
}

QImage thumbnailOf(AVFormatContext* format, int streamIndex, double durationSeconds, double pictureSeconds) {
  AVStream* stream = format->streams[streamIndex];
  int64_t wanted = AV_NOPTS_VALUE;
  // A time of 0, or one at or past the end, means the first picture; e.g. 10 s with start 0 and
  // time base 1/1000 gives wanted 10000.
  if (pictureSeconds > 0 && durationSeconds > pictureSeconds) {
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    wanted = start + av_rescale_q(static_cast<int64_t>(pictureSeconds * AV_TIME_BASE), AV_TIME_BASE_Q,
                                  stream->time_base);
    seekBefore(format, streamIndex, &wanted);
  }
  bool reached = false;
  QImage picture = decodePicture(format, streamIndex, wanted, true, &reached);
  // The second pass runs only when a time was wanted and the first pass ended before it, and
  // decodes without skipping.
  if (!reached && wanted != AV_NOPTS_VALUE) {
    // A stream that ends before the picture time shows its last picture, which skipping may have passed
    // over: decoded again in full.
    seekBefore(format, streamIndex, &wanted);
    picture = decodePicture(format, streamIndex, wanted, false, &reached);
  }
  return picture;
}

// libavformat read the file and found no media in it: no kind it knows, or its header ended early.
bool readAndRefused(int error) {
  // Only these two codes count as "not media"; any other failure says nothing of what the file
  // holds.
  return error == AVERROR_INVALIDDATA || error == AVERROR_EOF;
}

MediaProbeResult probeMedia(const QString& location, const MediaProbe::Options& options) {
  MediaProbeResult result;
  const bool link = isLink(location);
  // A local path must be an existing regular file before libavformat is asked to open it.
  if (!link && !QFileInfo(location).isFile()) {
    result.errorText = QStringLiteral("%1: No such file").arg(location);
    return result;
  }

  Deadline deadline;
  const int timeoutMs = options.timeoutMs > 0 ? options.timeoutMs : (link ? kLinkTimeoutMs : 0);
  if (timeoutMs > 0) {
    deadline.at = Clock::now() + std::chrono::milliseconds(timeoutMs);
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    result.errorText = QStringLiteral("out of memory");
    return result;
  }
  // Set before opening so the open itself can be interrupted; deadline is declared before format,
  // so it outlives the context that points to it.
  raw->interrupt_callback.callback = interruptAtDeadline;
  raw->interrupt_callback.opaque = &deadline;

  AVDictionary* settings = nullptr;
  QByteArray address;
  if (link) {
    address = location.toUtf8();
    // Links may use only these protocols; rw_timeout is in microseconds, so 15000 ms becomes
    // 15000000.
    av_dict_set(&settings, "protocol_whitelist", "http,https,tcp,tls,crypto", 0);
    av_dict_set_int(&settings, "rw_timeout", static_cast<int64_t>(timeoutMs) * 1000, 0);
  } else {
    // "file:" keeps a path that looks like a protocol ("a:b.mp4") a path.
    address = "file:" + QFileInfo(location).absoluteFilePath().toUtf8();
    av_dict_set(&settings, "protocol_whitelist", "file", 0);
  }
  // On failure avformat_open_input frees the context itself, which is why raw is wrapped in
  // unique_ptr only after success.
  const int opened = avformat_open_input(&raw, address.constData(), nullptr, &settings);
  av_dict_free(&settings);
  if (opened < 0) {
    result.errorText = QStringLiteral("%1: %2").arg(location, avErrorText(opened));
    // A link's failure may be a network error, so only local files can be marked notMedia.
    result.notMedia = !link && readAndRefused(opened);
    return result;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  // With fromHeader, the slower stream-info pass is skipped only when headerTellsAll finds codec,
  // size, rate and length already known.
  const int found = options.fromHeader && headerTellsAll(format.get())
                        ? 0
                        : avformat_find_stream_info(format.get(), nullptr);
  if (found < 0) {
    result.errorText = QStringLiteral("%1: %2").arg(location, avErrorText(found));
    result.notMedia = !link && readAndRefused(found);
    return result;
  }

  const int videoIndex = findVideoStream(format.get());
  // Returns a negative error when the file has no sound stream, the same test as the video index
  // below.
  const int audioIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (videoIndex < 0 && audioIndex < 0) {
    result.errorText = QStringLiteral("%1: no audio or video stream").arg(location);
    result.notMedia = !link;
    return result;
  }

  result.ok = true;
  result.formatName = QString::fromUtf8(format->iformat->name);
  result.durationSeconds = lengthSeconds(format.get());
  result.durationText = MediaProbe::durationText(result.durationSeconds);
  if (link) {
    // avio_size is negative when the server gives no length, clamped to 0.
    result.fileSize = format->pb ? std::max<int64_t>(avio_size(format->pb), 0) : 0;
  } else {
    result.fileSize = QFileInfo(location).size();
  }

  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) ++result.subtitleStreams;
  }

  int64_t audioBits = 0;
  if (audioIndex >= 0) {
    const AVCodecParameters* audio = format->streams[audioIndex]->codecpar;
    result.hasAudio = true;
    // A codec id without a MediaCodecID is recorded as none rather than failing the probe.
    result.audioCodec = MediaCodecID::fromRawValue(audio->codec_id).value_or(MediaCodecID::none);
    result.audioChannels = audio->ch_layout.nb_channels;
    audioBits = audio->bit_rate;
    result.audioBitRate = kbits(audioBits);
  }
  if (videoIndex >= 0) {
    const AVCodecParameters* video = format->streams[videoIndex]->codecpar;
    result.hasVideo = true;
    result.videoCodec = MediaCodecID::fromRawValue(video->codec_id).value_or(MediaCodecID::none);
    // -1 marks a size the header did not give.
    result.width = video->width > 0 ? video->width : -1;
    result.height = video->height > 0 ? video->height : -1;
    int64_t videoBits = video->bit_rate;
    // Matroska and WebM keep no per-stream rate: what the file holds beyond the audio is the video's.
    if (videoBits <= 0 && format->bit_rate > audioBits) {
      videoBits = format->bit_rate - audioBits;
    }
    result.videoBitRate = kbits(videoBits);
    if (options.thumbnail) {
      // Decoding reads on from the current position, so it runs last, after every header field has
      // been taken.
      result.thumbnail =
          thumbnailOf(format.get(), videoIndex, result.durationSeconds, options.pictureSeconds);
    }
  }
  return result;
}

class Av final : public Fetchora::AvModule {
 public:
  MediaProbeResult probe(const QString& location, const MediaProbe::Options& options) override {
    return probeMedia(location, options);
  }

  bool codecKnown(qint64 codec) override {
    // The range check keeps out values that would not fit the AVCodecID enum before the descriptor
    // lookup.
    return codec >= 0 && codec <= INT_MAX && avcodec_descriptor_get(static_cast<AVCodecID>(codec));
  }

  QString codecName(qint64 codec) override {
    return QString::fromUtf8(avcodec_get_name(static_cast<AVCodecID>(codec)));
  }

  QString encoderName(qint64 codec) override {
    const auto id = static_cast<AVCodecID>(codec);
    // Falls back to the codec's name when this libavcodec build has no encoder for it.
    if (const AVCodec* encoder = avcodec_find_encoder(id)) {
      return QString::fromUtf8(encoder->name);
    }
    return QString::fromUtf8(avcodec_get_name(id));
  }

  std::optional<ContainerCodecs> container(const QString& fileName) override {
    // The container is guessed from the file name's extension alone; nullptr when libavformat
    // knows none.
    const AVOutputFormat* format = containerOf(fileName);
    if (!format) {
      return std::nullopt;
    }
    return ContainerCodecs{format->video_codec, format->audio_codec};
  }

  int containerTakes(const QString& fileName, qint64 codec) override {
    const AVOutputFormat* format = containerOf(fileName);
    // avformat_query_codec gives 1 when the container can hold the codec, 0 when it cannot, and a
    // negative value when it does not know.
    return format ? avformat_query_codec(format, static_cast<AVCodecID>(codec), FF_COMPLIANCE_NORMAL) : 0;
  }

  double secondsOfTime(const QString& text) override {
    int64_t micros = 0;
    const QByteArray bytes = text.trimmed().toUtf8();
    // Parsed as a duration, e.g. "1:30" is 90 s and "2.5" is 2.5 s; empty or unparsable text gives
    // -1.
    if (bytes.isEmpty() || av_parse_time(&micros, bytes.constData(), 1) < 0) {
      return -1;
    }
    return micros / 1e6;
  }

 private:
  static const AVOutputFormat* containerOf(const QString& fileName) {
    // Only the last path component is passed, so directory names cannot affect the guess.
    const QByteArray name = QFileInfo(fileName).fileName().toUtf8();
    return av_guess_format(nullptr, name.constData(), nullptr);
  }
};

}  // namespace

// Exported under C linkage for lookup by name; the static object is built on the first call and
// the same pointer is returned each time.
extern "C" Q_DECL_EXPORT Fetchora::AvModule* fetchoraAvModule1() {
  static Av module;
  return &module;
}
