#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <optional>

#include "Fetchora/Player/PlayerEngine.h"

struct mpv_event;
struct mpv_handle;

namespace Fetchora {

class PlayerVideoView;

// Player's engine on libmpv. The video fills the host view given to initWithView() (a child widget of ours
// that lets mouse events through to the host), drawn with OpenGL where the platform has it and by mpv's
// software renderer otherwise. mpv wakes us on its own threads; those wakeups are queued to the main
// thread, where the delegate is called, never after quit().
class MpvPlayerEngine : public QObject, public PlayerEngine {
  Q_OBJECT

 public:
  MpvPlayerEngine();
  ~MpvPlayerEngine() override;

  bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate,
                    const QByteArray& audioOutput, const QByteArray& videoOutput) override;
  void show(bool visible) override;
  void start_pause() override;
  void pause() override;
  void seek(double percent) override;
  void addVolume(double step) override;
  void quit() override;
  void release() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void onWakeup(void* self);
  void handleEvents();
  void handleEvent(const mpv_event& event);
  void videoReady();
  void videoLost();
  void openWhenReady();
  void setPaused(bool paused);
  // Once the end is heard as well as known: back to the start, and the delegate is told.
  void reportEnd();
  void command(std::initializer_list<const char*> arguments);

  mpv_handle* core_ = nullptr;
  std::atomic<bool> wakeupPending_{false};
  QPointer<QWidget> host_;
  QPointer<QWidget> videoWidget_;
  PlayerVideoView* video_ = nullptr;  // valid while videoWidget_ is
  PlayerProgress* delegate_ = nullptr;
  QByteArray path_;
  bool shown_ = false;
  bool opened_ = false;
  bool atEnd_ = false;   // mpv's eof-reached
  bool paused_ = false;  // mpv's pause
  bool endReported_ = false;
  bool sizeReported_ = false;
  qint64 videoTrack_ = 0;                 // the open file's video track, 0 for none
  double position_ = 0;                   // mpv's percent-pos, as last told
  std::optional<double> positionAtLoss_;  // where the picture went with the render context, until it is back
  bool pauseAsked_ = false;               // what this engine last asked of mpv's pause
  // Paused by videoLost() while playing: it plays on once the video view can draw again, unless anyone
  // paused, played or the file ended since.
  bool resumeWhenVideoBack_ = false;
};

}  // namespace Fetchora
