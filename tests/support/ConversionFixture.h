#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

#include "Services/ConverterServices/ConverterMediaService.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/Format/FormatDetail.h"
#include "support/ClipMaker.h"
#include "support/MediaStreams.h"
#include "support/TemporaryOutputs.h"
#include "support/TestEnvironment.h"

// Jobs of the converter for tests: clips made by ffmpeg, jobs made by the real probe, what ffprobe sees
// in an output, and stand-in converters for the outcomes real ffmpeg cannot be made to produce on demand.
// Header-only: it needs the application's headers, which only the application's test programs have.
namespace ConversionFixture {

inline constexpr int kWait = 60000;

inline QString folder() {
  static const QString made = TestEnvironment::makeFolder(QStringLiteral("conversion"));
  return made;
}

// A clip's shape: seconds long, of the given size and container, with video and audio.
inline ClipMaker::Clip shape(double seconds, int width = 320, int height = 240,
                             const QString& container = "mp4") {
  ClipMaker::Clip clipShape;
  clipShape.seconds = seconds;
  clipShape.width = width;
  clipShape.height = height;
  clipShape.container = container;
  return clipShape;
}

// A clip under the process's own folder, made once.
inline QString clip(const QString& name, const ClipMaker::Clip& clipShape = {}) {
  const QString path = folder() + QStringLiteral("/clips/") + name;
  EXPECT_TRUE(ClipMaker::make(path, clipShape)) << "could not make " << name.toStdString();
  return path;
}

using MediaStreams::Stream;
using MediaStreams::streamsOf;

inline QString describe(const std::vector<Stream>& streams) {
  QStringList parts;
  for (const Stream& s : streams) {
    parts << (s.type == QLatin1String("video")
                  ? QStringLiteral("%1 %2x%3").arg(s.codec).arg(s.width).arg(s.height)
                  : s.codec);
  }
  return parts.join(QLatin1Char(' '));
}

// The job the converting screen would get for the file: probed, listed with Fetchora, the format applied.
// Null when the probe refused the file.
inline std::shared_ptr<ConverterMetaInfo> probedJob(
    const QString& path, const QString& outputFolder,
    const FormatDetail& format = FormatDetail::builtInDefault()) {
  struct Result {
    std::atomic<bool> done{false};
    std::shared_ptr<ConverterMetaInfo> job;
  };
  auto result = std::make_shared<Result>();
  ConverterMediaService::addMedia(QUrl::fromLocalFile(path), QUrl::fromLocalFile(outputFolder),
                                  ClipMaker::ffmpegPath(), format,
                                  [result](ConverterMediaService::Added added) {
                                    result->job = std::move(added.job);
                                    result->done = true;
                                  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return result->done.load(); }, kWait));
  return result->done ? result->job : nullptr;
}

// An executable shell script standing in for ffmpeg. It is given ffmpeg's arguments; "$target" is the
// path of the output (the last "file:" argument).
inline QString fakeConverter(const QString& name, const QByteArray& body) {
  const QString path = folder() + QStringLiteral("/fakes/") + name;
  TestEnvironment::writeFile(
      path, "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\ntarget=\"${last#file:}\"\n" + body + "\n");
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace ConversionFixture
