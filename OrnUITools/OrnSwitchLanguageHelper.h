#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The interface language of a host that uses the toolkit's screens: one code kept in the host's user
// defaults, a first choice from the system's preferred languages, texts from the "Localization" table of the
// matching language folder, and the notification "changeLanguage" on a change. Static members only.
class OrnSwitchLanguageHelper {
 public:
  OrnSwitchLanguageHelper() = default;

  // The defaults suite: "<Host Bundle Identifier>.UserDefaults" when the Info.plist has that text, else the
  // bundle identifier (the standard defaults), else empty (the standard defaults too). Worked out at each
  // use.
  static QString hostBundleIdentifier();

  // "<suite>.OrnSwitchLanguageHelper", worked out once at first use; a client may assign another.
  static QString localLanguageKey();
  static void setLocalLanguageKey(const QString& key);

  // A language folder a client keeps here; the helper itself never uses it.
  static std::optional<QString> bundle();
  static void setBundle(const std::optional<QString>& languageFolder);
  static std::optional<QString> getBundle();

  // The stored code, else the code from the system. Stores nothing.
  static QString getCurrentLanguage();
  // Stores the code from the system when no code is stored yet.
  static void initUserLanguage();
  // The stored code, none when nothing (or no text) is stored.
  static std::optional<QString> userLanguage();
  // Stores language unless it is exactly what is stored.
  static void setUserLanguage(const QString& language);
  // Stores language and posts "changeLanguage" (sender: notificationSender()), also when nothing changed.
  static void changeLanguage(const QString& language);
  // The text of key in the current language's "Localization" table: none without that language folder, the
  // key itself when the table or the entry is missing.
  static std::optional<QString> getLocalString(const QString& string);

  // The code for the first of the preferred language tags ("en" when it matches none of the supported
  // prefixes).
  static QString languageCode(const QStringList& preferredLanguages);
  // The code from the system's preferred languages.
  static QString systemLanguage();

  // The token posted as the notification's sender.
  static const void* notificationSender();

  // For tests: the system's preferred languages (default: QLocale::system().uiLanguages()), and forgetting
  // the once-made key.
  static void setPreferredLanguagesProvider(const std::function<QStringList()>& provider);
  static void resetForTesting();
};
