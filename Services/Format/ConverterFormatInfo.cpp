/*
 * Builds the converter's format lists from a bundle property list. The constructor keeps the
 * "videoconvert_list" dictionary in handler. loadFormats walks its groups and appends one
 * FormatCategory per valid entry, and loadDetails turns that entry's items into FormatDetail
 * values.
 */
#include "Services/Format/ConverterFormatInfo.h"

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"

ConverterFormatInfo::ConverterFormatInfo(const QString& plistName) {
  const QString path = Bundle::main().path(plistName, QStringLiteral("plist"));
  // No resource of that name: handler stays empty, so every loadFormats call returns at once.
  if (path.isEmpty()) {
    return;
  }
  const QVariant list = PropertyList::readDictionary(path).value(QStringLiteral("videoconvert_list"));
  if (PropertyList::isDictionary(list)) {
    handler = list.toMap();
  }
}

void ConverterFormatInfo::loadFormats(const QString& key) {
  if (!handler) {
    return;
  }
  for (auto group = handler->cbegin(); group != handler->cend(); ++group) {
    // A substring test: with key "Audio", a group keyed "VideoAudio" is read as well as one keyed
    // "Audio". Groups come in the map's key order.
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
      if (!PropertyList::isString(title) || !PropertyList::isArray(items) ||
          !PropertyList::isInteger(finder) || !PropertyList::isString(suffix)) {
        continue;
      }
      // The category goes in before its items are checked, so it is listed even when none of its
      // items make a format.
      formatCategoryArray.append(FormatCategory{finder.toLongLong(), title.toString(), suffix.toString()});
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
    // An item is a recent-format entry without the two keys its entry gives every item.
    QVariantMap item = element.toMap();
    // Inserted over whatever the item holds, so the entry's name and suffix win over an item's
    // own.
    item.insert(QStringLiteral("categoryName"), categoryName);
    item.insert(QStringLiteral("suffix"), suffix);
    if (const auto format = FormatDetail::fromDictionary(item)) {
      formatDetailArray.append(*format);
    }
  }
}
