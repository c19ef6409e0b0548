#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Services/Models/MappedAllocator.h"
#include "Services/Models/PackedRows.h"
#include "Services/Models/PackedTexts.h"

class ConvertedInfo;

// One record's fixed row in ConvertedRecords.
struct ConvertedRecordRow {
  qint64 id;
  qint64 duration;
  qint64 fileSize;
  qint64 width;
  qint64 height;
  quint32 block;  // into blocks_
  quint32 text;   // where the row's texts start in its block: title, file name, thumbnail name
  quint32 titleSize;
  quint32 nameShared;  // leading bytes of the file's name that are the title's
  quint32 nameSize;    // the name's other bytes
  quint32 thumbnailNameSize;
  quint32 folder;  // into folders_
  quint32 thumbnailFolder;
  quint32 type;  // into types_
  bool hasThumbnail;
  bool removed;
};

// The converted list's records, packed as DownloadedRecords packs the finished list's: a fixed row of
// numbers per record and the UTF-8 bytes of its title and file names, each folder named once. A record
// held as a ConvertedInfo costs a location object per path on top of its strings; 100,000 of them held
// for the list cost more than the rest of the program.
//
// Records are addressed by index, in the order they were added; removing marks a record removed, and its
// index stays valid until the whole object is replaced. Made on one thread, then used on one thread at a
// time.
class ConvertedRecords : public PackedRows<ConvertedRecordRow, ConvertedRecords> {
 public:
  // One row's values as the table holds them: UTF-8 texts; the thumbnail empty when there is none.
  struct Values {
    qint64 id = 0;
    qint64 duration = 0;
    qint64 fileSize = 0;
    qint64 width = 0;
    qint64 height = 0;
    std::string_view title;
    std::string_view type;
    std::string_view path;
    std::string_view thumbnail;
  };

  class Builder {
   public:
    Builder();
    ~Builder();
    void reserve(qsizetype records);
    void add(const Values& values);
    // The same from a record's own fields (tests, benchmarks).
    void add(const ConvertedInfo& info);
    ConvertedRecords finish();

   private:
    std::unique_ptr<ConvertedRecords> made_;
    QHash<QByteArray, quint32> folders_;
    QHash<QByteArray, quint32> types_;
  };

  ConvertedRecords();
  ConvertedRecords(ConvertedRecords&&) noexcept;
  ConvertedRecords& operator=(ConvertedRecords&&) noexcept;
  ConvertedRecords(const ConvertedRecords&) = delete;
  ConvertedRecords& operator=(const ConvertedRecords&) = delete;

  // Records made by separate builders, joined in the order given.
  static ConvertedRecords join(std::vector<ConvertedRecords> parts);

  qint64 duration(int index) const { return rows_[size_t(index)].duration; }
  qint64 fileSize(int index) const { return rows_[size_t(index)].fileSize; }
  qint64 width(int index) const { return rows_[size_t(index)].width; }
  qint64 height(int index) const { return rows_[size_t(index)].height; }
  QString title(int index) const;
  QString type(int index) const { return types_.text[rows_[size_t(index)].type]; }
  // The converted file's path, and its location.
  QString path(int index) const;
  QUrl url(int index) const { return QUrl::fromLocalFile(path(index)); }
  // The thumbnail's path; empty when there is none.
  QString thumbnailPath(int index) const;
  std::optional<QUrl> thumbnail(int index) const;
  // Whether another record, neither removed nor among gone, names the same thumbnail.
  bool sharesThumbnail(int index, const QSet<qint64>& gone = {}) const;
  // The record as the rest of the program knows it, made now.
  std::shared_ptr<ConvertedInfo> record(int index) const;

  // Where the bytes go: the fixed row of each record, and its texts (title, names, shared folders).
  struct Footprint {
    qint64 rows = 0;
    qint64 texts = 0;
  };
  Footprint footprint() const;

  // The width and height of a stored resolution text: pieces between "×", empty ones dropped; each an
  // optional sign and decimal digits, else 0.
  static std::pair<qint64, qint64> resolution(std::string_view text);

 private:
  friend class PackedRows;
  using Row = ConvertedRecordRow;

  std::string_view textAt(const Row& row, quint32 at, quint32 size) const {
    return std::string_view(blocks_[row.block]).substr(at, size);
  }
  std::string_view thumbnailName(const Row& row) const {
    return textAt(row, row.text + row.titleSize + row.nameSize, row.thumbnailNameSize);
  }

  // The texts, in blocks of a bounded size that never grow once started (growing would copy them over and
  // over); records made apart are joined without copying them.
  std::vector<MappedBytes> blocks_;
  PackedTexts::Distinct folders_;
  PackedTexts::Distinct types_;
};
