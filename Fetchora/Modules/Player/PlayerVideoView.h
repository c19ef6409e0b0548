#pragma once

#include <QByteArray>
#include <functional>

class QWidget;
struct mpv_handle;

namespace Fetchora {

// The widget that shows one mpv core's video (vo=libmpv). It owns the core's render context: it creates it
// when it can draw, and frees it when its drawing surface goes, when it is destroyed, or at detachCore(),
// whichever comes first, so the context is always gone before the core is.
class PlayerVideoView {
 public:
  PlayerVideoView();
  virtual ~PlayerVideoView();

  virtual QWidget* widget() = 0;

  // Called on the main thread each time a render context has been created; mpv can start video only then.
  virtual void setReadyHandler(std::function<void()> handler) = 0;
  virtual bool isReady() const = 0;
  // Called on the main thread when the render context goes while the view keeps its core (its drawing
  // surface went with a move to another window), just before mpv drops the video track with it; a ready
  // call follows once the view can draw again.
  void setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }

  // Frees the render context and forgets the core; the view shows black from then on.
  virtual void detachCore() = 0;

  // The view that output asks for ("opengl", "software"); for an empty one, the OpenGL view where the
  // display renders directly and the software one elsewhere.
  static PlayerVideoView* create(mpv_handle* core, QWidget* parent, const QByteArray& output);

 protected:
  void lost() {
    if (lostHandler_) lostHandler_();
  }

 private:
  std::function<void()> lostHandler_;
};

}  // namespace Fetchora
