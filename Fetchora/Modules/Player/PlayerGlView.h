#pragma once

#include <QOpenGLWidget>

#include "PlayerVideoView.h"

struct mpv_render_context;

namespace Fetchora {

// Draws mpv's video with its OpenGL renderer inside a QOpenGLWidget, on the main thread.
class PlayerGlView : public QOpenGLWidget, public PlayerVideoView {
  Q_OBJECT

 public:
  PlayerGlView(mpv_handle* core, QWidget* parent);
  ~PlayerGlView() override;

  QWidget* widget() override { return this; }
  void setReadyHandler(std::function<void()> handler) override;
  bool isReady() const override { return renderContext_ != nullptr; }
  void detachCore() override;

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  static void onUpdate(void* self);
  void frameReady();
  // The GL context goes (the widget moved to another window): the render context goes with it.
  void contextGoing();
  void releaseRenderContext();

  mpv_handle* core_;
  mpv_render_context* renderContext_ = nullptr;
  std::function<void()> readyHandler_;
};

}  // namespace Fetchora
