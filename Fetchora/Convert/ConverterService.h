#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Convert/FFmpegTask.h"

class DownloaderInfo;

// Builds ffmpeg command lines and runs them: the merge or conversion that follows a download, and the
// conversions of the converter. Runs happen on Fetchora's ffmpeg thread, which also calls every progress
// and finish closure; no call here waits for ffmpeg.
class ConverterService {
 public:
  using ArgumentsHandler = std::function<void(const QStringList& arguments)>;
  using ProgressHandler = std::function<void(double fraction)>;
  using DownloadFinishHandler = std::function<void(bool ok, const QString& message)>;
  using ConvertFinishHandler = std::function<void(int code)>;
  // Gives a finished output the target's name (a task's disk notes the record to write first): empty once
  // it has it, else why not (the output is then removed).
  using Namer = std::function<QString(const QString& outputPath, const QString& targetPath)>;

  // The ffmpeg program, set at launch; none when the application has none. Safe from any thread.
  static std::optional<QUrl> ffmpegPath();
  static void setFfmpegPath(const std::optional<QUrl>& path);

  // The ffmpeg runs that have not ended, by run number (a snapshot).
  static std::map<qint64, std::shared_ptr<Fetchora::FFmpegTask>> taskInfo();

  // The builders hand their argument list to `finish` before they return. The video and audio streams are
  // copied when the target's container (from its extension) takes them, else re-encoded with its own codec;
  // a subtitle becomes the container's text format (mov_text, srt, webvtt) tagged with the ISO 639-2 code of
  // subtitleLanguage, or is left out when the container takes none. subtitleURL may be empty.
  static void Download_GetFastMergeString(const QUrl& videoURL, const QUrl& audioURL, const QUrl& subtitleURL,
                                          const QString& subtitleLanguage, const QUrl& targetURL,
                                          const ArgumentsHandler& finish);
  static void Download_GetFastConvertVideoString(const QUrl& mediaURL, const QUrl& subtitleURL,
                                                 const QString& subtitleLanguage, const QUrl& targetURL,
                                                 const ArgumentsHandler& finish);
  // bitRate (kbit/s) is used only when the audio is re-encoded, and only when positive.
  static void Download_GetFastConvertAudioString(const QUrl& mediaURL, const QUrl& targetURL, int bitRate,
                                                 const ArgumentsHandler& finish);

  // Runs a builder's arguments for a download task. Sets the task's converterTask (markers 0) and
  // converterProcessID (the run's number in taskInfo()) before it returns. Progress is the fraction of the
  // task's duration written so far, below 1, then exactly 1.0 once after a successful exit; finish then
  // gets (exit code == 0, message whose first line says what ended a failed run: the signal, else ffmpeg's
  // last line at error level; FFmpegRunOutcome::lastErrorLine). A failed run removes the target it created
  // and, before finish, sets the task's converterTask->inputUnreadable when ffmpeg could not read a fetched
  // file as media and converterTask->stoppedBySignal to the signal that ended ffmpeg. When the task's
  // cancelMarker is -1 at exit, nothing is called and the run's target is removed. Without ffmpeg:
  // finish(false, "ffmpeg not found"). namer, when given, names the output on the ffmpeg thread once ffmpeg
  // has exited well; an answer refuses the output, which is removed, and finish gets false with that answer
  // first.
  static void addToConvert(const std::optional<QString>& ffmpegPaths,
                           const std::shared_ptr<DownloaderInfo>& downloadInfo, const QStringList& str,
                           const ProgressHandler& progress, const DownloadFinishHandler& finish,
                           const Namer& namer = {});

  // The arguments that convert the job's source into its target with the target's codecs:
  // -hide_banner -nostdin -n -i file:<source> (-vn | -map 0:v:0? -c:v <encoder> [-s WxH])
  // (-an | -map 0:a:0? -c:a <encoder> [-ac N]) -progress pipe:1 -nostats file:<target>, -ac where the
  // encoder takes fewer channels than the source has (outputAudioChannels). The whole source is
  // converted; convertTime (whole seconds, 0 when unknown) only scales the progress of a source whose exact
  // length the probe could not tell.
  static QStringList Convert_GetConvertString(const std::shared_ptr<ConverterInfo>& mediaInfo,
                                              int convertTime);
  // The frame size a conversion asks ffmpeg for (its -s) when the target is width by height: the even size
  // at or below it, which every encoder takes. Empty when none is asked for, and ffmpeg keeps the source's.
  static QSize requestedFrameSize(float width, float height);

  // The channels of a conversion's sound in audioCodec from a source of sourceChannels: the source's, or
  // as many as the encoder takes when it takes fewer (MP3, MP2 and WMA two, AC-3 six); 0 without either.
  static int outputAudioChannels(MediaCodecID audioCodec, int sourceChannels);

  // The code a conversion's finish gets when FFmpegConvertService::InterruptTask stopped it.
  static constexpr int kInterruptedCode = -10;

  // Runs a conversion: makes the target's folder, reports progress below 1, then finish(code) once after
  // ffmpeg exited: 0 on success, kInterruptedCode when FFmpegConvertService::InterruptTask stopped it, else
  // ffmpeg's exit code (-1 when it could not start). A run that fails or is interrupted removes the target it
  // created. The output is refused (and removed) only when it was read and holds no audio or video; namer,
  // when given, names it as addToConvert's does.
  static void convert(const std::optional<QString>& ffmpegPaths,
                      const std::shared_ptr<ConverterInfo>& mediaInfo, const QStringList& str,
                      const ProgressHandler& progress, const ConvertFinishHandler& finish,
                      const Namer& namer = {});
};
