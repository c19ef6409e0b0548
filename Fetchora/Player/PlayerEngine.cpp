#include "PlayerEngine.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/FetchoraModule.h"
#include "Fetchora/Media/AvModule.h"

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

std::mutex gVolumeStepMutex;
std::function<void()> gVolumeStep;  // guarded by gVolumeStepMutex

// How soon an unload put off by a probe under way is tried again.
constexpr int kBusyRetryMs = 500;

// Set when the module could not take back what its libraries handed to those that stay: it stays loaded.
bool gKept = false;  // guarded by gMutex

void unloadIfIdle() {
  bool retry = false;
  QString kept;
  {
    std::lock_guard lock(gMutex);
    if (!gModule || gKept || gModule->liveObjects() > 0) return;
    // Never waits: a probe may take seconds, and the main thread must not wait for it.
    std::unique_lock noProbe(avCalls(), std::try_to_lock);
    if (!noProbe) {
      retry = true;
    } else if (!gModule->forgetSharedHooks()) {
      gKept = true;
      kept = QStringLiteral(
          "Player: the player module stays loaded: libmpv's hooks in libav* cannot be taken back");
    } else {
      gModule = nullptr;
      gLoaded = nullptr;
      if (!unloadModule(QStringLiteral("FetchoraPlayer"))) {
        // Its next use loads it again all the same; only the memory it holds stays taken.
        kept = QStringLiteral("Player: the system kept the player module mapped after its unload");
      }
    }
  }
  if (!kept.isEmpty()) log(LogLevel::Warning, kept);
  if (retry) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
      QTimer::singleShot(kBusyRetryMs, application, &unloadIfIdle);
    }
  }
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

std::optional<double> newestPlayerVolume() {
  std::function<void()> step;
  {
    std::lock_guard lock(gVolumeStepMutex);
    step = gVolumeStep;
  }
  // Asked under the module lock, which the unload takes: the module cannot go while it answers. No module
  // loaded means no player lives: nothing to ask, and no reason to load libmpv.
  std::lock_guard lock(gMutex);
  if (!gModule) return std::nullopt;
  if (step) step();
  return gModule->newestVolume();
}

void setVolumeStepForTesting(std::function<void()> step) {
  std::lock_guard lock(gVolumeStepMutex);
  gVolumeStep = std::move(step);
}

void playerModuleIdle() {
  // The caller is the module's own code, still running: the unload waits for the event loop.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(application, &unloadIfIdle, Qt::QueuedConnection);
  }
}

}  // namespace Fetchora
