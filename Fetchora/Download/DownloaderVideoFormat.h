#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// One stream a page offers, as the option sheets list it.
struct DownloaderVideoFormat {
  QString format;      // the downloader's format id, passed back in DownloaderInfo::formatCodes
  QString descript;    // height as text ("240"); empty for audio and unknown heights
  qint64 size = 0;     // bytes; 0 when the page gives no size
  QString ext;         // container extension of the stream ("mp4", "m4a", "webm")
  int resolution = 0;  // height in lines for a video stream, bit rate in kbit/s for an audio stream
  // A video stream's own sound: whether it carries audio; none when the page does not say.
  std::optional<bool> hasOwnAudio;
};
