/*
 * Works out, stores and applies the interface language code. The key, the client's folder and the
 * test language provider share one mutex-guarded State, made once and never freed; the key is
 * derived lazily from the host identifier. The stored code lives in the host's defaults suite.
 * Without a stored code, the first of the system's preferred languages is mapped onto one of the
 * supported codes. Texts come from the current language's folder, with one cached parsed table.
 */
#include "OrnUITools/OrnSwitchLanguageHelper.h"

#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <array>

#include "Platform/Bundle.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ParsedFile.h"
#include "Platform/PropertyList.h"
#include "Platform/StringTable.h"
#include "Platform/UserDefaults.h"

namespace {

struct State {
  QMutex mutex;
  std::optional<QString> key;
  std::optional<QString> bundle;
  std::function<QStringList()> preferredLanguages;
};

State& state() {
  // Never deleted, so a call made while statics are being destroyed still finds the state.
  static State* s = new State;
  return *s;
}

// Only its address matters; writable, so no linker folds it with another constant.
char kSenderToken = 0;

// In the order they are tested; exact, case-sensitive prefixes of the first preferred language.
constexpr std::array<const char*, 13> kLanguagePrefixes = {"en", "ja", "es", "fr", "de", "zh-Hant", "zh-Hans",
                                                           "ru", "it", "pl", "nl", "ko", "pt-PT"};

// Returns the first prefix in list order that the tag starts with: "en-GB" gives "en"; "pt-BR" and
// "EN-us" match nothing.
std::optional<QString> matchPrefix(const QString& tag) {
  for (const char* prefix : kLanguagePrefixes) {
    if (tag.startsWith(QLatin1String(prefix))) return QString::fromLatin1(prefix);
  }
  return std::nullopt;
}

// Linux lists region tags ("zh-TW"), where the table expects the script ("zh-Hant-TW"): a tag with a region
// and no script gets the script its locale writes in.
std::optional<QString> withScript(const QString& tag) {
  const QStringList parts = tag.split(QLatin1Char('-'));
  // Example: "zh-TW" splits into ["zh","TW"], and QLocale gives traditional Chinese script, so the
  // result is "zh-Hant-TW", which matches "zh-Hant". "zh-Hans-CN" already has a four-letter second
  // part and gets no change.
  if (parts.size() < 2 || parts[1].size() == 4) return std::nullopt;
  const QLocale::Script script = QLocale(tag).script();
  if (script == QLocale::AnyScript) return std::nullopt;
  QStringList normalised = parts;
  normalised.insert(1, QLocale::scriptToCode(script));
  return normalised.join(QLatin1Char('-'));
}

UserDefaults& store() {
  return UserDefaults::suite(OrnSwitchLanguageHelper::hostBundleIdentifier());
}

}  // namespace

QString OrnSwitchLanguageHelper::hostBundleIdentifier() {
  const QVariant host = Bundle::main().object(QStringLiteral("Host Bundle Identifier"));
  if (PropertyList::isString(host)) {
    return host.toString() + QStringLiteral(".UserDefaults");
  }
  return Bundle::main().bundleIdentifier();
}

QString OrnSwitchLanguageHelper::localLanguageKey() {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  if (!s.key) s.key = hostBundleIdentifier() + QStringLiteral(".OrnSwitchLanguageHelper");
  return *s.key;
}

void OrnSwitchLanguageHelper::setLocalLanguageKey(const QString& key) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.key = key;
}

std::optional<QString> OrnSwitchLanguageHelper::bundle() {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  return s.bundle;
}

void OrnSwitchLanguageHelper::setBundle(const std::optional<QString>& languageFolder) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.bundle = languageFolder;
}

std::optional<QString> OrnSwitchLanguageHelper::getBundle() {
  return bundle();
}

QString OrnSwitchLanguageHelper::languageCode(const QStringList& preferredLanguages) {
  // Only the first tag counts: ["de-AT","fr"] gives "de", but ["sv","fr"] gives "en" and not "fr".
  if (preferredLanguages.isEmpty()) return QStringLiteral("en");
  const QString& first = preferredLanguages.first();
  if (std::optional<QString> code = matchPrefix(first)) return *code;
  if (std::optional<QString> normalised = withScript(first)) {
    if (std::optional<QString> code = matchPrefix(*normalised)) return *code;
  }
  return QStringLiteral("en");
}

QString OrnSwitchLanguageHelper::systemLanguage() {
  std::function<QStringList()> provider;
  {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    // The provider is copied under the lock and called after it is released, so a provider that
    // calls back into the helper does not block on the non-recursive mutex.
    provider = s.preferredLanguages;
  }
  return languageCode(provider ? provider() : QLocale::system().uiLanguages());
}

QString OrnSwitchLanguageHelper::getCurrentLanguage() {
  if (std::optional<QString> stored = userLanguage()) return *stored;
  return systemLanguage();
}

void OrnSwitchLanguageHelper::initUserLanguage() {
  // Only a first start stores anything; a code already stored is never replaced by the system's.
  if (userLanguage()) return;
  UserDefaults& defaults = store();
  defaults.set(localLanguageKey(), systemLanguage());
  defaults.synchronize();
}

std::optional<QString> OrnSwitchLanguageHelper::userLanguage() {
  return store().string(localLanguageKey());
}

void OrnSwitchLanguageHelper::setUserLanguage(const QString& language) {
  UserDefaults& defaults = store();
  const QString key = localLanguageKey();
  const std::optional<QString> stored = defaults.string(key);
  if (stored && *stored == language) return;
  defaults.set(key, language);
  defaults.synchronize();
}

void OrnSwitchLanguageHelper::changeLanguage(const QString& language) {
  setUserLanguage(language);
  NotificationCenter::defaultCenter().post(QStringLiteral("changeLanguage"), notificationSender());
}

std::optional<QString> OrnSwitchLanguageHelper::getLocalString(const QString& string) {
  const QString folder = Bundle::main().path(getCurrentLanguage(), QStringLiteral("lproj"));
  // An empty folder path gives none; a path that is not a directory gives the key back unchanged.
  if (folder.isEmpty()) return std::nullopt;
  if (!QFileInfo(folder).isDir()) return string;
  // Looked at on every call, as before, but parsed again only when the table changed.
  static ParsedFile<StringTable> file([](const QByteArray& bytes) { return StringTable::parse(bytes); });
  const std::optional<StringTable> table = file.read(folder + QStringLiteral("/Localization.strings"));
  if (!table) return string;
  return table->value(string);
}

const void* OrnSwitchLanguageHelper::notificationSender() {
  return &kSenderToken;
}

void OrnSwitchLanguageHelper::setPreferredLanguagesProvider(const std::function<QStringList()>& provider) {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.preferredLanguages = provider;
}

// Forgets the in-memory state only; the code stored in user defaults stays.
void OrnSwitchLanguageHelper::resetForTesting() {
  State& s = state();
  QMutexLocker lock(&s.mutex);
  s.key.reset();
  s.bundle.reset();
  s.preferredLanguages = nullptr;
}
