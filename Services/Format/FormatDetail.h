#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// One output format: container and variant, frame size and codecs. Copied freely.
//
// Two formats are the same format when their container and variant names agree: a recent-format entry
// written by an older catalogue with other sizes or codecs still names the same choice.
struct FormatDetail {
  QString categoryName;  // catalogue entry (container), e.g. "MP4"
  QString title;         // variant within it, e.g. "Same as source"
  qint64 width = -1;     // pixels; -1 keeps the source's width
  qint64 height = -1;    // pixels; -1 keeps the source's height
  qint64 audioID = 0;    // ffmpeg codec id of the audio stream; 0: no audio stream
  qint64 videoID = 0;    // ffmpeg codec id of the video stream; 0: no video stream
  QString suffix;        // file extension with its leading dot, e.g. ".mp4"

  // MP4, same as source, H.264 and AAC: what new jobs get when the recent formats name nothing usable.
  static FormatDetail builtInDefault();

  // The seven keys of a recent-format entry. None unless every key is there with its type ("categoryName",
  // "title", "suffix" strings; "width", "height", "audioID", "videoID" integers).
  static std::optional<FormatDetail> fromDictionary(const QVariantMap& dictionary);
  QVariantMap toDictionary() const;

  // "<categoryName> <title>", as the format buttons show it before shortening.
  QString displayName() const;

  friend bool operator==(const FormatDetail& a, const FormatDetail& b) {
    return a.categoryName == b.categoryName && a.title == b.title;
  }
};
