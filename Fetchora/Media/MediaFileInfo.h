#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

// What one side of a conversion job knows about its file.
struct MediaFileInfo {
  QUrl fileURL;
  QImage thumbnail;  // null for audio, and for a file whose picture could not be read
  QString durationText = QStringLiteral("N/A");  // "HH:MM:SS", rounded to the second; "N/A" when unknown
  qint64 fileSize = 0;                           // bytes
  float width = -1;                              // pixels; -1 (anything ≤ 0) without a picture
  float height = -1;
  QUrl subtitleURL;       // empty: no subtitle
  int qualityValue1 = 0;  // video bit rate in kbit/s, 0 when unknown or no video
  int qualityValue2 = 0;  // audio bit rate in kbit/s, 0 when unknown or no audio
  int audioChannels = 0;  // channels of its sound; 0 without sound or when unknown
};
