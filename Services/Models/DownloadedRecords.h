#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Services/Models/MappedAllocator.h"
#include "Services/Models/PackedTexts.h"

class DownloadedInfo;

// The finished list's records, packed: what a row shows and what the list searches and sorts by, for every
// record, in a handful of blocks instead of a handful of strings per record. 100,000 records held as
// objects cost about a kilobyte each (a string per path, per title and per key); here they cost a fixed
// row of numbers and the UTF-8 bytes of their texts, with each folder named once. What only an action needs
// (the site icon, the meta rows) is not kept: the action reads it from the table.
//
// Kept per record: id, title (and its normalised form when that differs, for the name order), type,
// media path and cover path (split into a shared folder and the file's own name, the media name sharing
// the title's bytes it starts with), duration, size and tags, and the title's search form (case-folded, in
// one Unicode normal form: PackedTexts::searchForm) where that differs from the title. The forms are made
// once, when the records are packed, so that a keystroke only scans them. The titles lie one after
// another, so that a search passes once over contiguous memory.
//
// Records are addressed by index, in the order they were added. Removing marks a record removed; its index
// stays valid until the whole object is replaced by a new load. Made on any one thread, then used on one
// thread at a time.
class DownloadedRecords {
 public:
  // One row's values as the table holds them: UTF-8 texts.
  struct Values {
    qint64 id = 0;
    qint64 duration = 0;
    qint64 fileSize = 0;
    std::string_view coverImage;
    std::string_view title;
    std::string_view type;
    std::string_view url;
    std::string_view resolution;
  };

  // Adds records in order; finish() hands them over. One builder per thread.
  class Builder {
   public:
    Builder();
    ~Builder();
    void reserve(qsizetype records, qsizetype textBytes);
    void add(const Values& values);
    // The same from a record's own fields (tests, benchmarks).
    void add(const DownloadedInfo& info);
    DownloadedRecords finish();

   private:
    std::unique_ptr<DownloadedRecords> made_;
    QHash<QByteArray, quint32> folders_;
    QHash<QByteArray, quint32> types_;
    QHash<QByteArray, quint32> resolutions_;
  };

  DownloadedRecords();
  DownloadedRecords(DownloadedRecords&&) noexcept;
  DownloadedRecords& operator=(DownloadedRecords&&) noexcept;
  DownloadedRecords(const DownloadedRecords&) = delete;
  DownloadedRecords& operator=(const DownloadedRecords&) = delete;

  // Records made by separate builders (in parallel), joined in the order given.
  static DownloadedRecords join(std::vector<DownloadedRecords> parts);
  // Records of the same values in another order (tests).
  DownloadedRecords reordered(const QList<int>& indexes) const;

  // Every record ever added, removed ones included; indexes run from 0 to size() - 1.
  int size() const { return int(rows_.size()); }
  int liveCount() const { return size() - removedCount_; }
  bool isRemoved(int index) const { return rows_[size_t(index)].removed; }
  // Marks the records with these ids removed; answers how many were.
  int remove(const QSet<qint64>& ids);
  // Changes whenever records are removed.
  quint64 generation() const { return generation_; }

  qint64 id(int index) const { return rows_[size_t(index)].id; }
  qint64 duration(int index) const { return rows_[size_t(index)].duration; }
  qint64 fileSize(int index) const { return rows_[size_t(index)].fileSize; }
  // The type, in any letter case, is "audio".
  bool isAudio(int index) const { return typeIsAudio_[rows_[size_t(index)].type]; }
  QString title(int index) const;
  QString type(int index) const { return types_.text[rows_[size_t(index)].type]; }
  QString url(int index) const;
  QString coverImage(int index) const;
  QString resolution(int index) const { return resolutions_.text[rows_[size_t(index)].resolution]; }
  // The UTF-8 bytes of the title's NFC form: bytes order as Unicode scalar values do.
  std::string_view nameKey(int index) const;
  // The record as the rest of the program knows it, made now; without site icon and meta rows.
  std::shared_ptr<DownloadedInfo> record(int index) const;
  // The index of the record with this id (removed or not), or -1.
  int indexOfID(qint64 id) const;
  // One flag per index: the title contains keywords, both in their search form, so that what reads the same
  // matches whatever its letter case or the way its accents are written.
  std::vector<bool> titlesContaining(const QString& keywords) const;

  // The records held by every DownloadedRecords alive in the process (tests).
  static qint64 recordsHeld() { return PackedTexts::HeldCount<DownloadedRecords>::all(); }

  // Where the bytes go: the fixed row of each record, its texts (title, names, shared folders and tags),
  // and the keys made for searching and sorting (folded titles, normal forms).
  struct Footprint {
    qint64 rows = 0;
    qint64 texts = 0;
    qint64 keys = 0;
  };
  Footprint footprint() const;

 private:
  struct Row {
    qint64 id;
    qint64 duration;
    qint64 fileSize;
    quint32 block;  // into blocks_
    quint32 title;  // where the title starts in its block's titles
    quint32 titleSize;
    quint32 folded;       // where its folded title starts (or would) in its block's folded titles
    quint32 text;         // where the rest starts in its block's text: name key, media name, cover name
    quint32 nameKeySize;  // 0: the title's bytes are its own name key
    quint32 urlShared;    // leading bytes of the media file's name that are the title's (named after it)
    quint32 urlRestSize;  // the name's other bytes, kept in text
    quint32 coverNameSize;
    quint32 urlFolder;  // into folders_
    quint32 coverFolder;
    quint32 type;        // into types_
    quint32 resolution;  // into resolutions_
    bool foldedApart;    // the search form differs from the title and is kept in folded
    bool removed;
  };

  static quint32 titleInText(const Row& row) { return row.foldedApart ? row.titleSize : 0; }
  std::string_view titleOf(const Row& row) const {
    return row.foldedApart ? std::string_view(blocks_[row.block].text).substr(row.text, row.titleSize)
                           : std::string_view(blocks_[row.block].titles).substr(row.title, row.titleSize);
  }
  std::string_view textAt(const Row& row, quint32 at, quint32 size) const {
    return std::string_view(blocks_[row.block].text).substr(at, size);
  }
  std::string urlBytes(const Row& row) const;
  std::string coverBytes(const Row& row) const;

  // The texts of the records one builder made; records made apart are joined without copying their texts.
  // Every title is searched once, in one of two runs of texts each followed by 0xFF (a byte UTF-8 never
  // holds, so that no match spans two): the titles that are their own search form, and the search forms of
  // the others (whose own bytes then lie with the other texts).
  struct Block {
    MappedBytes titles;
    MappedBytes folded;
    MappedBytes text;
    int firstRow = 0;  // the block's records are rows_[firstRow] onwards, up to the next block's
  };

  MappedVector<Row> rows_;
  std::vector<Block> blocks_;
  PackedTexts::Distinct folders_;  // each with its trailing "/", or empty
  PackedTexts::Distinct types_;
  std::vector<bool> typeIsAudio_;
  PackedTexts::Distinct resolutions_;
  bool idsAscending_ = true;
  int removedCount_ = 0;
  quint64 generation_ = 0;
  PackedTexts::HeldCount<DownloadedRecords> held_;
};
