#include "Controllers/Downloader/DownloadedListOrder.h"

#include <algorithm>
#include <vector>

DownloadedRow DownloadedRow::make(std::shared_ptr<DownloadedInfo> info) {
  DownloadedRow row;
  if (info) {
    row.foldedTitle = info->title.toCaseFolded();
    row.nameKey = info->title.normalized(QString::NormalizationForm_C).toUtf8();
    for (qsizetype i = 0; i < 8; ++i) {
      row.namePrefix = (row.namePrefix << 8) | (i < row.nameKey.size() ? quint8(row.nameKey.at(i)) : 0);
    }
    row.isAudio = info->type.compare(QLatin1String("audio"), Qt::CaseInsensitive) == 0;
  }
  row.info = std::move(info);
  return row;
}

namespace DownloadedListOrder {

namespace {

// Less must be a strict weak ordering of rows.
template <class Less>
void stableSortBy(Rows& rows, bool asc, Less less) {
  const auto before = [asc, &less](const DownloadedRow* a, const DownloadedRow* b) {
    return asc ? less(*a, *b) : less(*b, *a);
  };
  // Records come in id order: the date order is then already there, or exactly reversed.
  if (std::is_sorted(rows.begin(), rows.end(), before)) return;
  const bool strictlyReversed =
      std::adjacent_find(rows.begin(), rows.end(), [&before](const DownloadedRow* a, const DownloadedRow* b) {
        return !before(b, a);
      }) == rows.end();
  if (strictlyReversed) {
    // No two keys are equal, so reversing is the one stable order.
    std::reverse(rows.begin(), rows.end());
    return;
  }
  std::stable_sort(rows.begin(), rows.end(), before);
}

template <class Key>
auto byKey(Key key) {
  return [key](const DownloadedRow& a, const DownloadedRow& b) { return key(a) < key(b); };
}

// Sorted as a contiguous copy of each row's 8-byte prefix beside its pointer: most comparisons end on the
// prefix without visiting the row, where comparing through the pointers missed the cache at every step.
void stableSortByName(Rows& rows, bool asc) {
  struct Entry {
    quint64 prefix;
    const DownloadedRow* row;
  };
  std::vector<Entry> entries;
  entries.reserve(size_t(rows.size()));
  for (const DownloadedRow* row : std::as_const(rows)) entries.push_back({row->namePrefix, row});
  const auto less = [](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.row->nameKey < b.row->nameKey;
  };
  const auto before = [asc, &less](const Entry& a, const Entry& b) { return asc ? less(a, b) : less(b, a); };
  if (std::is_sorted(entries.begin(), entries.end(), before)) return;
  std::stable_sort(entries.begin(), entries.end(), before);
  for (qsizetype i = 0; i < rows.size(); ++i) rows[i] = entries[size_t(i)].row;
}

}  // namespace

namespace {

// Between two titles in the index; titles never hold it (it is replaced when the index is made), so no
// match can span two titles.
constexpr QChar kSeparator(0xFFFF);

}  // namespace

TitleIndex::TitleIndex(const QList<DownloadedRow>& rows) {
  qsizetype length = 0;
  for (const DownloadedRow& row : rows) length += row.foldedTitle.size() + 1;
  text_.reserve(length);
  starts_.reserve(rows.size() + 1);
  for (const DownloadedRow& row : rows) {
    starts_.append(text_.size());
    const qsizetype at = text_.size();
    text_ += row.foldedTitle;
    if (row.foldedTitle.contains(kSeparator)) {
      for (qsizetype i = at; i < text_.size(); ++i) {
        if (text_.at(i) == kSeparator) text_[i] = QChar(QChar::ReplacementCharacter);
      }
    }
    text_ += kSeparator;
  }
  starts_.append(text_.size());
}

QList<bool> TitleIndex::matches(const QString& foldedKeywords) const {
  const qsizetype rows = starts_.isEmpty() ? 0 : starts_.size() - 1;
  QList<bool> found(rows, foldedKeywords.isEmpty());
  if (foldedKeywords.isEmpty() || foldedKeywords.contains(kSeparator)) return found;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text_.indexOf(foldedKeywords, from);
    if (at < 0) break;
    const qsizetype row = std::upper_bound(starts_.cbegin(), starts_.cend(), at) - starts_.cbegin() - 1;
    found[row] = true;
    from = starts_.at(row + 1);
  }
  return found;
}

Rows TitleIndex::search(const Rows& ordered, const DownloadedRow* first, const QString& keywords) const {
  if (keywords.isEmpty()) return ordered;
  const QList<bool> found = matches(keywords.toCaseFolded());
  Rows shown;
  for (const DownloadedRow* row : ordered) {
    if (found.at(row - first)) shown.append(row);
  }
  return shown;
}

bool isSortKey(const QString& sortBy) {
  const QString key = sortBy.toLower();
  return key == QLatin1String("date") || key == QLatin1String("name") || key == QLatin1String("size") ||
         key == QLatin1String("duration");
}

Rows applySortAndFilter(Rows rows, const QString& sortBy, bool asc) {
  const QString key = sortBy.toLower();
  if (key == QLatin1String("date")) {
    stableSortBy(rows, asc, byKey([](const DownloadedRow& r) { return r.info->id; }));
  } else if (key == QLatin1String("name")) {
    stableSortByName(rows, asc);
  } else if (key == QLatin1String("size")) {
    stableSortBy(rows, asc, byKey([](const DownloadedRow& r) { return r.info->fileSize; }));
  } else if (key == QLatin1String("duration")) {
    stableSortBy(rows, asc, byKey([](const DownloadedRow& r) { return r.info->duration; }));
  } else if (key == QLatin1String("video") || key == QLatin1String("audio")) {
    const bool audio = key == QLatin1String("audio");
    rows.removeIf([audio](const DownloadedRow* r) { return r->isAudio != audio; });
  }
  return rows;
}

}  // namespace DownloadedListOrder
