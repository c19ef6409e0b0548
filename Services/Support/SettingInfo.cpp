/*
 * Each lookup asks a static ParsedFile for the parsed bundled "Setting.plist" and answers from its
 * top-level dictionary, keeping only string values and string arrays. A missing key answers the
 * key itself, as text or as a one-item list.
 */
#include "Services/Support/SettingInfo.h"

#include "Platform/Bundle.h"
#include "Platform/ParsedFile.h"
#include "Platform/PropertyList.h"

namespace {

struct Settings {
  QHash<QString, QString> strings;
  QHash<QString, QStringList> arrays;
};

std::optional<Settings> parseSettings(const QByteArray& bytes) {
  const std::optional<QVariant> root = PropertyList::fromData(bytes);
  // A root that is not a dictionary counts as unreadable, the same as a parse failure.
  if (!root || !PropertyList::isDictionary(*root)) {
    return std::nullopt;
  }
  Settings settings;
  const QVariantMap all = root->toMap();
  for (auto it = all.cbegin(); it != all.cend(); ++it) {
    if (PropertyList::isString(it.value())) {
      settings.strings.insert(it.key(), it.value().toString());
    } else if (PropertyList::isArray(it.value())) {
      // operator[] creates the entry first, so an array with no string elements still gives an
      // empty list rather than the key fallback.
      QStringList& list = settings.arrays[it.key()];
      for (const QVariant& element : it.value().toList()) {
        if (PropertyList::isString(element)) {
          list.append(element.toString());
        }
      }
    }
  }
  return settings;
}

// A missing or unreadable file gives empty maps, so every lookup answers its fallback.
Settings readSettings() {
  static ParsedFile<Settings> file(parseSettings);
  const QString path = Bundle::main().path(QStringLiteral("Setting"), QStringLiteral("plist"));
  return file.read(path).value_or(Settings());
}

}  // namespace

QHash<QString, QString> SettingInfo::stringSettings() {
  return readSettings().strings;
}

QHash<QString, QStringList> SettingInfo::arraySettings() {
  return readSettings().arrays;
}

QString SettingInfo::value(const QString& key) {
  // For example, value("x") with no "x" entry gives "x".
  return readSettings().strings.value(key, key);
}

QStringList SettingInfo::arrayValue(const QString& key) {
  const Settings settings = readSettings();
  const auto it = settings.arrays.constFind(key);
  return it == settings.arrays.constEnd() ? QStringList{key} : *it;
}
