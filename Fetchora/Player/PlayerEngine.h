#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class PlayerProgress;
class QWidget;

namespace Fetchora {

// The libmpv side of a Player, made by the module "FetchoraPlayer" (Modules/Player), which alone links
// libmpv. The calls and their promises are Player's; main thread only.
class PlayerEngine {
 public:
  virtual bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate,
                            const QByteArray& audioOutput, const QByteArray& videoOutput) = 0;
  virtual void show(bool visible) = 0;
  virtual void start_pause() = 0;
  virtual void pause() = 0;
  virtual void seek(double percent) = 0;
  virtual void addVolume(double step) = 0;
  virtual void quit() = 0;
  // Quits and frees the engine once control is back in the event loop: a delegate may drop its player from
  // inside a call that the engine is still making.
  virtual void release() = 0;

 protected:
  ~PlayerEngine() = default;
};

class PlayerModule {
 public:
  virtual PlayerEngine* createEngine() = 0;
  // The newest live engine's "volume" (0 to volume-max), none when no engine is live.
  virtual std::optional<double> newestVolume() = 0;
  // The module's objects alive: engines and their video views.
  virtual int liveObjects() = 0;
  // Called with no object alive, right before the module is unloaded, while no thread is inside libav*
  // (avCalls() held): takes back from the libraries that stay what libmpv's libraries registered with
  // them. False when something could not be taken back: then the module and its libraries stay loaded.
  virtual bool forgetSharedHooks() = 0;

 protected:
  ~PlayerModule() = default;
};

// The module, loaded on first use; null, after one log line, when it cannot be. Main thread only.
//
// Unlike the other modules it is unloaded once its last object is gone (the player window closed): libmpv
// brings some 170 libraries with it, tens of megabytes that would otherwise stay mapped for the rest of the
// process after a single play. The next play loads it again. libav* is shared with the probe module, which
// stays: the unload is put off while a probe is inside it, and comes only after the module took back what
// its libraries registered there.
PlayerModule* playerModule();
// The module when something has loaded it already, else null; never loads it. Main thread: the module may
// go once the event loop runs.
PlayerModule* loadedPlayerModule();
// The newest live player's "volume" (0 to volume-max), none when no player lives; never loads the module.
// Any thread: asked under the module lock, which the unload takes, and which is taken before the player
// registry's.
std::optional<double> newestPlayerVolume();
// Tests: called on the asking thread between finding the module loaded and asking it; empty: none.
void setVolumeStepForTesting(std::function<void()> step);
// Called by the module when its last object is going: it is unloaded from the event loop, once nothing of
// it runs any more, unless an object was made meanwhile. Any thread.
void playerModuleIdle();

}  // namespace Fetchora

// The module's entry point, a C function of this name; the number changes with the interfaces above.
inline constexpr char kFetchoraPlayerModuleEntry[] = "fetchoraPlayerModule3";
using FetchoraPlayerModuleEntry = Fetchora::PlayerModule* (*)();
