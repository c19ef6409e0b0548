#pragma once

#include <QString>
#include <QVariant>

// The application's bundle: its resources folder and the facts of its Info.plist.
// Resources lie beside the executable ("<exe dir>/Resources"), or in "<prefix>/share/quillon/Resources" when
// installed; the environment variable QUILLON_RESOURCES overrides both (tests point it at fixtures).
class Bundle {
 public:
  static const Bundle& main();

  // Folder of the resources; read anew at each call, so a test can switch QUILLON_RESOURCES.
  QString resourcePath() const;

  // Path of "<name>.<type>" in the resources (type may be empty, or be part of name); empty when missing.
  // Folders count, so "en" of type "lproj" finds the language folder.
  QString path(const QString& name, const QString& type = {}) const;

  // "<exe dir>/Frameworks" when that folder exists, otherwise empty.
  QString privateFrameworksPath() const;

  // The Info.plist dictionary (empty when missing or unreadable), and one of its values.
  QVariantMap infoDictionary() const;
  QVariant object(const QString& infoKey) const;

  // "CFBundleIdentifier", empty when absent.
  QString bundleIdentifier() const;
  // "CFBundleShortVersionString", empty when absent.
  QString shortVersion() const;

 private:
  Bundle() = default;
};
