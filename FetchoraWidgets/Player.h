#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>

class PlayerProgress;

namespace Fetchora {
class PlayerEngine;
}

// Plays one local media file inside a widget, on libmpv. The video fills the host view given to
// initWithView() (a child widget of ours that lets mouse events through to the host), drawn with OpenGL
// where the display renders directly and by mpv's software renderer otherwise (see setVideoOutput()). libmpv
// is reached through Fetchora's player module, loaded by the first initWithView(); without it initWithView()
// fails, logged. A file that turns out unplayable once opened is reported to the delegate (cannotPlay()).
//
// A Player lives on the main thread and is called only there. mpv wakes us on its own threads; those
// wakeups are queued to the main thread, where the delegate is called, never after mpv_quit().
// The operations are virtual so that a caller can stand a recording double in for the engine.
class Player : public QObject {
  Q_OBJECT

 public:
  explicit Player(QObject* parent = nullptr);
  ~Player() override;  // runs mpv_quit()

  // Creates the mpv core for fileName (a local path or a file: URL) with its video inside view. Nothing
  // plays before show(true). False when the core cannot be made, or when this player was initialised before.
  virtual bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate);

  // true: shows the video and plays (the file is opened once the video surface exists);
  // false: hides the video and pauses.
  virtual void show(bool visible);

  // Plays. At the end the player goes back to the start, paused, and the next start plays from there.
  virtual void start_pause();
  virtual void pause();

  // Jumps to percent (0 to 100) of the file.
  virtual void seek(double percent);

  // Changes mpv's volume (0 to 100, up to 130 amplified) by step.
  virtual void addVolume(double step);

  // Frees the render context, then the core. Afterwards every call does nothing and the delegate hears
  // nothing more; calling it again is harmless.
  virtual void mpv_quit();

  // The mpv audio output driver for players initialised afterwards ("null" keeps a host silent);
  // empty, the default, lets mpv choose.
  static void setAudioOutput(const QString& driver);

  // How players initialised afterwards draw their video: "opengl", "software", or empty, the default: OpenGL
  // where the display renders directly, mpv's software renderer where OpenGL would itself be drawn in
  // software (a virtual or remote display, LIBGL_ALWAYS_SOFTWARE), which would cost tens of megabytes
  // of compiler for the rest of the process.
  static void setVideoOutput(const QString& renderer);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Fetchora::PlayerEngine* engine_ = nullptr;  // made at the first initWithView(), released with this player
};
