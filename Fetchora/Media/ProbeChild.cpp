/*
 * Runs a media probe in the helper program fetchora-probe and carries its result back as one line
 * of JSON. parse() reads back what arguments() writes, and decode() reads what encode() writes, so
 * both ends share one format. probe() starts the helper through ChildRun on a worker thread,
 * collects its standard output and last error line, and waits with a bound. decode() then checks
 * every field before it builds a MediaProbeResult. Any failure, from a missing helper to an answer
 * out of range, becomes a not-ok result whose error text names the path and the helper.
 */
#include "ProbeChild.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Fetchora/Download/SiteNumber.h"
#include "Fetchora/FetchoraModule.h"
#include "Fetchora/Media/SampleCount.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/ChildRun.h"

namespace Fetchora::ProbeChild {

namespace {

// The answer holds the thumbnail as PNG: a picture of 8K by 8K compresses far below this; anything longer
// is no answer of the helper's.
constexpr qsizetype kLongestAnswer = 256 * 1024 * 1024;
// Longest error or format text: encode() cuts to it, decode() refuses anything longer, and the
// kept error line is cut to it too.
constexpr qsizetype kLongestErrorText = 2000;
// More channels than any layout libavutil names.
constexpr int kMostChannels = 1024;
constexpr int kMostStreams = 1 << 20;

// Only a JSON boolean counts; a number or a string here gets the whole answer refused.
std::optional<bool> flag(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

// A whole number up to most, as SiteNumber::wholeInt judges it, and none otherwise.
std::optional<int> count(const QJsonObject& object, const char* key, double most) {
  return SiteNumber::wholeInt(object.value(QLatin1String(key)), most);
}

// A side of a picture: -1 without one.
std::optional<int> side(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // -1 is the no-picture value that encode() writes; 0 and anything else below 1 are refused.
  if (value.isDouble() && value.toDouble() == -1) return -1;
  const std::optional<int> pixels = SiteNumber::wholeInt(value, SiteNumber::kMostPixels);
  if (!pixels || *pixels < 1) return std::nullopt;
  return pixels;
}

// The number must be whole and also known to the av module, which makes decoding depend on the
// module loading; 0 passes as the no-stream codec.
std::optional<MediaCodecID> codec(const QJsonObject& object, const char* key) {
  const std::optional<qint64> raw = SiteNumber::whole<qint64>(
      SiteNumber::measure(object.value(QLatin1String(key)), SiteNumber::kMostCount));
  return raw ? MediaCodecID::fromRawValue(*raw) : std::nullopt;
}

std::optional<QString> text(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString() || value.toString().size() > kLongestErrorText) return std::nullopt;
  return value.toString();
}

// The thumbnail: none ("") or a PNG picture, read back as the probe makes its pictures.
std::optional<QImage> picture(const QJsonObject& object) {
  const QJsonValue value = object.value(QLatin1String("thumbnail"));
  if (!value.isString()) return std::nullopt;
  // An empty string means no thumbnail, which is what encode() sends for a null image.
  if (value.toString().isEmpty()) return QImage();
  const QByteArray::FromBase64Result png =
      QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Invalid base64 aborts the decoding rather than having its bad characters skipped.
  if (!png) return std::nullopt;
  QBuffer buffer;
  buffer.setData(png.decoded);
  QImageReader reader(&buffer, "png");
  // The size is taken from the PNG header before any decoding, so an oversized picture is refused
  // without being decoded.
  if (reader.size().width() < 1 || reader.size().height() < 1 ||
      reader.size().width() > SiteNumber::kMostPixels || reader.size().height() > SiteNumber::kMostPixels) {
    return std::nullopt;
  }
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image.convertToFormat(QImage::Format_RGB888);
}

MediaProbeResult notProbed(const QString& path, const QString& why) {
  MediaProbeResult result;
  result.errorText = QStringLiteral("%1: could not be probed (%2)").arg(path, why);
  return result;
}

QThread* helperThread() {
  return workerThread(QStringLiteral("fetchora-probe-helper"));
}

}  // namespace

// The helper is wanted only when the file lists more samples than kMostSamplesInProcess.
bool wanted(const QString& path) {
  return listedSamples(path, kMostSamplesInProcess) > kMostSamplesInProcess;
}

QString program() {
  const QString path = moduleFolder() + QStringLiteral("/fetchora-probe");
  const QFileInfo file(path);
  // Empty when the helper is missing or not executable, and probe() then fails at once.
  return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

QStringList arguments(const QString& path, const MediaProbe::Options& options) {
  QStringList list;
  if (options.thumbnail) {
    // Seventeen significant digits, so the seconds that parse() reads back equal the double that
    // was sent.
    list << QStringLiteral("--thumbnail") << QString::number(options.pictureSeconds, 'g', 17);
  }
  if (options.fromHeader) list << QStringLiteral("--header");
  if (options.timeoutMs > 0) list << QStringLiteral("--timeout-ms") << QString::number(options.timeoutMs);
  list << QStringLiteral("--") << path;
  return list;
}

// Example: "--thumbnail 4 --header -- /a.mkv" gives that path with a thumbnail at 4 s and
// fromHeader set. Unknown options, a flag missing its value, a bad number or no "--" at all give
// none.
std::optional<std::pair<QString, MediaProbe::Options>> parse(const QStringList& arguments) {
  MediaProbe::Options options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) {
      // Exactly one argument must follow "--": more, or none, and the whole line is refused.
      if (i + 2 != arguments.size()) return std::nullopt;
      return std::pair{arguments[i + 1], options};
    }
    const bool hasValue = i + 1 < arguments.size();
    bool number = false;
    if (argument == QLatin1String("--thumbnail") && hasValue) {
      options.thumbnail = true;
      options.pictureSeconds = arguments[++i].toDouble(&number);
      if (!number || !std::isfinite(options.pictureSeconds)) return std::nullopt;
    } else if (argument == QLatin1String("--header")) {
      options.fromHeader = true;
    } else if (argument == QLatin1String("--timeout-ms") && hasValue) {
      options.timeoutMs = arguments[++i].toInt(&number);
      if (!number || options.timeoutMs < 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // Reached only when no "--" was found.
  return std::nullopt;
}

QByteArray encode(const MediaProbeResult& result) {
  QByteArray png;
  // A null thumbnail leaves png empty, and it goes out as the empty string.
  if (!result.thumbnail.isNull()) {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    result.thumbnail.save(&buffer, "PNG");
  }
  const QJsonObject object{
      {QStringLiteral("ok"), result.ok},
      {QStringLiteral("notMedia"), result.notMedia},
      {QStringLiteral("error"), result.errorText.left(kLongestErrorText)},
      {QStringLiteral("format"), result.formatName.left(kLongestErrorText)},
      {QStringLiteral("videoCodec"), result.videoCodec.rawValue()},
      {QStringLiteral("audioCodec"), result.audioCodec.rawValue()},
      {QStringLiteral("hasVideo"), result.hasVideo},
      {QStringLiteral("hasAudio"), result.hasAudio},
      {QStringLiteral("seconds"), result.durationSeconds},
      {QStringLiteral("width"), result.width},
      {QStringLiteral("height"), result.height},
      {QStringLiteral("videoKbps"), result.videoBitRate},
      {QStringLiteral("audioKbps"), result.audioBitRate},
      {QStringLiteral("channels"), result.audioChannels},
      {QStringLiteral("subtitles"), result.subtitleStreams},
      {QStringLiteral("size"), result.fileSize},
      {QStringLiteral("thumbnail"), QString::fromLatin1(png.toBase64())},
  };
  // Compact JSON plus a newline keeps the whole answer on one line.
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<MediaProbeResult> decode(const QByteArray& answer, QString* why) {
  const auto refuse = [why](const QString& what) -> std::optional<MediaProbeResult> {
    if (why) *why = what;
    return std::nullopt;
  };
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
  // Anything that is not a JSON object, including an empty answer, is refused with the parser's
  // message.
  if (!document.isObject()) return refuse(QStringLiteral("no answer: ") + error.errorString());
  const QJsonObject object = document.object();

  const std::optional<bool> ok = flag(object, "ok");
  const std::optional<bool> notMedia = flag(object, "notMedia");
  const std::optional<bool> hasVideo = flag(object, "hasVideo");
  const std::optional<bool> hasAudio = flag(object, "hasAudio");
  const std::optional<QString> errorText = text(object, "error");
  const std::optional<QString> format = text(object, "format");
  const std::optional<MediaCodecID> video = codec(object, "videoCodec");
  const std::optional<MediaCodecID> audio = codec(object, "audioCodec");
  const std::optional<double> seconds =
      SiteNumber::measure(object.value(QLatin1String("seconds")), SiteNumber::kMostSeconds);
  const std::optional<int> width = side(object, "width");
  const std::optional<int> height = side(object, "height");
  const std::optional<int> videoKbps = count(object, "videoKbps", SiteNumber::kMostKbps);
  const std::optional<int> audioKbps = count(object, "audioKbps", SiteNumber::kMostKbps);
  const std::optional<int> channels = count(object, "channels", kMostChannels);
  const std::optional<int> subtitles = count(object, "subtitles", kMostStreams);
  const std::optional<qint64> size = SiteNumber::wholeBytes(object.value(QLatin1String("size")));
  const std::optional<QImage> thumbnail = picture(object);
  // Every field must be present and in range; a single bad field refuses the whole answer rather
  // than falling back to a default.
  if (!ok || !notMedia || !hasVideo || !hasAudio || !errorText || !format || !video || !audio || !seconds ||
      !width || !height || !videoKbps || !audioKbps || !channels || !subtitles || !size || !thumbnail) {
    return refuse(QStringLiteral("an answer with a field missing or out of range"));
  }
  // A success names no error and is media; a failure always names its error.
  if (*ok != errorText->isEmpty() || (*ok && *notMedia)) {
    // Example: ok true with a non-empty error, ok false with an empty error, or ok true with
    // notMedia true all land here.
    return refuse(QStringLiteral("an answer that both succeeds and fails"));
  }
  MediaProbeResult result;
  result.ok = *ok;
  result.notMedia = *notMedia;
  result.errorText = *errorText;
  result.formatName = *format;
  result.videoCodec = *video;
  result.audioCodec = *audio;
  result.hasVideo = *hasVideo;
  result.hasAudio = *hasAudio;
  result.durationSeconds = *seconds;
  // The text is rebuilt from the seconds rather than sent, so it always matches them.
  result.durationText = MediaProbe::durationText(*seconds);
  result.width = *width;
  result.height = *height;
  result.videoBitRate = *videoKbps;
  result.audioBitRate = *audioKbps;
  result.audioChannels = *channels;
  result.subtitleStreams = *subtitles;
  result.fileSize = *size;
  result.thumbnail = *thumbnail;
  return result;
}

MediaProbeResult probe(const QString& path, const MediaProbe::Options& options, const QString& helper,
                       std::chrono::milliseconds bound) {
  // Every failure names the helper, so that whoever reads the log knows which program to look for.
  const QString named = helper.isEmpty() ? moduleFolder() + QStringLiteral("/fetchora-probe") : helper;
  // helper is empty when program() found nothing, and the message then names the place where it
  // was looked for.
  if (helper.isEmpty()) {
    return notProbed(path, QStringLiteral("the probe helper %1 is not there or cannot be run").arg(named));
  }
  QThread* thread = helperThread();
  if (QThread::currentThread() == thread) {
    // Waiting here would hold the very thread that reads the helper.
    return notProbed(path, QStringLiteral("the probe helper %1 was asked for on its own thread").arg(named));
  }

  // Shared with the callbacks, which may still run after probe() has returned on a timeout, so
  // they always write into live memory.
  struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    ChildRunOutcome outcome;
    QByteArray answer;
    QByteArray lastError;
    bool tooLong = false;
    // Weak, and set only after create(), so the output callback can stop the run without keeping
    // it alive.
    std::weak_ptr<ChildRun> run;
  };
  const auto waiting = std::make_shared<Waiting>();

  ChildRun::Config config;
  config.thread = thread;
  config.program = helper;
  config.arguments = arguments(path, options);
  config.standardOutputAsItComes = true;
  config.onStandardOutput = [waiting](const QByteArray& bytes) {
    std::shared_ptr<ChildRun> run;
    {
      const std::lock_guard lock(waiting->mutex);
      if (waiting->tooLong) return;
      // Past kLongestAnswer the bytes are dropped, tooLong is set and the run is stopped outside
      // the lock; output after that is ignored.
      if (waiting->answer.size() + bytes.size() > kLongestAnswer) {
        waiting->tooLong = true;
        waiting->answer.clear();
        run = waiting->run.lock();
      } else {
        waiting->answer += bytes;
      }
    }
    if (run) run->stop();
  };
  config.onStandardError = [waiting](const QByteArray& line) {
    const std::lock_guard lock(waiting->mutex);
    // Only the last non-empty line is kept, cut to kLongestErrorText, for the message about a
    // nonzero exit.
    if (!line.trimmed().isEmpty()) waiting->lastError = line.left(kLongestErrorText);
  };
  const std::shared_ptr<ChildRun> run = ChildRun::create(std::move(config));
  waiting->run = run;
  // The end callback sets ended under the mutex and wakes the waiter; the predicate covers an end
  // that arrives before the wait begins.
  run->start([waiting](const ChildRunOutcome& outcome) {
    const std::lock_guard lock(waiting->mutex);
    waiting->outcome = outcome;
    waiting->ended = true;
    waiting->changed.notify_all();
  });

  std::unique_lock lock(waiting->mutex);
  bool timedOut = false;
  if (!waiting->changed.wait_for(lock, bound, [&] { return waiting->ended; })) {
    // Stopped as every child is: SIGINT, then SIGTERM, then SIGKILL, each after its bound.
    timedOut = true;
    // The lock is let go while stopping, so the run's callbacks, which take the same mutex, are
    // not held up meanwhile.
    lock.unlock();
    run->stop();
    lock.lock();
    // The second wait covers both escalation steps plus 2 s to spare.
    const auto escalation = ChildRun::kTermAfter + ChildRun::kKillAfter + std::chrono::seconds(2);
    if (!waiting->changed.wait_for(lock, escalation, [&] { return waiting->ended; })) {
      return notProbed(path, QStringLiteral("the probe helper %1 did not end").arg(named));
    }
  }
  const ChildRunOutcome outcome = waiting->outcome;
  // A timed-out run reports the timeout even if it ended afterwards. Example: a bound of 20500 ms
  // reads "20 s", because of integer division.
  if (timedOut) {
    return notProbed(
        path,
        QStringLiteral("the probe helper %1 took longer than %2 s").arg(named).arg(bound.count() / 1000));
  }
  // An answer over the size limit is reported as such, whatever way the helper then ended.
  if (waiting->tooLong) {
    return notProbed(path, QStringLiteral("the answer of the probe helper %1 is too long").arg(named));
  }
  if (!outcome.started) {
    return notProbed(path,
                     QStringLiteral("the probe helper %1 did not start: %2").arg(named, outcome.startError));
  }
  if (outcome.crashed) {
    return notProbed(
        path, QStringLiteral("the probe helper %1 was ended by signal %2").arg(named).arg(outcome.signal));
  }
  // A nonzero exit carries the helper's last error line, which is why standard error is collected.
  if (outcome.exitCode != 0) {
    return notProbed(path, QStringLiteral("the probe helper %1 failed (%2): %3")
                               .arg(named)
                               .arg(outcome.exitCode)
                               .arg(QString::fromUtf8(waiting->lastError)));
  }
  QString why;
  // Only a clean exit reaches decoding, and a not-ok result inside the answer is passed on as the
  // helper's own.
  std::optional<MediaProbeResult> result = decode(waiting->answer, &why);
  if (!result) {
    return notProbed(path, QStringLiteral("the answer of the probe helper %1: %2").arg(named, why));
  }
  return *result;
}

}  // namespace Fetchora::ProbeChild
