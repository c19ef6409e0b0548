#pragma once

#include <QString>

// One output format: container and variant, frame size and codecs. Copied freely.
struct FormatDetail {
  QString categoryName;  // catalogue entry (container), e.g. "MP4"
  QString title;         // variant within it, e.g. "Same as source"
  qint64 width = -1;     // pixels; -1 keeps the source's width
  qint64 height = -1;    // pixels; -1 keeps the source's height
  qint64 audioID = 0;    // ffmpeg codec id of the audio stream; 0: no audio stream
  qint64 videoID = 0;    // ffmpeg codec id of the video stream; 0: no video stream
  QString suffix;        // file extension with its leading dot, e.g. ".mp4"
};
