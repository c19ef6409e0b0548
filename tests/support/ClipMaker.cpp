/*
 * Builds test media by running ffmpeg on its lavfi generators: make turns a Clip into inputs for
 * test-pattern video, sine audio and a cover picture, and runFfmpeg runs them with quiet,
 * non-interactive, overwriting options, using the build's linked ffmpeg if present, else the one
 * on PATH.
 */
#include "support/ClipMaker.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace ClipMaker {

QString ffmpegPath() {
  const QString linked = QStringLiteral(QUILLON_BUILD_BIN) + "/Frameworks/ffmpeg";
  if (QFileInfo(linked).isExecutable()) {
    return linked;
  }
  return QStandardPaths::findExecutable("ffmpeg");
}

bool runFfmpeg(const QStringList& args, QString* errorText) {
  QProcess p;
  p.setProgram(ffmpegPath());
  p.setArguments(QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + args);
  p.start();
  // On the two-minute timeout the process is killed and waited for before returning, so no ffmpeg
  // outlives the call.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    if (errorText) {
      *errorText = "ffmpeg did not finish";
    }
    return false;
  }
  if (errorText) {
    *errorText = QString::fromUtf8(p.readAllStandardError());
  }
  // A crash counts as failure even if the exit code reads 0.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Clip mp3WithCover(double seconds) {
  Clip clip;
  clip.video = false;
  clip.coverPicture = true;
  clip.seconds = seconds;
  clip.container = "mp3";
  clip.extraArgs = {"-c:a", "libmp3lame", "-id3v2_version", "3"};
  return clip;
}

bool make(const QString& path, const Clip& clip) {
  // The existing file's shape is not checked, so a changed Clip at the same path keeps the old
  // file.
  if (QFileInfo::exists(path)) {
    return true;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString duration = QString::number(clip.seconds);
  QStringList args;
  if (clip.video) {
    args << "-f"
         << "lavfi"
         << "-i"
         << QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(clip.width).arg(clip.height).arg(duration);
  }
  if (clip.audio) {
    // Any channel count other than 1 or 6 becomes stereo.
    const QString layout = clip.audioChannels == 1 ? "mono" : clip.audioChannels == 6 ? "5.1" : "stereo";
    args << "-f"
         << "lavfi"
         << "-i"
         << QString("sine=frequency=440:sample_rate=44100:duration=%1,aformat=channel_layouts=%2")
                .arg(duration, layout);
  }
  // The maps take input 0 as the sine audio and input 1 as the picture, which holds only when
  // video is false.
  if (clip.coverPicture) {
    args << "-f"
         << "lavfi"
         << "-i"
         << "color=c=red:s=64x64:d=1"
         << "-map"
         << "0:a"
         << "-map"
         << "1:v"
         << "-frames:v"
         << "1"
         << "-c:v"
         << "mjpeg"
         << "-disposition:v:0"
         << "attached_pic";
  }
  // WebM clips keep their encoder's own pixel format.
  if (clip.video && clip.container != "webm") {
    args << "-pix_fmt"
         << "yuv420p";
  }
  args << clip.extraArgs << "-t" << duration << path;
  return runFfmpeg(args);
}

}  // namespace ClipMaker
