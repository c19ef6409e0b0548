#include "Services/Support/SwitchLanguageUtil.h"

#include <QLocale>
#include <atomic>
#include <mutex>

#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"

namespace {

std::atomic<std::shared_ptr<const StringTable>> gTable;
// Serialises choosing, storing and loading; lookups read gTable without it.
std::mutex gInitMutex;
std::mutex gHooksMutex;
std::function<QStringList()> gPreferredProvider;
std::function<void(const QString&)> gLoadHook;

QStringList preferredLanguages() {
  std::function<QStringList()> provider;
  {
    std::lock_guard lock(gHooksMutex);
    provider = gPreferredProvider;
  }
  return provider ? provider() : QLocale::system().uiLanguages();
}

// "en…" and "ja…" name our two languages; a longer tag such as "ja-JP" is cut to its language, because
// there is no "ja-JP" folder and every screen would show raw keys.
QString supportedPrefix(const QString& code) {
  if (code.startsWith(QLatin1String("en"))) return QStringLiteral("en");
  if (code.startsWith(QLatin1String("ja"))) return QStringLiteral("ja");
  return {};
}

QString systemLanguage() {
  const QStringList preferred = preferredLanguages();
  if (preferred.isEmpty()) return QStringLiteral("en");
  const QString code = supportedPrefix(preferred.first());
  return code.isEmpty() ? QStringLiteral("en") : code;
}

std::optional<QString> storedLanguage() {
  return UserDefaults::standard().string(SwitchLanguageUtil::languageKey());
}

void store(const QString& code) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set(SwitchLanguageUtil::languageKey(), code);
  // The first lookup of a text stores the language, while the first window is being built: the disk is not
  // waited for there.
  defaults.synchronizeInBackground();
}

std::shared_ptr<const StringTable> loadTable(const QString& code) {
  std::function<void(const QString&)> hook;
  {
    std::lock_guard lock(gHooksMutex);
    hook = gLoadHook;
  }
  if (hook) hook(code);
  const QString folder = Bundle::main().path(code, QStringLiteral("lproj"));
  if (folder.isEmpty()) {
    return nullptr;
  }
  // A folder without a readable table still counts as loaded: its lookups answer their keys.
  auto table = StringTable::load(folder + "/Localizable.strings");
  return std::make_shared<const StringTable>(table ? std::move(*table) : StringTable());
}

void initBundleLocked() {
  QString language;
  const auto stored = storedLanguage();
  if (stored) {
    language = supportedPrefix(*stored);
    if (language.isEmpty()) language = QStringLiteral("en");
    if (language != *stored) store(language);
  } else {
    language = systemLanguage();
    store(language);
  }
  gTable.store(loadTable(language));
}

}  // namespace

QString SwitchLanguageUtil::languageKey() {
  static const QString key = Bundle::main().bundleIdentifier() + QStringLiteral("SwitchLanguageService");
  return key;
}

std::shared_ptr<const StringTable> SwitchLanguageUtil::bundle() {
  return gTable.load();
}

void SwitchLanguageUtil::initBundle() {
  std::lock_guard lock(gInitMutex);
  initBundleLocked();
}

QString SwitchLanguageUtil::localizedString(const QString& key) {
  auto table = gTable.load();
  if (!table) {
    std::lock_guard lock(gInitMutex);
    table = gTable.load();
    if (!table) {
      initBundleLocked();
      table = gTable.load();
    }
  }
  return table ? table->value(key) : key;
}

QString SwitchLanguageUtil::currentLanguage() {
  const auto stored = storedLanguage();
  if (stored) {
    const QString code = supportedPrefix(*stored);
    return code.isEmpty() ? QStringLiteral("en") : code;
  }
  return systemLanguage();
}

void SwitchLanguageUtil::setLanguage(const QString& code) {
  std::lock_guard lock(gInitMutex);
  const auto stored = storedLanguage();
  if (stored && *stored == code) {
    return;
  }
  store(code);
  gTable.store(loadTable(code));
}

const void* SwitchLanguageUtil::notificationSender() {
  static const char token = 0;
  return &token;
}

void SwitchLanguageUtil::setPreferredLanguagesProvider(std::function<QStringList()> provider) {
  std::lock_guard lock(gHooksMutex);
  gPreferredProvider = std::move(provider);
}

void SwitchLanguageUtil::setLoadHook(std::function<void(const QString&)> hook) {
  std::lock_guard lock(gHooksMutex);
  gLoadHook = std::move(hook);
}

void SwitchLanguageUtil::resetForTesting() {
  std::lock_guard lock(gInitMutex);
  gTable.store(nullptr);
}
