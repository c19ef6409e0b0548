#include "PlayerVideoView.h"

#include <QGuiApplication>
#include <QOpenGLContext>

#include "PlayerGlView.h"
#include "PlayerSoftwareView.h"

namespace Fetchora {

namespace {
// Qt's offscreen platform crashes inside QOpenGLWidget, and a machine without a working GL driver cannot
// make a context at all: both get the software renderer.
bool openGlUsable() {
  static const bool usable = [] {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      return false;
    }
    QOpenGLContext probe;
    return probe.create();
  }();
  return usable;
}
}  // namespace

PlayerVideoView* PlayerVideoView::create(mpv_handle* core, QWidget* parent) {
  if (openGlUsable()) {
    return new PlayerGlView(core, parent);
  }
  return new PlayerSoftwareView(core, parent);
}

}  // namespace Fetchora
