/*
 * Reads the bundle's Setting.plist on every call and splits it into a map of texts and a map of
 * text lists. A missing file yields empty maps, so value() and arrayValue() fall back to the key
 * itself.
 */
#include "App/Support/SettingInfo.h"

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"

namespace {

QVariantMap readSettings() {
  const QString path = Bundle::main().path(QStringLiteral("Setting"), QStringLiteral("plist"));
  // An empty path means the bundle has no such file; an empty map then stands in.
  return path.isEmpty() ? QVariantMap() : PropertyList::readDictionary(path);
}

}  // namespace

QHash<QString, QString> SettingInfo::stringSettings() {
  QHash<QString, QString> out;
  const QVariantMap all = readSettings();
  for (auto it = all.cbegin(); it != all.cend(); ++it) {
    if (PropertyList::isString(it.value())) {
      out.insert(it.key(), it.value().toString());
    }
  }
  return out;
}

QHash<QString, QStringList> SettingInfo::arraySettings() {
  QHash<QString, QStringList> out;
  const QVariantMap all = readSettings();
  for (auto it = all.cbegin(); it != all.cend(); ++it) {
    if (!PropertyList::isArray(it.value())) {
      continue;
    }
    // operator[] creates the entry before filtering, so a list with no text elements still maps to
    // an empty list, and arrayValue() returns that list rather than the key.
    QStringList& list = out[it.key()];
    for (const QVariant& element : it.value().toList()) {
      if (PropertyList::isString(element)) {
        list.append(element.toString());
      }
    }
  }
  return out;
}

QString SettingInfo::value(const QString& key) {
  return stringSettings().value(key, key);
}

QStringList SettingInfo::arrayValue(const QString& key) {
  const auto all = arraySettings();
  auto it = all.constFind(key);
  return it == all.constEnd() ? QStringList{key} : *it;
}
