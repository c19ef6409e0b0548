#pragma once

#include <QSet>
#include <QtGlobal>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Services/Models/MappedAllocator.h"
#include "Services/Models/PackedTexts.h"

// The fixed rows of a packed record list (DownloadedRecords, ConvertedRecords), one per record in the order
// added, and what follows from them alone: finding a record by id, marking records removed, the count of
// records held, and a move that hands all of it over. Row needs an `id` and a `removed` flag; Records is the
// list itself, which counts its own kind of records held and keeps its texts in blocks_.
//
// Removing marks a row removed; its index stays valid until the whole list is replaced, and every change
// of what is removed, and every replacement, changes generation(). Used on one thread at a time.
template <class Row, class Records>
class PackedRows {
 public:
  // Every record ever added, removed ones included; indexes run from 0 to size() - 1.
  int size() const { return int(rows_.size()); }
  int liveCount() const { return size() - removedCount_; }
  bool isRemoved(int index) const { return rows_[size_t(index)].removed; }
  // Changes whenever records are removed, and when the list is replaced.
  quint64 generation() const { return generation_; }
  qint64 id(int index) const { return rows_[size_t(index)].id; }

  // The index of the record with this id (removed or not), or -1. Rows read in id order, as the tables
  // hand them out, are found by halving; others one by one.
  int indexOfID(qint64 id) const {
    if (idsAscending_) {
      const auto at = std::lower_bound(rows_.begin(), rows_.end(), id,
                                       [](const Row& row, qint64 wanted) { return row.id < wanted; });
      return at != rows_.end() && at->id == id ? int(at - rows_.begin()) : -1;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return int(i);
    }
    return -1;
  }

  // Marks the records with these ids removed; answers how many were.
  int remove(const QSet<qint64>& ids) {
    int removed = 0;
    for (const qint64 id : ids) {
      const int index = indexOfID(id);
      if (index < 0 || rows_[size_t(index)].removed) continue;
      rows_[size_t(index)].removed = true;
      ++removed;
    }
    if (removed > 0) {
      removedCount_ += removed;
      ++generation_;
    }
    return removed;
  }

  // The records held by every list of this kind alive in the process (tests).
  static qint64 recordsHeld() { return PackedTexts::HeldCount<Records>::all(); }

 protected:
  PackedRows() = default;
  PackedRows(PackedRows&& other) noexcept
      : rows_(std::move(other.rows_)),
        idsAscending_(other.idsAscending_),
        removedCount_(std::exchange(other.removedCount_, 0)),
        generation_(other.generation_),
        held_(std::move(other.held_)) {
    other.rows_.clear();
  }
  // A list replaced by another is a new generation: what was read of it no longer holds.
  PackedRows& operator=(PackedRows&& other) noexcept {
    if (this == &other) return *this;
    rows_ = std::move(other.rows_);
    idsAscending_ = other.idsAscending_;
    removedCount_ = std::exchange(other.removedCount_, 0);
    generation_ = other.generation_ + 1;
    held_ = std::move(other.held_);
    other.rows_.clear();
    return *this;
  }
  PackedRows(const PackedRows&) = delete;
  PackedRows& operator=(const PackedRows&) = delete;
  ~PackedRows() = default;

  // Adds a row after the others (a builder's, or a join's).
  void appendRow(const Row& row) {
    if (!rows_.empty() && rows_.back().id >= row.id) idsAscending_ = false;
    if (row.removed) ++removedCount_;
    rows_.push_back(row);
  }
  // The rows are all there: they count as held from now on. Room reserved but never written stays as it
  // is rather than be copied to fit: a copy of the whole would cost more than the few megabytes it holds.
  void finishRows() { held_.add(qint64(rows_.size())); }
  // What a builder made, finished and handed over; the builder starts an empty list in its place.
  static Records handOver(std::unique_ptr<Records>& made) {
    Records finished = std::move(*made);
    made = std::make_unique<Records>();
    finished.finishRows();
    return finished;
  }
  qint64 rowBytes() const { return qint64(rows_.size() * sizeof(Row)); }
  // The bytes of texts held once for many records.
  static qint64 distinctBytes(std::initializer_list<const PackedTexts::Distinct*> sets) {
    qint64 bytes = 0;
    for (const PackedTexts::Distinct* set : sets) {
      for (const std::string& text : set->bytes) bytes += qint64(text.capacity());
    }
    return bytes;
  }
  // Room in joined for the rows and the text blocks of every part to be joined.
  static void reserveForJoin(Records& joined, const std::vector<Records>& parts) {
    size_t rows = 0;
    size_t blocks = 0;
    for (const Records& part : parts) {
      rows += part.rows_.size();
      blocks += part.blocks_.size();
    }
    joined.rows_.reserve(rows);
    joined.blocks_.reserve(blocks);
  }

  MappedVector<Row> rows_;

 private:
  bool idsAscending_ = true;
  int removedCount_ = 0;
  quint64 generation_ = 0;
  PackedTexts::HeldCount<Records> held_;
};
