#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "Services/Format/FormatCategory.h"
#include "Services/Format/FormatDetail.h"

// One loaded output-format catalogue (a bundle property list whose "videoconvert_list" dictionary maps group
// keys to arrays of entries). A group belongs to every category word its key contains, so one group may be
// listed under "Video" and "Audio" alike. Entries and items with a missing key or a value of another type
// are skipped whole; the rest loads. Main thread.
class ConverterFormatInfo {
 public:
  // Reads the bundle resource "<plistName>.plist"; without a usable "videoconvert_list" every load is empty.
  explicit ConverterFormatInfo(const QString& plistName);
  virtual ~ConverterFormatInfo() = default;

  std::optional<QVariantMap> handler;
  QList<FormatCategory> formatCategoryArray;
  QList<FormatDetail> formatDetailArray;

  // Appends the categories and formats of every group whose key contains key (case-sensitive). Callers
  // that load a second word into the same object empty both lists first.
  virtual void loadFormats(const QString& key);
  // Appends one format per usable item, with the entry's name and suffix.
  virtual void loadDetails(const QString& categoryName, const QVariantList& items, const QString& suffix);
};
