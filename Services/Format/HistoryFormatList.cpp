/*
 * Keeps the recent-format list file. readEntries checks the whole file, read and defaultFormat
 * turn its dictionaries into FormatDetail values, seed puts the bundle's copy in place on first
 * use, and record prepends a new choice. Every call reads the file again; nothing is kept between
 * calls.
 */
#include "Services/Format/HistoryFormatList.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/LogServiceConfigure.h"

namespace {

// The elements of the file when it is an array of dictionaries; none when it counts as unreadable.
std::optional<QVariantList> readEntries(const QString& path) {
  if (!QFileInfo::exists(path)) {
    return std::nullopt;
  }
  const std::optional<QVariant> root = PropertyList::read(path);
  if (!root || !PropertyList::isArray(*root)) {
    return std::nullopt;
  }
  const QVariantList entries = root->toList();
  // One element that is no dictionary rejects the file whole, so read, defaultFormat and record
  // all see it as empty.
  for (const QVariant& entry : entries) {
    if (!PropertyList::isDictionary(entry)) {
      return std::nullopt;
    }
  }
  return entries;
}

}  // namespace

QString HistoryFormatList::defaultPath() {
  return Formatter::historyFormatListURL();
}

QList<FormatDetail> HistoryFormatList::read(const QString& path) {
  QList<FormatDetail> formats;
  for (const QVariant& entry : readEntries(path).value_or(QVariantList())) {
    // Unlike readEntries, this drops single dictionaries with a missing or mistyped key and keeps
    // the rest.
    if (const auto format = FormatDetail::fromDictionary(entry.toMap())) {
      formats.append(*format);
    }
  }
  return formats;
}

FormatDetail HistoryFormatList::defaultFormat(const QString& path) {
  const QVariantList entries = readEntries(path).value_or(QVariantList());
  if (!entries.isEmpty()) {
    // A first entry that cannot be used falls back to the built-in format even when later entries
    // are usable.
    if (const auto first = FormatDetail::fromDictionary(entries.first().toMap())) {
      return *first;
    }
  }
  return FormatDetail::builtInDefault();
}

void HistoryFormatList::seed(const QString& path) {
  if (QFileInfo::exists(path)) {
    return;
  }
  const QString bundled = Bundle::main().path(QStringLiteral("HistoryFormatList"), QStringLiteral("plist"));
  if (bundled.isEmpty()) {
    return;
  }
  QFile source(bundled);
  if (!source.copy(path)) {
    LOG_ERROR(QStringLiteral("Init history format list plist failed: ") + source.errorString());
  }
  DataFolder::makePrivateFile(path);
}

void HistoryFormatList::record(const FormatDetail& format, const QString& path) {
  const QVariantList existing = readEntries(path).value_or(QVariantList());
  bool keepExisting = false;
  for (const QVariant& element : existing) {
    const QVariantMap entry = element.toMap();
    const QVariant categoryName = entry.value(QStringLiteral("categoryName"));
    const QVariant title = entry.value(QStringLiteral("title"));
    // An entry without a string name and title neither matches nor counts as a reason to keep the
    // list.
    if (!PropertyList::isString(categoryName) || !PropertyList::isString(title)) {
      continue;
    }
    if (categoryName.toString() == format.categoryName && title.toString() == format.title) {
      return;
    }
    keepExisting = true;
  }
  // When no existing entry has a usable name and title, the old list is dropped and the file holds
  // only the new format.
  QVariantList entries = keepExisting ? existing : QVariantList();
  entries.prepend(format.toDictionary());
  PropertyList::write(entries, path, PropertyList::Format::Xml);
  DataFolder::makePrivateFile(path);
}
