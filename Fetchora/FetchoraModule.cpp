/*
 * Loads plug-in libraries named "lib<name>.so" from a "fetchora" folder beside the shared object
 * that holds this code, once per name, and hands out their entry points. gModules remembers, under
 * gMutex, each name's loaded library or that its load failed. A failed name is not tried again,
 * because unloadModule() removes only entries that hold a library.
 */
#include "FetchoraModule.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <mutex>

#include "Fetchora/FetchoraLog.h"

namespace Fetchora {

namespace {

// The QLibrary is owned here. It is deleted when a load fails or the module is unloaded.
struct Loaded {
  QLibrary* library = nullptr;
  bool failed = false;
};

std::mutex gMutex;
QHash<QString, Loaded> gModules;

}  // namespace

QString moduleFolder() {
  // Beside this library wherever it was installed or copied, not beside whatever program loaded it.
  Dl_info info{};
  // dladdr on one of this code's own functions gives the path of the shared object that contains
  // it. canonicalPath() resolves symbolic links in that path.
  if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || !info.dli_fname) {
    return {};
  }
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath() + QStringLiteral("/fetchora");
}

void* moduleEntry(const QString& name, const char* entry) {
  // The log handler is the program's: it runs once the lock is released.
  QString failure;
  void* symbol = nullptr;
  {
    std::lock_guard lock(gMutex);
    // operator[] creates an empty entry the first time a name is asked for.
    Loaded& loaded = gModules[name];
    if (!loaded.library && !loaded.failed) {
      const QString path = moduleFolder() + QStringLiteral("/lib") + name + QStringLiteral(".so");
      auto* library = new QLibrary(path);
      if (library->load()) {
        loaded.library = library;
      } else {
        loaded.failed = true;
        failure = QStringLiteral("The module %1 cannot be loaded: %2").arg(name, library->errorString());
        delete library;
      }
    }
    if (loaded.library) {
      symbol = reinterpret_cast<void*>(loaded.library->resolve(entry));
      // The failure is logged once per module. After that, failed stays set, and later missing
      // entries return null without a log line.
      if (!symbol && !loaded.failed) {
        loaded.failed = true;
        failure = QStringLiteral("The module %1 has no %2: %3")
                      .arg(name, QString::fromLatin1(entry), loaded.library->errorString());
      }
    }
  }
  if (!failure.isEmpty()) {
    log(LogLevel::Error, failure);
  }
  return symbol;
}

bool unloadModule(const QString& name) {
  QLibrary* library = nullptr;
  {
    std::lock_guard lock(gMutex);
    const auto found = gModules.find(name);
    if (found == gModules.end() || !found->library) return false;
    library = found->library;
    gModules.erase(found);
  }
  // Unloading and deleting happen outside the lock, once the entry is already gone from the table.
  const bool unloaded = library->unload();
  delete library;
  return unloaded;
}

}  // namespace Fetchora
