#pragma once

#include <QString>

namespace Fetchora {

// Fetchora's media parts live in modules of their own beside the library ("fetchora/lib<name>.so" in the
// folder of libFetchora), so that a program that never plays or probes never maps libmpv or libav*. A
// module is loaded on its first use and kept until unloadModule(), if ever.
//
// The symbol `entry` of the module, or null when the module is missing or broken; the reason is logged
// once, at the first failed attempt, and later calls answer null again without retrying.
void* moduleEntry(const QString& name, const char* entry);

// Unloads a module whose objects are all gone; its next moduleEntry() loads it again. True when the system
// unmapped it.
bool unloadModule(const QString& name);

// The folder the modules are looked for in.
QString moduleFolder();

}  // namespace Fetchora
