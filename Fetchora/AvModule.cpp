/*
 * Looks up the FetchoraAv module's entry once and keeps the module it returns, or null when there
 * is no entry.
 */
#include "AvModule.h"

#include "FetchoraModule.h"

namespace Fetchora {

AvModule* avModule() {
  static AvModule* const module = [] {
    const auto entry = reinterpret_cast<FetchoraAvModuleEntry>(
        moduleEntry(QStringLiteral("FetchoraAv"), kFetchoraAvModuleEntry));
    return entry ? entry() : nullptr;
  }();
  return module;
}

}  // namespace Fetchora
