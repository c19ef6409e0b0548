#include "PlayerEngine.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>

#include "FetchoraModule.h"

namespace Fetchora {

namespace {

std::mutex gMutex;
PlayerModule* gModule = nullptr;  // guarded by gMutex
std::atomic<PlayerModule*> gLoaded{nullptr};

// Qt's OpenGL libraries come with the module but belong to Qt, which keeps state of theirs: they stay
// when the module goes.
void keepQtOpenGlLoaded() {
  for (const char* library : {"libQt6OpenGLWidgets.so.6", "libQt6OpenGL.so.6"}) {
    dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

void unloadIfIdle() {
  std::lock_guard lock(gMutex);
  if (!gModule || gModule->liveObjects() > 0) return;
  gModule = nullptr;
  gLoaded = nullptr;
  unloadModule(QStringLiteral("FetchoraPlayer"));
}

}  // namespace

PlayerModule* playerModule() {
  std::lock_guard lock(gMutex);
  if (!gModule) {
    const auto entry = reinterpret_cast<FetchoraPlayerModuleEntry>(
        moduleEntry(QStringLiteral("FetchoraPlayer"), kFetchoraPlayerModuleEntry));
    gModule = entry ? entry() : nullptr;
    if (gModule) keepQtOpenGlLoaded();
    gLoaded = gModule;
  }
  return gModule;
}

PlayerModule* loadedPlayerModule() {
  return gLoaded.load();
}

void playerModuleIdle() {
  // The caller is the module's own code, still running: the unload waits for the event loop.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(application, &unloadIfIdle, Qt::QueuedConnection);
  }
}

}  // namespace Fetchora
