#pragma once

#include <QList>
#include <QString>

#include "Controllers/Downloader/DownloadedRow.h"

// How the finished list narrows and orders its rows. Pure functions over pointers to rows, so that the
// list can keep one sorted copy of every row and only filter it per keystroke.
//
// The four sort keys are ordered strictly ("a before b" is asc ? key(a) < key(b) : key(b) < key(a)) and
// sorted stably: equal keys (every unknown size is -1) keep the order the rows came in. "video" and
// "audio" keep the rows of that kind in the order given. Keys are compared lowercased; any other key
// leaves the rows as they are.
namespace DownloadedListOrder {

using Rows = QList<const DownloadedRow*>;

// Every row's folded title in one text, so that a search passes once over contiguous memory instead of
// visiting 100,000 separate strings (in name order, each visit a cache miss).
class TitleIndex {
 public:
  TitleIndex() = default;
  explicit TitleIndex(const QList<DownloadedRow>& rows);
  // One flag per row of the list the index was made from: its title contains foldedKeywords.
  QList<bool> matches(const QString& foldedKeywords) const;
  // The search: the rows of ordered whose title contains keywords, case-insensitively, in ordered's order;
  // every row when keywords is empty. Each row points into the list the index was made from, whose first
  // row is first.
  Rows search(const Rows& ordered, const DownloadedRow* first, const QString& keywords) const;

 private:
  QString text_;
  QList<qsizetype> starts_;  // where each row's title begins in text_, one more at the end
};

// True for "date", "name", "size" and "duration" in any letter case.
bool isSortKey(const QString& sortBy);

// The rows sorted by sortBy, or narrowed to one kind.
Rows applySortAndFilter(Rows rows, const QString& sortBy, bool asc);

}  // namespace DownloadedListOrder
