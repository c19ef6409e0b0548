#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>
#include <mutex>
#include <vector>

struct mpv_render_context;

namespace Fetchora {

// Renders mpv's software-rendered frames into images on its own thread, so that scaling and colour
// conversion, which mpv does on the CPU here, never hold up the main thread. Only this thread calls the
// render context while it runs; its owner frees the context after the thread has ended.
class PlayerSoftwareRenderer : public QObject {
  Q_OBJECT

 public:
  explicit PlayerSoftwareRenderer(mpv_render_context* context);

  // Both are safe from any thread, mpv's update callback included.
  void setTargetSize(QSize pixels, qreal devicePixelRatio);
  void requestFrame(bool redraw);

  // The newest rendered frame (null before the first); any thread. Re-arms frameAvailable().
  QImage latestFrame();

 signals:
  // Emitted on the render thread when latestFrame() changed; at most one is pending at a time.
  void frameAvailable();

 private:
  void render();
  // A frame's image of this size: one drawn before that nobody shows any more, else a new one.
  QImage frameImage(QSize size);

  mpv_render_context* context_;
  std::atomic<bool> renderPending_{false};
  std::atomic<bool> redraw_{false};
  std::atomic<bool> announced_{false};
  std::mutex mutex_;
  QSize targetSize_;
  qreal devicePixelRatio_ = 1;
  QImage latest_;
  // Frames drawn before, kept to be drawn into again (render thread only): a new image per frame would
  // allocate and free megabytes 25 times a second.
  std::vector<QImage> spares_;
};

}  // namespace Fetchora
