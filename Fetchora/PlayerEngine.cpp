#include "PlayerEngine.h"

#include <atomic>

#include "FetchoraModule.h"

namespace Fetchora {

namespace {
std::atomic<PlayerModule*> gLoaded{nullptr};
}

PlayerModule* playerModule() {
  static PlayerModule* const module = [] {
    const auto entry = reinterpret_cast<FetchoraPlayerModuleEntry>(
        moduleEntry(QStringLiteral("FetchoraPlayer"), kFetchoraPlayerModuleEntry));
    PlayerModule* made = entry ? entry() : nullptr;
    gLoaded = made;
    return made;
  }();
  return module;
}

PlayerModule* loadedPlayerModule() {
  return gLoaded.load();
}

}  // namespace Fetchora
