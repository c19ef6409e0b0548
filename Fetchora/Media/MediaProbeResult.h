#pragma once

#include <QImage>
#include <QString>

#include "Fetchora/Media/MediaCodecID.h"

namespace Fetchora {

// What MediaProbe read from one file or link.
struct MediaProbeResult {
  bool ok = false;
  QString errorText;  // why the probe failed; empty on success
  // The file was read and holds no audio or video (no known kind, a header cut short, no stream): shown not
  // to be media. A probe that failed for any other reason (the module not there, a file that cannot be
  // opened) tells nothing of the file.
  bool notMedia = false;

  QString formatName;       // libavformat's demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  MediaCodecID videoCodec;  // none without a video stream (a cover picture is not one)
  MediaCodecID audioCodec;  // none without an audio stream
  bool hasVideo = false;
  bool hasAudio = false;
  double durationSeconds = 0;                    // 0 when unknown
  QString durationText = QStringLiteral("N/A");  // "HH:MM:SS" rounded to the second, "N/A" when unknown
  int width = -1;                                // -1 without video
  int height = -1;
  int videoBitRate = 0;  // kbit/s, 0 when unknown
  int audioBitRate = 0;  // kbit/s, 0 when unknown
  int audioChannels = 0;
  int subtitleStreams = 0;
  qint64 fileSize = 0;  // bytes; for a link what the server announced, else 0
  QImage thumbnail;     // only when asked for, and only for video
};

}  // namespace Fetchora
