#pragma once

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <vector>

#include "support/ClipMaker.h"

// What ffprobe (not our own probe) sees in a file, so that tests judge outputs by an independent reader.
namespace MediaStreams {

struct Stream {
  QString type;  // "video", "audio", "subtitle"
  QString codec;
  int width = 0;
  int height = 0;
  QString language;
  int channels = 0;  // of a sound
};

// The ffprobe beside the ffmpeg the tests use, or the one on PATH.
inline QString ffprobePath() {
  const QString beside = QFileInfo(QFileInfo(ClipMaker::ffmpegPath()).canonicalFilePath())
                             .dir()
                             .filePath(QStringLiteral("ffprobe"));
  return QFileInfo(beside).isExecutable() ? beside
                                          : QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

inline std::vector<Stream> streamsOf(const QString& path) {
  QProcess p;
  p.start(ffprobePath(), {"-v", "error", "-show_streams", "-of", "json", "--", path});
  p.waitForFinished(30000);
  std::vector<Stream> streams;
  const QJsonArray list =
      QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray();
  for (const QJsonValue& v : list) {
    const QJsonObject o = v.toObject();
    streams.push_back({o.value("codec_type").toString(), o.value("codec_name").toString(),
                       o.value("width").toInt(), o.value("height").toInt(),
                       o.value("tags").toObject().value("language").toString(), o.value("channels").toInt()});
  }
  return streams;
}

// The length ffprobe reads for a file or a link (a DASH or HLS manifest too), in seconds; 0 when none.
inline double durationOf(const QString& path) {
  QProcess p;
  p.start(ffprobePath(), {"-v", "error", "-show_format", "-of", "json", "--", path});
  p.waitForFinished(30000);
  return QJsonDocument::fromJson(p.readAllStandardOutput())
      .object()
      .value("format")
      .toObject()
      .value("duration")
      .toString()
      .toDouble();
}

// The kinds of stream in a file, in order ("video", "audio", "subtitle").
inline QStringList kindsOf(const QString& path) {
  QStringList kinds;
  for (const Stream& s : streamsOf(path)) kinds << s.type;
  return kinds;
}

}  // namespace MediaStreams
