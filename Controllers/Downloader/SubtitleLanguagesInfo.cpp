/*
 * Reads the bundled Languages.plist into a map from language code to name on every call, keeping
 * only string values. If the resource is not found, the empty map is returned before any read.
 */
#include "Controllers/Downloader/SubtitleLanguagesInfo.h"

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"

QMap<QString, QString> SubtitleLanguagesInfo::languages() {
  QMap<QString, QString> names;
  const QString path = Bundle::main().path(QStringLiteral("Languages"), QStringLiteral("plist"));
  if (path.isEmpty()) return names;
  const QVariantMap entries = PropertyList::readDictionary(path);
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
    if (PropertyList::isString(it.value())) names.insert(it.key(), it.value().toString());
  }
  return names;
}
