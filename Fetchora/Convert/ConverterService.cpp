/*
 * Builds ffmpeg argument lists for merging and fast-converting downloads and for converting jobs,
 * and starts ffmpeg runs for them. Download runs (addToConvert) report through a handle stored on
 * the download and end in finish(ok, message). Job runs (convert) are registered under the job's
 * ID, describe their output and end in finish(code). A run refused because ffmpeg is not a program
 * still calls back later, on the ffmpeg worker thread, unless Fetchora is shutting down. The
 * ffmpeg path is kept process-wide under its own mutex.
 */
#include "ConverterService.h"

// Only the codec-id numbers are taken from libavcodec's header.
extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

#include "Fetchora/Convert/FFmpegArguments.h"
#include "Fetchora/Convert/FFmpegRun.h"
#include "Fetchora/Convert/FFmpegRunRegistry.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/LocalPath.h"

using Fetchora::FFmpegArguments;
using Fetchora::FFmpegRun;
using Fetchora::FFmpegRunOutcome;
using Fetchora::FFmpegRunRegistry;
using Fetchora::FFmpegTask;
using Fetchora::MediaProbe;
using Fetchora::MediaProbeResult;

namespace {

// The process-wide ffmpeg location; each read and write takes gPathMutex.
std::mutex gPathMutex;
std::optional<QUrl> gFfmpegPath;

using Kind = FFmpegArguments::Kind;

// A path counts only when it is set, is not empty, is executable and is not a folder, since a
// folder can carry the executable permission.
bool isProgram(const std::optional<QString>& path) {
  return path && !path->isEmpty() && QFileInfo(*path).isExecutable() && !QFileInfo(*path).isDir();
}

// Calls back on the ffmpeg thread, like every run does, so that a caller never sees its closure run inside
// its own call.
void callLater(std::function<void()> f) {
  // The closure is moved into the task and dropped without running when Fetchora is shutting down.
  Fetchora::runOn(Fetchora::workerThread(QStringLiteral("fetchora-ffmpeg")), [f = std::move(f)] {
    if (!Fetchora::isShuttingDown()) {
      f();
    }
  });
}

MediaCodecID probedCodec(const QString& path, Kind kind) {
  const MediaProbeResult probed = MediaProbe::header(path);
  return kind == Kind::Video ? probed.videoCodec : probed.audioCodec;
}

// The even frame size ffmpeg's encoders accept (libx264 refuses odd sizes); 0 when there is none.
int evenSize(float value) {
  // A value that is not finite, is below 2 or is above a million has no size. Otherwise the
  // fraction is cut off and the low bit cleared: 721.6 gives 720, 1081 gives 1080 and 2.5 gives 2.
  if (!std::isfinite(value) || value < 2 || value > 1e6f) {
    return 0;
  }
  return static_cast<int>(value) & ~1;
}

// What ffmpeg wrote is what the job's target describes from now on, not what the source promised: a
// truncated source gives a shorter file, an odd frame size an even one. An output with nothing to play is
// refused.
QString describeOutput(ConverterInfo& job, const QString& output) {
  const MediaProbeResult probed = MediaProbe::header(output);
  // This is recorded before the checks below, so the job knows what the output holds even when it
  // is refused; an unreadable probe leaves it unknown.
  job.setOutputHasPicture(probed.ok ? std::optional<bool>(probed.hasVideo) : std::nullopt);
  // Only a file shown not to be media is refused: one that cannot be read now (the probe not there) is
  // ffmpeg's whole output all the same, and its record waits for a later look.
  if (probed.notMedia) {
    return QStringLiteral("The converted file holds no readable audio or video");
  }
  if (!probed.ok) {
    return {};
  }
  const qint64 size = QFileInfo(output).size();
  // Duration, size and frame size are written in one locked change. Width and height change only
  // when the output has video, so an audio-only output keeps the target's earlier frame size.
  job.updateTargetMediaInfo([&probed, size](MediaFileInfo& target) {
    target.durationText = probed.durationText;
    target.fileSize = size;
    if (probed.hasVideo) {
      target.width = static_cast<float>(probed.width);
      target.height = static_cast<float>(probed.height);
    }
  });
  return {};
}

// The most channels an encoder of the codec writes. libavcodec cannot tell: WMA lists no layouts and refuses
// more than two at its start, and ffmpeg quietly folds a 5.1 source down for the MP3 encoder.
int mostChannels(MediaCodecID codec) {
  // Example: a six-channel source converted to MP3 is capped at 2 and to AC3 stays at 6; a codec
  // not listed here sets no limit.
  switch (codec.rawValue()) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      return 2;
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
      return 6;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
      return 8;
    default:
      return INT_MAX;
  }
}

// The last element of argv reaches ffmpeg as its output; every input is given with -i.
QStringList inputsOf(const QStringList& arguments) {
  // Collects the path after each -i whose value starts with file:, without that prefix. For
  // example, ["-i", "file:/a.mp4", "-i", "x"] gives ["/a.mp4"]. A trailing -i is not read because
  // nothing follows it.
  QStringList inputs;
  for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("-i") && arguments[i + 1].startsWith(QLatin1String("file:"))) {
      inputs << arguments[i + 1].mid(5);
    }
  }
  return inputs;
}

}  // namespace

std::optional<QUrl> ConverterService::ffmpegPath() {
  std::lock_guard lock(gPathMutex);
  return gFfmpegPath;
}

void ConverterService::setFfmpegPath(const std::optional<QUrl>& path) {
  std::lock_guard lock(gPathMutex);
  gFfmpegPath = path;
}

std::map<qint64, std::shared_ptr<FFmpegTask>> ConverterService::taskInfo() {
  return FFmpegRunRegistry::byNumber();
}

// Maps the first video stream of input 0 and the first audio stream of input 1, plus the first
// subtitle stream of input 2 when a subtitle codec was found. The list goes to finish within this
// call, and no run is started.
void ConverterService::Download_GetFastMergeString(const QUrl& videoURL, const QUrl& audioURL,
                                                   const QUrl& subtitleURL, const QString& subtitleLanguage,
                                                   const QUrl& targetURL, const ArgumentsHandler& finish) {
  const QString video = Fetchora::localPath(videoURL);
  const QString audio = Fetchora::localPath(audioURL);
  const QString subtitle = Fetchora::localPath(subtitleURL);
  const QString target = Fetchora::localPath(targetURL);
  const QStringList subtitleCodec =
      subtitle.isEmpty() ? QStringList() : FFmpegArguments::subtitleCodec(target, subtitleLanguage);
  // The audio input's whole probe result is kept, because its format name feeds the choice of
  // bitstream filter.
  const MediaProbeResult audioProbed = MediaProbe::header(audio);

  QStringList arguments = FFmpegArguments::head();
  arguments << "-i" << FFmpegArguments::fileArgument(video) << "-i" << FFmpegArguments::fileArgument(audio);
  // Input and map numbering must agree: the subtitle, when present, is input 2 in both places, and
  // in the single-media builder below it is input 1.
  if (!subtitleCodec.isEmpty()) {
    arguments << "-i" << FFmpegArguments::fileArgument(subtitle);
  }
  arguments << "-map"
            << "0:v:0"
            << "-map"
            << "1:a:0";
  if (!subtitleCodec.isEmpty()) {
    arguments << "-map"
              << "2:s:0";
  }
  const QStringList audioCodec = FFmpegArguments::streamCodec(Kind::Audio, audioProbed.audioCodec, target);
  arguments << FFmpegArguments::streamCodec(Kind::Video, probedCodec(video, Kind::Video), target)
            << audioCodec
            << FFmpegArguments::audioBitstreamFilter(audioProbed.formatName, audioProbed.audioCodec,
                                                     audioCodec)
            << subtitleCodec << FFmpegArguments::tail(target);
  if (finish) {
    finish(arguments);
  }
}

void ConverterService::Download_GetFastConvertVideoString(const QUrl& mediaURL, const QUrl& subtitleURL,
                                                          const QString& subtitleLanguage,
                                                          const QUrl& targetURL,
                                                          const ArgumentsHandler& finish) {
  const QString media = Fetchora::localPath(mediaURL);
  const QString subtitle = Fetchora::localPath(subtitleURL);
  const QString target = Fetchora::localPath(targetURL);
  const QStringList subtitleCodec =
      subtitle.isEmpty() ? QStringList() : FFmpegArguments::subtitleCodec(target, subtitleLanguage);
  const MediaProbeResult probed = MediaProbe::header(media);

  QStringList arguments = FFmpegArguments::head();
  arguments << "-i" << FFmpegArguments::fileArgument(media);
  if (!subtitleCodec.isEmpty()) {
    arguments << "-i" << FFmpegArguments::fileArgument(subtitle);
  }
  // A "video" format may carry its own sound; it is kept when there is one.
  arguments << "-map"
            << "0:v:0"
            << "-map"
            << "0:a:0?";
  if (!subtitleCodec.isEmpty()) {
    arguments << "-map"
              << "1:s:0";
  }
  arguments << FFmpegArguments::streamCodec(Kind::Video, probed.videoCodec, target);
  // Audio codec options are added only when the header shows audio, matching the optional 0:a:0?
  // map.
  if (probed.hasAudio) {
    const QStringList audioCodec = FFmpegArguments::streamCodec(Kind::Audio, probed.audioCodec, target);
    arguments << audioCodec
              << FFmpegArguments::audioBitstreamFilter(probed.formatName, probed.audioCodec, audioCodec);
  }
  arguments << subtitleCodec << FFmpegArguments::tail(target);
  if (finish) {
    finish(arguments);
  }
}

void ConverterService::Download_GetFastConvertAudioString(const QUrl& mediaURL, const QUrl& targetURL,
                                                          int bitRate, const ArgumentsHandler& finish) {
  const QString media = Fetchora::localPath(mediaURL);
  const QString target = Fetchora::localPath(targetURL);
  const MediaProbeResult probed = MediaProbe::header(media);
  const QStringList audioCodec =
      FFmpegArguments::streamCodec(Kind::Audio, probed.audioCodec, target, bitRate);

  QStringList arguments = FFmpegArguments::head();
  arguments << "-i" << FFmpegArguments::fileArgument(media) << "-map"
            << "0:a:0" << audioCodec
            << FFmpegArguments::audioBitstreamFilter(probed.formatName, probed.audioCodec, audioCodec)
            << FFmpegArguments::tail(target);
  if (finish) {
    finish(arguments);
  }
}

void ConverterService::addToConvert(const std::optional<QString>& ffmpegPaths,
                                    const std::shared_ptr<DownloaderInfo>& downloadInfo,
                                    const QStringList& str, const ProgressHandler& progress,
                                    const DownloadFinishHandler& finish, const Namer& namer) {
  // The handle is shared by the download and both run handlers. When its cancelMarker is -1,
  // progress is silenced and the done handler discards the output.
  auto handle = std::make_shared<ConverterTaskHandle>();
  if (downloadInfo) {
    // The downloading tab reads it on the main thread while this runs on a Fetchora thread.
    std::atomic_store(&downloadInfo->converterTask, handle);
  }
  // Without a runnable ffmpeg, the download's process number is reset to 0 and finish still gets a
  // failure, after this call returns.
  if (!isProgram(ffmpegPaths)) {
    if (downloadInfo) {
      downloadInfo->converterProcessID.store(0);
    }
    callLater([finish] {
      if (finish) {
        finish(false, QStringLiteral("ffmpeg not found"));
      }
    });
    return;
  }

  // The download's own duration is preferred; when it is unknown, the header of the first -i input
  // gives the duration that is passed to the run.
  double duration = downloadInfo ? downloadInfo->duration.load() : 0;
  if (duration <= 0) {
    const QStringList inputs = inputsOf(str);
    if (!inputs.isEmpty()) {
      duration = MediaProbe::header(inputs.first()).durationSeconds;
    }
  }

  auto run = FFmpegRun::create(*ffmpegPaths, str, duration);
  const qint64 number = run->number();
  if (downloadInfo) {
    downloadInfo->converterProcessID.store(number);
  }
  FFmpegRunRegistry::add(run);

  FFmpegRun* self = run.get();  // the run outlives its own handlers
  if (namer) run->setNamer(namer);
  run->setProgressHandler([progress, handle](double fraction) {
    if (progress && handle->cancelMarker.load() != -1) {
      progress(fraction);
    }
  });
  // The run is removed from the registry first in every case. A shutdown or a cancel removes any
  // target the run created and calls nothing. A failure removes the target and records on the
  // handle whether the input was unreadable and which signal ended a crash. A success reports full
  // progress before finish.
  run->setDoneHandler([self, number, handle, progress, finish](const FFmpegRunOutcome& outcome) {
    FFmpegRunRegistry::remove(number, 0, nullptr);
    if (Fetchora::isShuttingDown() || handle->cancelMarker.load() == -1) {
      self->removeCreatedTarget();
      return;
    }
    const bool ok = outcome.succeeded();
    if (!ok) {
      self->removeCreatedTarget();
      handle->inputUnreadable = outcome.inputUnreadable;
      handle->stoppedBySignal = outcome.crashed ? outcome.signal : 0;
    } else if (progress) {
      progress(1.0);
    }
    if (finish) {
      finish(ok, outcome.message);
    }
  });
  run->start();
}

// Builds a job's conversion arguments from copies of its source, target and codec choices.
// convertTime fills in the duration only when the job has none: 90 with an unknown duration sets
// 90 seconds, while 90 with a known 120 changes nothing.
QStringList ConverterService::Convert_GetConvertString(const std::shared_ptr<ConverterInfo>& mediaInfo,
                                                       int convertTime) {
  if (!mediaInfo) {
    return {};
  }
  if (convertTime > 0 && mediaInfo->sourceDurationSeconds() <= 0) {
    mediaInfo->setSourceDurationSeconds(convertTime);
  }
  const MediaFileInfo source = mediaInfo->sourceMediaInfo();
  const MediaFileInfo target = mediaInfo->targetMediaInfo();
  const MediaCodecInfo codecs = mediaInfo->targetCodecInfo();

  QStringList arguments = FFmpegArguments::head();
  arguments << "-i" << FFmpegArguments::fileArgument(Fetchora::localPath(source.fileURL));
  // A codec of none drops that kind of stream with -vn or -an. Otherwise the first stream of that
  // kind is mapped, with ? so that a source without one does not make ffmpeg fail.
  if (codecs.videoCodec.isNone()) {
    arguments << "-vn";
  } else {
    // "V", not "v": a cover picture of an audio file is not a video to convert.
    arguments << "-map"
              << "0:V:0?"
              << "-c:v" << FFmpegArguments::encoderName(codecs.videoCodec)
              << FFmpegArguments::encoderOptions(codecs.videoCodec);
    // The frame size is passed only when both sides give an even size above zero: 1921x1080 asks
    // for 1920x1080, and 0x1080 asks for nothing.
    const QSize size = requestedFrameSize(target.width, target.height);
    if (!size.isEmpty()) {
      arguments << "-s" << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }
  }
  if (codecs.audioCodec.isNone()) {
    arguments << "-an";
  } else {
    arguments << "-map"
              << "0:a:0?"
              << "-c:a" << FFmpegArguments::encoderName(codecs.audioCodec);
    // Asked for, not left to ffmpeg: the row has told the user this number.
    const int channels = outputAudioChannels(codecs.audioCodec, source.audioChannels);
    // Example: a 6-channel source converted to MP3 gives -ac 2, while to AAC it stays at 6 and no
    // -ac is written; an unknown count of 0 writes none.
    if (channels > 0 && channels != source.audioChannels) {
      arguments << "-ac" << QString::number(channels);
    }
  }
  arguments << FFmpegArguments::tail(Fetchora::localPath(target.fileURL));
  return arguments;
}

// Zero stands for unknown, when there is no audio codec or no known source channel count.
int ConverterService::outputAudioChannels(MediaCodecID audioCodec, int sourceChannels) {
  if (audioCodec.isNone() || sourceChannels <= 0) {
    return 0;
  }
  return std::min(sourceChannels, mostChannels(audioCodec));
}

QSize ConverterService::requestedFrameSize(float width, float height) {
  const int evenWidth = evenSize(width);
  const int evenHeight = evenSize(height);
  return evenWidth > 0 && evenHeight > 0 ? QSize(evenWidth, evenHeight) : QSize();
}

// Without a runnable ffmpeg or without a job, finish gets -1 later on the ffmpeg thread, and
// nothing is registered.
void ConverterService::convert(const std::optional<QString>& ffmpegPaths,
                               const std::shared_ptr<ConverterInfo>& mediaInfo, const QStringList& str,
                               const ProgressHandler& progress, const ConvertFinishHandler& finish,
                               const Namer& namer) {
  if (!isProgram(ffmpegPaths) || !mediaInfo) {
    callLater([finish] {
      if (finish) {
        finish(-1);
      }
    });
    return;
  }
  const qint64 converterID = mediaInfo->converterID();
  // What an earlier run's output held says nothing of this one's.
  mediaInfo->setOutputHasPicture(std::nullopt);
  auto run = FFmpegRun::create(*ffmpegPaths, str, mediaInfo->sourceDurationSeconds());
  const qint64 number = run->number();
  // The run makes the target's folder and is given describeOutput() as its output check, whose
  // non-empty answer names why an output is refused. It is registered under both its number and
  // the job's ID.
  run->setMakeTargetFolder(true);
  run->setOutputCheck([mediaInfo](const QString& output) { return describeOutput(*mediaInfo, output); });
  if (namer) run->setNamer(namer);
  FFmpegRunRegistry::add(run, converterID);

  FFmpegRun* self = run.get();
  // Progress goes straight to the caller, with no cancel marker in between as a download run has.
  run->setProgressHandler(progress);
  run->setDoneHandler([self, number, converterID, mediaInfo, finish](const FFmpegRunOutcome& outcome) {
    bool interrupted = false;
    // Removing the run also reports whether it was interrupted and hands back the closures waiting
    // on that interruption. Those closures run after the job's failure fields are set and before
    // finish.
    const auto interruptDone = FFmpegRunRegistry::remove(number, converterID, &interrupted);
    if (Fetchora::isShuttingDown()) {
      self->removeCreatedTarget();
      return;
    }
    // The code finish receives is 0 for success and kInterruptedCode when the run was interrupted.
    // It is -1 when ffmpeg never started, and otherwise ffmpeg's exit code, or 1 when a failed
    // run's exit code is 0.
    int code = 0;
    if (interrupted) {
      code = ConverterService::kInterruptedCode;
    } else if (!outcome.started) {
      code = -1;
    } else if (!outcome.succeeded()) {
      code = outcome.exitCode != 0 ? outcome.exitCode : 1;
    }
    if (code != 0) {
      self->removeCreatedTarget();
    }
    // An interruption is not a failure: the failure text and signal are cleared for it, as for a
    // success.
    const bool failed = code != 0 && code != ConverterService::kInterruptedCode;
    mediaInfo->setFailureText(failed ? outcome.lastErrorLine : QString());
    mediaInfo->setFailureSignal(failed && outcome.crashed ? outcome.signal : 0);
    for (const auto& done : interruptDone) {
      done();
    }
    if (finish) {
      finish(code);
    }
  });
  run->start();
}
