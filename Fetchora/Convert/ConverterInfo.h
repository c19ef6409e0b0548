#pragma once

#include <QtGlobal>
#include <functional>
#include <mutex>
#include <optional>

#include "Fetchora/Media/MediaCodecInfo.h"
#include "Fetchora/Media/MediaFileInfo.h"

// One conversion job of FFmpegConvertService::ConvertingList, made by the probe and shared by
// std::shared_ptr with the application. The application changes the target side from the main thread while
// Fetchora's threads read it, so every member is read and written as a whole copy under the job's own lock;
// a change of one field is: copy, change, set (or one of the update…() calls, which do that under the lock).
class ConverterInfo {
 public:
  using StartHandler = std::function<void()>;
  using CancelHandler = std::function<void()>;
  using ResultHandler = std::function<void(bool ok)>;

  explicit ConverterInfo(qint64 converterID);
  ConverterInfo(const ConverterInfo&) = delete;
  ConverterInfo& operator=(const ConverterInfo&) = delete;

  // Unique in the process; FFmpegConvertService removes jobs from its list by it.
  qint64 converterID() const { return converterID_; }

  MediaCodecInfo sourceCodecInfo() const;
  void setSourceCodecInfo(const MediaCodecInfo& info);
  MediaCodecInfo targetCodecInfo() const;
  void setTargetCodecInfo(const MediaCodecInfo& info);

  MediaFileInfo sourceMediaInfo() const;
  void setSourceMediaInfo(const MediaFileInfo& info);
  MediaFileInfo targetMediaInfo() const;
  void setTargetMediaInfo(const MediaFileInfo& info);

  // Read-modify-write of one side under the job's lock; `change` must not call back into this job.
  void updateTargetCodecInfo(const std::function<void(MediaCodecInfo&)>& change);
  void updateTargetMediaInfo(const std::function<void(MediaFileInfo&)>& change);

  // Bound by the application; Fetchora never calls them.
  StartHandler startHandler() const;
  void setStartHandler(StartHandler handler);
  CancelHandler cancelHandler() const;
  void setCancelHandler(CancelHandler handler);
  ResultHandler resultHandler() const;
  void setResultHandler(ResultHandler handler);

  // The source's exact length in seconds (0 when unknown): the probe sets it, conversions scale their
  // progress by it.
  double sourceDurationSeconds() const;
  void setSourceDurationSeconds(double seconds);

  // Why the last conversion of this job failed, in one line (ffmpeg's last error line, for one); empty after
  // a success. Set before the finish closure runs.
  QString failureText() const;
  void setFailureText(const QString& text);
  // The signal that ended the last conversion of this job, 0 when none did; set with failureText.
  int failureSignal() const;
  void setFailureSignal(int signal);

  // Whether the file the last conversion wrote holds a picture, as the look at it before it took its name
  // found; none before any such look. Its record says "Video" or "Audio" by it.
  std::optional<bool> outputHasPicture() const;
  void setOutputHasPicture(std::optional<bool> picture);

 private:
  const qint64 converterID_;
  mutable std::mutex mutex_;
  MediaCodecInfo sourceCodecInfo_;
  MediaCodecInfo targetCodecInfo_;
  MediaFileInfo sourceMediaInfo_;
  MediaFileInfo targetMediaInfo_;
  QString failureText_;
  int failureSignal_ = 0;
  std::optional<bool> outputHasPicture_;
  StartHandler startHandler_;
  CancelHandler cancelHandler_;
  ResultHandler resultHandler_;
  double sourceDurationSeconds_ = 0;
};
