#include "Controllers/Downloader/DownloadedListOrder.h"

#include <algorithm>

DownloadedRow DownloadedRow::make(std::shared_ptr<DownloadedInfo> info) {
  DownloadedRow row;
  if (info) {
    row.foldedTitle = info->title.toCaseFolded();
    row.nameKey = info->title.normalized(QString::NormalizationForm_C).toUtf8();
    row.isAudio = info->type.compare(QLatin1String("audio"), Qt::CaseInsensitive) == 0;
  }
  row.info = std::move(info);
  return row;
}

namespace DownloadedListOrder {

namespace {

template <class Key>
void stableSortBy(Rows& rows, bool asc, Key key) {
  std::stable_sort(rows.begin(), rows.end(), [asc, &key](const DownloadedRow* a, const DownloadedRow* b) {
    return asc ? key(*a) < key(*b) : key(*b) < key(*a);
  });
}

}  // namespace

bool matches(const DownloadedRow& row, const QString& foldedKeywords) {
  return row.foldedTitle.contains(foldedKeywords);
}

Rows search(const Rows& rows, const QString& keywords) {
  if (keywords.isEmpty()) return rows;
  const QString folded = keywords.toCaseFolded();
  Rows found;
  for (const DownloadedRow* row : rows) {
    if (matches(*row, folded)) found.append(row);
  }
  return found;
}

bool isSortKey(const QString& sortBy) {
  const QString key = sortBy.toLower();
  return key == QLatin1String("date") || key == QLatin1String("name") || key == QLatin1String("size") ||
         key == QLatin1String("duration");
}

Rows applySortAndFilter(Rows rows, const QString& sortBy, bool asc) {
  const QString key = sortBy.toLower();
  if (key == QLatin1String("date")) {
    stableSortBy(rows, asc, [](const DownloadedRow& r) { return r.info->id; });
  } else if (key == QLatin1String("name")) {
    stableSortBy(rows, asc, [](const DownloadedRow& r) -> const QByteArray& { return r.nameKey; });
  } else if (key == QLatin1String("size")) {
    stableSortBy(rows, asc, [](const DownloadedRow& r) { return r.info->fileSize; });
  } else if (key == QLatin1String("duration")) {
    stableSortBy(rows, asc, [](const DownloadedRow& r) { return r.info->duration; });
  } else if (key == QLatin1String("video") || key == QLatin1String("audio")) {
    const bool audio = key == QLatin1String("audio");
    rows.removeIf([audio](const DownloadedRow* r) { return r->isAudio != audio; });
  }
  return rows;
}

}  // namespace DownloadedListOrder
