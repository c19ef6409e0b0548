#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "Platform/StringTable.h"

// The interface language (English or Japanese): the choice in the user defaults, and the "Localizable" table
// of the chosen language folder. Lookups come from the main thread and from Fetchora's callback threads; the
// table is swapped atomically on the main thread when the user picks another language.
class SwitchLanguageUtil {
 public:
  // "<bundle id>SwitchLanguageService", built once.
  static QString languageKey();

  // The loaded table, or null before the first lookup or when the language folder is missing.
  static std::shared_ptr<const StringTable> bundle();

  // Chooses the language (stored choice, else the first preferred system language), stores a new choice and
  // loads that language's table.
  static void initBundle();

  // The text of key in the chosen language; key itself when missing or when no table can be loaded.
  static QString localizedString(const QString& key);

  // "en" or "ja": the language in force, for the language menu. Stores nothing.
  static QString currentLanguage();

  // Stores code ("en" or "ja") and loads its table; nothing at all when code is already stored.
  // Posts nothing: the caller announces the change.
  static void setLanguage(const QString& code);

  // The identity the application uses as sender of "changeLanguage".
  static const void* notificationSender();

  // For tests: the preferred system languages (default: QLocale::system().uiLanguages()), and a hook told
  // of every table load.
  static void setPreferredLanguagesProvider(std::function<QStringList()> provider);
  static void setLoadHook(std::function<void(const QString& code)> hook);
  // Forgets the loaded table, as at launch.
  static void resetForTesting();
};
