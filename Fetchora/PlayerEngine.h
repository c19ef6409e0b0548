#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class PlayerProgress;
class QWidget;

namespace Fetchora {

// The libmpv side of a Player, made by the module "FetchoraPlayer" (Modules/Player), which alone links
// libmpv. The calls and their promises are Player's; main thread only.
class PlayerEngine {
 public:
  virtual bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate,
                            const QByteArray& audioOutput) = 0;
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

 protected:
  ~PlayerModule() = default;
};

// The module, loaded on first use; null, after one log line, when it cannot be.
PlayerModule* playerModule();
// The module when something has loaded it already, else null; never loads it.
PlayerModule* loadedPlayerModule();

}  // namespace Fetchora

// The module's entry point, a C function of this name; the number changes with the interfaces above.
inline constexpr char kFetchoraPlayerModuleEntry[] = "fetchoraPlayerModule1";
using FetchoraPlayerModuleEntry = Fetchora::PlayerModule* (*)();
