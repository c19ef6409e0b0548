#include "PlayerSoftwareRenderer.h"

#include <mpv/render.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace Fetchora {

namespace {
// mpv's "bgr0"/"0rgb" are QImage::Format_RGB32 in memory on little- and big-endian machines respectively.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
char gPixelFormat[] = "bgr0";
#else
char gPixelFormat[] = "0rgb";
#endif

// mpv's fast paths want 64-byte aligned rows and buffer. Each frame is a mapping of its own (its size kept
// in the first bytes, the pixels 64 bytes on): frames of several megabytes from the C library's heap made
// it keep that much free in the heap for good.
QImage alignedImage(QSize size) {
  constexpr size_t kHeader = 64;
  const qsizetype stride = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
  const size_t bytes = kHeader + size_t(stride) * size_t(size.height());
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return {};
  }
  *static_cast<size_t*>(mapped) = bytes;
  return QImage(
      static_cast<uchar*>(mapped) + kHeader, size.width(), size.height(), stride, QImage::Format_RGB32,
      [](void* base) { munmap(base, *static_cast<size_t*>(base)); }, mapped);
}
}  // namespace

PlayerSoftwareRenderer::PlayerSoftwareRenderer(mpv_render_context* context) : context_(context) {}

QImage PlayerSoftwareRenderer::frameImage(QSize size) {
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    // Detached: the view has let go of it, so drawing into it changes nothing on screen.
    if (it->size() == size && it->isDetached()) {
      QImage image = std::move(*it);
      spares_.erase(it);
      return image;
    }
  }
  return alignedImage(size);
}

void PlayerSoftwareRenderer::setTargetSize(QSize pixels, qreal devicePixelRatio) {
  std::lock_guard lock(mutex_);
  targetSize_ = pixels;
  devicePixelRatio_ = devicePixelRatio;
}

void PlayerSoftwareRenderer::requestFrame(bool redraw) {
  if (redraw) {
    redraw_ = true;
  }
  // Frames that arrive while one is being drawn fold into a single render of the newest.
  if (!renderPending_.exchange(true)) {
    QMetaObject::invokeMethod(this, &PlayerSoftwareRenderer::render, Qt::QueuedConnection);
  }
}

QImage PlayerSoftwareRenderer::latestFrame() {
  std::lock_guard lock(mutex_);
  announced_ = false;
  return latest_;
}

void PlayerSoftwareRenderer::render() {
  renderPending_ = false;
  const bool redraw = redraw_.exchange(false);
  const bool newFrame = mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME;
  if (!newFrame && !redraw) {
    return;
  }
  QSize size;
  qreal ratio = 1;
  {
    std::lock_guard lock(mutex_);
    size = targetSize_;
    ratio = devicePixelRatio_;
  }
  if (size.isEmpty()) {
    return;
  }
  QImage image = frameImage(size);
  if (image.isNull()) {
    return;
  }
  int sizeParam[2]{size.width(), size.height()};
  size_t stride = size_t(image.bytesPerLine());
  mpv_render_param params[]{{MPV_RENDER_PARAM_SW_SIZE, sizeParam},
                            {MPV_RENDER_PARAM_SW_FORMAT, gPixelFormat},
                            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                            {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(context_, params) < 0) {
    return;
  }
  // The padding byte is left undefined by mpv, but Format_RGB32 requires it to be 0xff.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] |= 0xff000000u;
    }
  }
  image.setDevicePixelRatio(ratio);
  {
    std::lock_guard lock(mutex_);
    std::swap(latest_, image);
  }
  // The frame it replaces is drawn into again once the view no longer shows it; a few are enough.
  if (!image.isNull()) {
    spares_.push_back(std::move(image));
    if (spares_.size() > 3) spares_.erase(spares_.begin());
  }
  if (!announced_.exchange(true)) {
    emit frameAvailable();
  }
}

}  // namespace Fetchora
