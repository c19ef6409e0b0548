#pragma once

#include <QString>
#include <QStringList>

// Media files for tests are made by ffmpeg at test time from its lavfi sources; none is committed.
namespace ClipMaker {

struct Clip {
  int width = 320;
  int height = 240;
  double seconds = 4;
  bool video = true;
  bool audio = true;
  int audioChannels = 1;      // 1, 2 or 6 (5.1)
  QString container = "mp4";  // file extension; ffmpeg picks the muxer from it
  QStringList extraArgs;      // encoder options placed before the output
  // A still picture (red, 64x64, JPEG) kept as the file's cover, which libavformat lists as a video stream.
  // For a sound-only clip: audio and no video.
  bool coverPicture = false;
};

// An MP3 of the given length with a cover picture.
Clip mp3WithCover(double seconds = 4);

// Runs ffmpeg with the given arguments (after -hide_banner -loglevel error -y); true on exit 0.
bool runFfmpeg(const QStringList& args, QString* errorText = nullptr);

// Makes a clip at path (its folder is created); an existing file is reused, so a test may ask twice.
bool make(const QString& path, const Clip& clip = {});

// Path of the ffmpeg the build linked beside the program, or the one on PATH.
QString ffmpegPath();

}  // namespace ClipMaker
