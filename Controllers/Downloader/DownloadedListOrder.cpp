#include "Controllers/Downloader/DownloadedListOrder.h"

#include <algorithm>
#include <utility>

namespace {

// The scalar value that starts at text[at] and how many units it takes. A surrogate without its partner
// counts as itself, so that every text has one order (titles read from the database never hold one).
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype at) {
  const QChar unit = text.at(at);
  if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
    return {QChar::surrogateToUcs4(unit, text.at(at + 1)), 2};
  }
  return {unit.unicode(), 1};
}

// The first eight bytes of text's UTF-8 form, big-endian, zero-padded.
quint64 utf8Prefix(QStringView text) {
  quint64 prefix = 0;
  int bytes = 0;
  const auto put = [&](unsigned byte) {
    if (bytes == 8) return;
    prefix = (prefix << 8) | (byte & 0xFF);
    ++bytes;
  };
  for (qsizetype at = 0; at < text.size() && bytes < 8;) {
    const auto [scalar, units] = scalarAt(text, at);
    at += units;
    if (scalar < 0x80) {
      put(scalar);
    } else if (scalar < 0x800) {
      put(0xC0 | (scalar >> 6));
      put(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
      put(0xE0 | (scalar >> 12));
      put(0x80 | ((scalar >> 6) & 0x3F));
      put(0x80 | (scalar & 0x3F));
    } else {
      put(0xF0 | (scalar >> 18));
      put(0x80 | ((scalar >> 12) & 0x3F));
      put(0x80 | ((scalar >> 6) & 0x3F));
      put(0x80 | (scalar & 0x3F));
    }
  }
  return bytes == 8 ? prefix : prefix << (8 * (8 - bytes));
}

// a < b by scalar values (the order of their UTF-8 bytes).
bool scalarLess(QStringView a, QStringView b) {
  const qsizetype common = std::min(a.size(), b.size());
  qsizetype at = std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin();
  // Compare whole scalars from where the texts part: back to the start of a pair split there.
  if (at > 0 && a.at(at - 1).isHighSurrogate()) --at;
  while (at < a.size() && at < b.size()) {
    const auto [x, units] = scalarAt(a, at);
    const char32_t y = scalarAt(b, at).first;
    if (x != y) return x < y;
    at += units;
  }
  return a.size() - at < b.size() - at;
}

}  // namespace

DownloadedRow DownloadedRow::make(std::shared_ptr<DownloadedInfo> info) {
  DownloadedRow row;
  if (info) {
    // Both share the title when folding or normalising changes nothing: no copy for most titles.
    row.foldedTitle = info->title.toCaseFolded();
    row.nameKey = info->title.normalized(QString::NormalizationForm_C);
    row.namePrefix = utf8Prefix(row.nameKey);
    row.isAudio = info->type.compare(QLatin1String("audio"), Qt::CaseInsensitive) == 0;
  }
  row.info = std::move(info);
  return row;
}

bool DownloadedRow::nameLess(const DownloadedRow& a, const DownloadedRow& b) {
  if (a.namePrefix != b.namePrefix) return a.namePrefix < b.namePrefix;
  return scalarLess(a.nameKey, b.nameKey);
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
    stableSortBy(rows, asc, byKey([](const DownloadedRow& r) { return r.info->id; }));
  } else if (key == QLatin1String("name")) {
    stableSortBy(rows, asc, DownloadedRow::nameLess);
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
