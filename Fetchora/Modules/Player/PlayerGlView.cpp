#include "PlayerGlView.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "Fetchora/FetchoraLog.h"

namespace Fetchora {

namespace {
void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}
}  // namespace

PlayerGlView::PlayerGlView(mpv_handle* core, QWidget* parent) : QOpenGLWidget(parent), core_(core) {}

PlayerGlView::~PlayerGlView() {
  // QOpenGLWidget destroys its context after this destructor ran; free ours while the widget is whole.
  releaseRenderContext();
  if (context()) {
    disconnect(context(), nullptr, this, nullptr);
  }
}

void PlayerGlView::setReadyHandler(std::function<void()> handler) {
  readyHandler_ = std::move(handler);
}

void PlayerGlView::detachCore() {
  releaseRenderContext();
  core_ = nullptr;
  update();
}

void PlayerGlView::initializeGL() {
  // Moving the widget to another window gives it a new GL context and runs this again: the old context's
  // aboutToBeDestroyed has freed the old render context by then, and mpv allows one render context per core.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlayerGlView::contextGoing,
          Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
  if (!core_ || renderContext_) {
    return;
  }
  mpv_opengl_init_params glInit{procAddress, nullptr};
  char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
  mpv_render_param params[]{{MPV_RENDER_PARAM_API_TYPE, apiType},
                            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
  const int error = mpv_render_context_create(&renderContext_, core_, params);
  if (error < 0) {
    renderContext_ = nullptr;
    log(LogLevel::Error, QStringLiteral("Player: no OpenGL render context: %1").arg(mpv_error_string(error)));
    return;
  }
  mpv_render_context_set_update_callback(renderContext_, &PlayerGlView::onUpdate, this);
  if (readyHandler_) {
    readyHandler_();
  }
}

void PlayerGlView::paintGL() {
  if (!renderContext_) {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), qRound(width() * ratio),
                     qRound(height() * ratio), 0};
  int flipY = 1;
  mpv_render_param params[]{{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context_render(renderContext_, params);
}

// Called by mpv on one of its threads, where no mpv call is allowed: hand over to the main thread.
void PlayerGlView::onUpdate(void* self) {
  QMetaObject::invokeMethod(static_cast<PlayerGlView*>(self), &PlayerGlView::frameReady,
                            Qt::QueuedConnection);
}

void PlayerGlView::frameReady() {
  if (!renderContext_) {
    return;
  }
  if (isVisible() && !window()->isMinimized()) {
    update();
    return;
  }
  // Qt skips paintGL for a hidden or minimised widget, but mpv waits for each frame to be taken and would
  // stall playback: draw it anyway.
  makeCurrent();
  paintGL();
  doneCurrent();
}

void PlayerGlView::contextGoing() {
  if (renderContext_ && core_) lost();
  releaseRenderContext();
}

void PlayerGlView::releaseRenderContext() {
  if (!renderContext_) {
    return;
  }
  makeCurrent();
  mpv_render_context_free(renderContext_);
  renderContext_ = nullptr;
  doneCurrent();
}

}  // namespace Fetchora
