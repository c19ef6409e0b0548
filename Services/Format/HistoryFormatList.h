#pragma once

#include <QList>
#include <QString>

#include "Services/Format/FormatDetail.h"

// The formats the user chose, newest first: a property-list array of seven-key dictionaries in the data
// folder, seeded from the bundle's copy. Entries are never moved or removed, so the first entry is the
// format added last, not necessarily the one chosen last. One reader or writer at a time (main thread).
class HistoryFormatList {
 public:
  // Every usable entry, in file order. A missing or unreadable file, a root that is no array, or an array
  // with any element that is no dictionary gives nothing.
  static QList<FormatDetail> read(const QString& path = defaultPath());

  // The first entry when it is usable, else FormatDetail::builtInDefault(). Only the first one counts.
  static FormatDetail defaultFormat(const QString& path = defaultPath());

  // Copies the bundle's "HistoryFormatList.plist" to path when nothing is there yet; a failed copy is logged.
  static void seed(const QString& path = defaultPath());

  // Puts format first unless an entry with its category name and title is already listed, in which case
  // the file stays byte for byte as it was. Written atomically as an XML list.
  static void record(const FormatDetail& format, const QString& path = defaultPath());

  static QString defaultPath();
};
