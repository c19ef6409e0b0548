#pragma once

#include <QImage>
#include <QWidget>

#include "PlayerVideoView.h"

class QThread;
struct mpv_render_context;

namespace Fetchora {

class PlayerSoftwareRenderer;

// Shows mpv's software-rendered video in a plain widget, for platforms without OpenGL (Qt's offscreen
// platform among them). Frames are drawn on a render thread of the view's own.
class PlayerSoftwareView : public QWidget, public PlayerVideoView {
  Q_OBJECT

 public:
  PlayerSoftwareView(mpv_handle* core, QWidget* parent);
  ~PlayerSoftwareView() override;

  QWidget* widget() override { return this; }
  void setReadyHandler(std::function<void()> handler) override;
  bool isReady() const override { return renderContext_ != nullptr; }
  void detachCore() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static void onUpdate(void* renderer);
  void showLatestFrame();
  void releaseRenderContext();

  mpv_render_context* renderContext_ = nullptr;
  QThread* thread_ = nullptr;
  PlayerSoftwareRenderer* renderer_ = nullptr;
  QImage frame_;
};

}  // namespace Fetchora
