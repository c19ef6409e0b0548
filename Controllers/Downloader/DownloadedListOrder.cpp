#include "Controllers/Downloader/DownloadedListOrder.h"

#include <algorithm>
#include <vector>

namespace DownloadedListOrder {

namespace {

// Each row's key beside its index, contiguous: sorting compares neighbours in memory instead of visiting
// 100,000 records through their indexes, which missed the cache at every step.
template <class Key>
struct Entry {
  Key key;
  int index;
};

// Sorts by the keys, stably, with "a before b" as asc ? less(a, b) : less(b, a). Less must be a strict weak
// ordering of entries.
template <class Key, class Less>
void stableSort(Rows& rows, std::vector<Entry<Key>>& entries, bool asc, Less less) {
  const auto before = [asc, &less](const Entry<Key>& a, const Entry<Key>& b) {
    return asc ? less(a, b) : less(b, a);
  };
  // Records come in id order: the date order is then already there, or exactly reversed.
  if (std::is_sorted(entries.begin(), entries.end(), before)) return;
  const bool strictlyReversed =
      std::adjacent_find(entries.begin(), entries.end(), [&before](const Entry<Key>& a, const Entry<Key>& b) {
        return !before(b, a);
      }) == entries.end();
  if (strictlyReversed) {
    // No two keys are equal, so reversing is the one stable order.
    std::reverse(entries.begin(), entries.end());
  } else {
    std::stable_sort(entries.begin(), entries.end(), before);
  }
  for (qsizetype i = 0; i < rows.size(); ++i) rows[i] = entries[size_t(i)].index;
}

template <class Value>
void stableSortByNumber(const DownloadedRecords& records, Rows& rows, bool asc, Value value) {
  std::vector<Entry<qint64>> entries;
  entries.reserve(size_t(rows.size()));
  for (const int index : std::as_const(rows)) entries.push_back({value(records, index), index});
  stableSort(rows, entries, asc,
             [](const Entry<qint64>& a, const Entry<qint64>& b) { return a.key < b.key; });
}

// The name key's first eight bytes, big-endian and zero-padded: most name comparisons end on them.
quint64 namePrefix(std::string_view key) {
  quint64 prefix = 0;
  for (size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < key.size() ? quint8(key[i]) : 0);
  return prefix;
}

void stableSortByName(const DownloadedRecords& records, Rows& rows, bool asc) {
  std::vector<Entry<quint64>> entries;
  entries.reserve(size_t(rows.size()));
  for (const int index : std::as_const(rows)) entries.push_back({namePrefix(records.nameKey(index)), index});
  stableSort(rows, entries, asc, [&records](const Entry<quint64>& a, const Entry<quint64>& b) {
    if (a.key != b.key) return a.key < b.key;
    // Bytes compare as unsigned, which orders UTF-8 as Unicode scalar values.
    return records.nameKey(a.index) < records.nameKey(b.index);
  });
}

}  // namespace

Rows all(const DownloadedRecords& records) {
  Rows rows;
  rows.reserve(records.liveCount());
  for (int index = 0; index < records.size(); ++index) {
    if (!records.isRemoved(index)) rows.append(index);
  }
  return rows;
}

Rows keep(const Rows& rows, const std::vector<bool>& found) {
  Rows shown;
  for (const int index : rows) {
    if (found[size_t(index)]) shown.append(index);
  }
  return shown;
}

bool isSortKey(const QString& sortBy) {
  const QString key = sortBy.toLower();
  return key == QLatin1String("date") || key == QLatin1String("name") || key == QLatin1String("size") ||
         key == QLatin1String("duration");
}

Rows applySortAndFilter(const DownloadedRecords& records, Rows rows, const QString& sortBy, bool asc) {
  const QString key = sortBy.toLower();
  if (key == QLatin1String("date")) {
    stableSortByNumber(records, rows, asc, [](const DownloadedRecords& r, int i) { return r.id(i); });
  } else if (key == QLatin1String("name")) {
    stableSortByName(records, rows, asc);
  } else if (key == QLatin1String("size")) {
    stableSortByNumber(records, rows, asc, [](const DownloadedRecords& r, int i) { return r.fileSize(i); });
  } else if (key == QLatin1String("duration")) {
    stableSortByNumber(records, rows, asc, [](const DownloadedRecords& r, int i) { return r.duration(i); });
  } else if (key == QLatin1String("video") || key == QLatin1String("audio")) {
    const bool audio = key == QLatin1String("audio");
    rows.removeIf([&records, audio](int index) { return records.isAudio(index) != audio; });
  }
  return rows;
}

}  // namespace DownloadedListOrder
