#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "Services/Models/DownloadedRecords.h"

// How the finished list narrows and orders its rows. Pure functions over indexes into one set of records,
// so that the list can keep one sorted order of every record and only filter it per keystroke.
//
// The four sort keys are ordered strictly ("a before b" is asc ? key(a) < key(b) : key(b) < key(a)) and
// sorted stably: equal keys (every unknown size is -1) keep the order the rows came in. "video" and
// "audio" keep the rows of that kind in the order given. Keys are compared lowercased; any other key
// leaves the rows as they are.
namespace DownloadedListOrder {

using Rows = QList<int>;

// Every record not removed, in record order.
Rows all(const DownloadedRecords& records);

// The rows whose flag in found (one per record) is set, in rows' order: with
// DownloadedRecords::titlesContaining, the list's search.
Rows keep(const Rows& rows, const std::vector<bool>& found);

// True for "date", "name", "size" and "duration" in any letter case.
bool isSortKey(const QString& sortBy);

// The rows sorted by sortBy, or narrowed to one kind.
Rows applySortAndFilter(const DownloadedRecords& records, Rows rows, const QString& sortBy, bool asc);

}  // namespace DownloadedListOrder
