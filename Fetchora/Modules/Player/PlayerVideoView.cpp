#include "PlayerVideoView.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <cstring>

#include "PlayerGlView.h"
#include "PlayerRegistry.h"
#include "PlayerSoftwareView.h"

namespace Fetchora {

namespace {

// Whether the X server offers direct rendering to a graphics card: DRI3 or DRI2 (Mesa's drivers), or
// NVIDIA's own GLX. Without it (Xvfb, a VNC or forwarded display), Mesa draws OpenGL on the processor
// through a shader compiler that stays mapped for the rest of the process: mpv's software renderer draws
// the same picture at a fraction of the cost.
bool rendersDirectly() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;  // nothing to ask: let the context probe decide
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    if (present) return true;
  }
  return false;
}

// Mesa's switch to its software rasteriser, as Mesa reads it.
bool softwareGlAsked() {
  const QByteArray value = qgetenv("LIBGL_ALWAYS_SOFTWARE").toLower();
  return !value.isEmpty() && value != "0" && value != "false" && value != "no";
}

// Qt's offscreen platform crashes inside QOpenGLWidget, and a machine without a working GL driver cannot
// make a context at all: both get the software renderer, as does a display without direct rendering.
bool openGlUsable() {
  static const bool usable = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || softwareGlAsked()) return false;
    if (platform == QLatin1String("xcb") && !rendersDirectly()) return false;
    QOpenGLContext probe;
    return probe.create();
  }();
  return usable;
}

}  // namespace

PlayerVideoView::PlayerVideoView() {
  PlayerRegistry::objectMade();
}

PlayerVideoView::~PlayerVideoView() {
  PlayerRegistry::objectGone();
}

PlayerVideoView* PlayerVideoView::create(mpv_handle* core, QWidget* parent, const QByteArray& output) {
  const bool openGl = output == "opengl"     ? QGuiApplication::platformName() != QLatin1String("offscreen")
                      : output == "software" ? false
                                             : openGlUsable();
  if (openGl) {
    return new PlayerGlView(core, parent);
  }
  return new PlayerSoftwareView(core, parent);
}

}  // namespace Fetchora
