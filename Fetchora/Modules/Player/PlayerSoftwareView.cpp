#include "PlayerSoftwareView.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QPainter>
#include <QThread>

#include "Fetchora/FetchoraLog.h"
#include "PlayerSoftwareRenderer.h"

namespace Fetchora {

PlayerSoftwareView::PlayerSoftwareView(mpv_handle* core, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[]{{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  const int error = mpv_render_context_create(&renderContext_, core, params);
  if (error < 0) {
    renderContext_ = nullptr;
    log(LogLevel::Error,
        QStringLiteral("Player: no software render context: %1").arg(mpv_error_string(error)));
    return;
  }
  renderer_ = new PlayerSoftwareRenderer(renderContext_);
  renderer_->setTargetSize(size() * devicePixelRatioF(), devicePixelRatioF());
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("Player render"));
  renderer_->moveToThread(thread_);
  connect(renderer_, &PlayerSoftwareRenderer::frameAvailable, this, &PlayerSoftwareView::showLatestFrame,
          Qt::QueuedConnection);
  mpv_render_context_set_update_callback(renderContext_, &PlayerSoftwareView::onUpdate, renderer_);
  thread_->start();
}

PlayerSoftwareView::~PlayerSoftwareView() {
  releaseRenderContext();
}

void PlayerSoftwareView::setReadyHandler(std::function<void()> handler) {
  // The context exists from construction on, so there is nothing to wait for.
  Q_UNUSED(handler);
}

void PlayerSoftwareView::detachCore() {
  releaseRenderContext();
  frame_ = QImage();
  update();
}

void PlayerSoftwareView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(rect(), frame_);
}

void PlayerSoftwareView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (renderer_) {
    renderer_->setTargetSize(size() * devicePixelRatioF(), devicePixelRatioF());
    renderer_->requestFrame(true);
  }
}

// mpv's thread, where no mpv call is allowed: the renderer only queues a render on its own thread.
void PlayerSoftwareView::onUpdate(void* renderer) {
  static_cast<PlayerSoftwareRenderer*>(renderer)->requestFrame(false);
}

void PlayerSoftwareView::showLatestFrame() {
  if (!renderer_) {
    return;
  }
  frame_ = renderer_->latestFrame();
  update();
}

void PlayerSoftwareView::releaseRenderContext() {
  if (!renderContext_) {
    return;
  }
  // The render thread must have stopped before the context goes; mpv's callback may still post to the
  // renderer until it is cleared, which is harmless while the renderer object exists.
  thread_->quit();
  thread_->wait();
  mpv_render_context_set_update_callback(renderContext_, nullptr, nullptr);
  mpv_render_context_free(renderContext_);
  renderContext_ = nullptr;
  delete renderer_;
  renderer_ = nullptr;
  delete thread_;
  thread_ = nullptr;
}

}  // namespace Fetchora
