/*
 * Loads the format catalogue from a bundled property list and keeps its "videoconvert_list"
 * dictionary as handler. loadFormats walks every group whose key contains a given word and, for
 * each category entry, appends a FormatCategory and then that category's variants as FormatDetail
 * values. Entries with a missing or wrongly typed field are skipped one by one without an error.
 * Both arrays only ever grow here, so a caller that reloads must clear them first.
 */
#include "Controllers/Converter/Format/ConverterFormatInfo.h"

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"

ConverterFormatInfo::ConverterFormatInfo(const QString& plistName) {
  const QString path = Bundle::main().path(plistName, QStringLiteral("plist"));
  // Without the plist, handler stays empty and loadFormats adds nothing.
  if (path.isEmpty()) {
    return;
  }
  const QVariant list = PropertyList::readDictionary(path).value(QStringLiteral("videoconvert_list"));
  // handler is set only when the value is a dictionary; any other type leaves the catalogue empty.
  if (PropertyList::isDictionary(list)) {
    handler = list.toMap();
  }
}

void ConverterFormatInfo::loadFormats(const QString& key) {
  if (!handler) {
    return;
  }
  for (auto group = handler->cbegin(); group != handler->cend(); ++group) {
    // This is a case-sensitive substring test, so the word "Video" picks every group whose key
    // contains "Video".
    if (!group.key().contains(key, Qt::CaseSensitive) || !PropertyList::isArray(group.value())) {
      continue;
    }
    for (const QVariant& element : group.value().toList()) {
      if (!PropertyList::isDictionary(element)) {
        continue;
      }
      const QVariantMap entry = element.toMap();
      const QVariant title = entry.value(QStringLiteral("title"));
      const QVariant items = entry.value(QStringLiteral("items"));
      const QVariant finder = entry.value(QStringLiteral("finder"));
      const QVariant suffix = entry.value(QStringLiteral("suffix"));
      // All four fields must have the right type; an entry lacking any of them adds neither a
      // category nor details.
      if (!PropertyList::isString(title) || !PropertyList::isArray(items) ||
          !PropertyList::isInteger(finder) || !PropertyList::isString(suffix)) {
        continue;
      }
      formatCategoryArray.append(FormatCategory{finder.toLongLong(), title.toString(), suffix.toString()});
      // Each detail carries the category's title as categoryName, and
      // ConverterFormatDetailDD::filter matches on that value exactly.
      loadDetails(title.toString(), items.toList(), suffix.toString());
    }
  }
}

void ConverterFormatInfo::loadDetails(const QString& categoryName, const QVariantList& items,
                                      const QString& suffix) {
  for (const QVariant& element : items) {
    if (!PropertyList::isDictionary(element)) {
      continue;
    }
    const QVariantMap item = element.toMap();
    const QVariant title = item.value(QStringLiteral("title"));
    const QVariant width = item.value(QStringLiteral("width"));
    const QVariant height = item.value(QStringLiteral("height"));
    const QVariant audioID = item.value(QStringLiteral("audioID"));
    const QVariant videoID = item.value(QStringLiteral("videoID"));
    // A bad item skips only itself, and its siblings are still added.
    if (!PropertyList::isString(title) || !PropertyList::isInteger(width) ||
        !PropertyList::isInteger(height) || !PropertyList::isInteger(audioID) ||
        !PropertyList::isInteger(videoID)) {
      continue;
    }
    formatDetailArray.append(FormatDetail{categoryName, title.toString(), width.toLongLong(),
                                          height.toLongLong(), audioID.toLongLong(), videoID.toLongLong(),
                                          suffix});
  }
}
