/*
 * Packs download records into compact Row entries plus shared byte blocks and rebuilds their texts
 * on demand. Builder::add writes each title, its normalised key, its search form, and the URL and
 * cover file names into the front block. Folders, types and resolutions are each stored once in
 * Distinct tables and referenced by index. finish moves the result out and resets the builder;
 * join merges separately built parts by remapping those indexes and moving their blocks over
 * whole. Readers rebuild URL and cover from folder plus offsets, and titlesContaining scans each
 * block's title and folded buffers.
 */
#include "Services/Models/DownloadedRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Services/Models/DownloadedInfo.h"

namespace {

using PackedTexts::decode;
using PackedTexts::folderEnd;
using PackedTexts::narrow;

constexpr char kTitleEnd = char(0xFF);

// Tests the high bit of each byte; an empty view counts as ASCII.
bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

bool isAudioType(const QString& type) {
  return type.compare(QLatin1String("audio"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- Builder

DownloadedRecords::Builder::Builder() : made_(std::make_unique<DownloadedRecords>()) {
  // add always writes to blocks_.front(), so a builder starts with exactly one block.
  made_->blocks_.emplace_back();
}

DownloadedRecords::Builder::~Builder() = default;

void DownloadedRecords::Builder::reserve(qsizetype records, qsizetype textBytes) {
  made_->rows_.reserve(size_t(records));
  // Titles and other texts each get a third of the byte estimate; the folded buffer is left to
  // grow on its own.
  made_->blocks_.front().titles.reserve(size_t(textBytes / 3));
  made_->blocks_.front().text.reserve(size_t(textBytes / 3));
}

void DownloadedRecords::Builder::add(const Values& values) {
  DownloadedRecords& made = *made_;
  Block& block = made.blocks_.front();
  Row row{};
  row.id = values.id;
  row.duration = values.duration;
  row.fileSize = values.fileSize;
  // The keys, made without a copy where the title is its own: ASCII always is its normal form, and a title
  // that normalising or folding leaves alone comes back sharing the decoded text.
  const std::string_view title = values.title;
  bool apart = false;
  std::string foldedAscii;
  QByteArray folded;
  QByteArray key;
  // An ASCII title with capitals, such as "My Clip", is kept apart with the folded copy "my clip".
  // An all-lowercase one is already its own search form and goes straight to titles.
  if (isAscii(title)) {
    if (std::any_of(title.begin(), title.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      apart = true;
      foldedAscii.reserve(title.size());
      for (const char c : title) foldedAscii.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
  } else {
    const QString decoded = decode(title);
    const bool valid = QUtf8StringView(title.data(), qsizetype(title.size())).isValidUtf8();
    const QString normal = decoded.normalized(QString::NormalizationForm_C);
    // Qt hands back the same data when normalising changes nothing, so differing pointers mean NFC
    // altered the text. A key equal byte for byte to the title is dropped again, leaving
    // nameKeySize at 0.
    if (!valid || normal.constData() != decoded.constData()) {
      key = normal.toUtf8();
      if (std::string_view(key.constData(), size_t(key.size())) == title) key.clear();
    }
    const QString searched = PackedTexts::searchForm(decoded);
    if (!valid || searched.constData() != decoded.constData()) {
      folded = searched.toUtf8();
      // The title is kept apart only when its search form's bytes differ from the title's own.
      apart = std::string_view(folded.constData(), size_t(folded.size())) != title;
    }
  }
  row.foldedApart = apart;
  row.titleSize = narrow(title.size());
  // Offsets are taken before any append, so each points at where this row's bytes begin in its
  // buffer.
  row.title = narrow(block.titles.size());
  row.folded = narrow(block.folded.size());
  row.text = narrow(block.text.size());
  // Per row, block.text holds the title when it is apart, then the key, then the URL rest, then
  // the cover name; urlBytes and coverBytes step over them in that order.
  if (apart) {
    // Searched through its folded copy: the title itself goes with the other texts.
    block.text.append(title);
    if (!foldedAscii.empty()) {
      block.folded.append(foldedAscii);
    } else {
      block.folded.append(folded.constData(), size_t(folded.size()));
    }
    block.folded.push_back(kTitleEnd);
  } else {
    block.titles.append(title);
    block.titles.push_back(kTitleEnd);
  }
  if (!key.isEmpty()) {
    row.nameKeySize = narrow(size_t(key.size()));
    block.text.append(key.constData(), size_t(key.size()));
  }

  const size_t urlSplit = folderEnd(values.url);
  row.urlFolder = made.folders_.add(folders_, values.url.substr(0, urlSplit), false);
  const std::string_view urlName = values.url.substr(urlSplit);
  // Bytes at the start of the URL's file name that repeat the title are stored only as a count.
  // With title "clip" and URL name "clip.mp4", shared is 4 and ".mp4" is appended.
  const size_t shared =
      size_t(std::mismatch(urlName.begin(), urlName.end(), values.title.begin(), values.title.end()).first -
             urlName.begin());
  row.urlShared = narrow(shared);
  row.urlRestSize = narrow(urlName.size() - shared);
  block.text.append(urlName.substr(shared));
  const size_t coverSplit = folderEnd(values.coverImage);
  row.coverFolder = made.folders_.add(folders_, values.coverImage.substr(0, coverSplit), false);
  row.coverNameSize = narrow(values.coverImage.size() - coverSplit);
  block.text.append(values.coverImage.substr(coverSplit));

  const auto typesBefore = made.types_.bytes.size();
  row.type = made.types_.add(types_, values.type, true);
  // types_ growing means the type is new, so typeIsAudio_ gets its flag and stays parallel to
  // types_.
  if (made.types_.bytes.size() != typesBefore) {
    made.typeIsAudio_.push_back(isAudioType(made.types_.text.back()));
  }
  row.resolution = made.resolutions_.add(resolutions_, values.resolution, true);

  // An id that is not above the previous one, such as 3, 5, 5, turns off the binary search in
  // indexOfID.
  if (!made.rows_.empty() && made.rows_.back().id >= row.id) made.idsAscending_ = false;
  made.rows_.push_back(row);
}

void DownloadedRecords::Builder::add(const DownloadedInfo& info) {
  // These arrays outlive the views passed to add, which copies what it keeps. downloadWebIcon is
  // not packed.
  const QByteArray cover = info.coverImage.value_or(QString()).toUtf8();
  const QByteArray title = info.title.toUtf8();
  const QByteArray type = info.type.toUtf8();
  const QByteArray url = info.url.toUtf8();
  const QByteArray resolution = info.resolution.toUtf8();
  const auto view = [](const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
  };
  add(Values{info.id, info.duration, info.fileSize, view(cover), view(title), view(type), view(url),
             view(resolution)});
}

DownloadedRecords DownloadedRecords::Builder::finish() {
  DownloadedRecords made = std::move(*made_);
  // Reset with a fresh block and cleared lookups, so the same builder can make another set.
  made_ = std::make_unique<DownloadedRecords>();
  made_->blocks_.emplace_back();
  folders_.clear();
  types_.clear();
  resolutions_.clear();
  // Room reserved but never written stays as it is rather than be copied to fit: a copy of the whole would
  // cost more than the few megabytes it holds.
  made.held_.add(qint64(made.rows_.size()));
  return made;
}

// ---- Records

DownloadedRecords::DownloadedRecords() = default;

DownloadedRecords::DownloadedRecords(DownloadedRecords&& other) noexcept
    : rows_(std::move(other.rows_)),
      blocks_(std::move(other.blocks_)),
      folders_(std::move(other.folders_)),
      types_(std::move(other.types_)),
      typeIsAudio_(std::move(other.typeIsAudio_)),
      resolutions_(std::move(other.resolutions_)),
      idsAscending_(other.idsAscending_),
      removedCount_(std::exchange(other.removedCount_, 0)),
      generation_(other.generation_),
      held_(std::move(other.held_)) {
  // A moved-from vector's contents are unspecified, so it is emptied explicitly and the source
  // reads as having no rows.
  other.rows_.clear();
}

DownloadedRecords& DownloadedRecords::operator=(DownloadedRecords&& other) noexcept {
  if (this == &other) return *this;
  rows_ = std::move(other.rows_);
  blocks_ = std::move(other.blocks_);
  folders_ = std::move(other.folders_);
  types_ = std::move(other.types_);
  typeIsAudio_ = std::move(other.typeIsAudio_);
  resolutions_ = std::move(other.resolutions_);
  idsAscending_ = other.idsAscending_;
  removedCount_ = std::exchange(other.removedCount_, 0);
  generation_ = other.generation_ + 1;
  held_ = std::move(other.held_);
  other.rows_.clear();
  return *this;
}

DownloadedRecords::Footprint DownloadedRecords::footprint() const {
  Footprint footprint;
  footprint.rows = qint64(rows_.size() * sizeof(Row));
  for (const Block& block : blocks_) {
    footprint.texts += qint64(block.titles.size() + block.text.size());
    footprint.keys += qint64(block.folded.size());
  }
  for (const Row& row : rows_) {
    // Name keys sit inside block.text, so their bytes are moved from texts to keys.
    footprint.texts -= row.nameKeySize;
    footprint.keys += row.nameKeySize;
  }
  for (const PackedTexts::Distinct* distinct : {&folders_, &types_, &resolutions_}) {
    // Distinct strings count by capacity, the room they hold allocated.
    for (const std::string& bytes : distinct->bytes) footprint.texts += qint64(bytes.capacity());
  }
  return footprint;
}

DownloadedRecords DownloadedRecords::join(std::vector<DownloadedRecords> parts) {
  // A single part is returned as it is, with nothing remapped.
  if (parts.size() == 1) return std::move(parts.front());
  DownloadedRecords joined;
  size_t rows = 0;
  size_t blocks = 0;
  for (const DownloadedRecords& part : parts) {
    rows += part.rows_.size();
    blocks += part.blocks_.size();
  }
  joined.rows_.reserve(rows);
  joined.blocks_.reserve(blocks);
  QHash<QByteArray, quint32> folders;
  QHash<QByteArray, quint32> types;
  QHash<QByteArray, quint32> resolutions;
  for (DownloadedRecords& part : parts) {
    // addAll maps each of the part's indexes to its joined index. The hashes persist across parts,
    // so a folder seen in several parts keeps one entry.
    const std::vector<quint32> folderTo = joined.folders_.addAll(part.folders_, folders, false);
    const size_t typesBefore = joined.types_.bytes.size();
    const std::vector<quint32> typeTo = joined.types_.addAll(part.types_, types, true);
    for (size_t i = typesBefore; i < joined.types_.bytes.size(); ++i) {
      joined.typeIsAudio_.push_back(isAudioType(joined.types_.text[i]));
    }
    const std::vector<quint32> resolutionTo =
        joined.resolutions_.addAll(part.resolutions_, resolutions, true);
    const auto blockBase = quint32(joined.blocks_.size());
    const int rowBase = int(joined.rows_.size());
    for (Row row : part.rows_) {
      // Example: after a first part with one block and 8192 rows, the next part's block 0 becomes
      // 1 and its firstRow 0 becomes 8192.
      row.block += blockBase;
      row.urlFolder = folderTo[row.urlFolder];
      row.coverFolder = folderTo[row.coverFolder];
      row.type = typeTo[row.type];
      row.resolution = resolutionTo[row.resolution];
      if (!joined.rows_.empty() && joined.rows_.back().id >= row.id) joined.idsAscending_ = false;
      if (row.removed) ++joined.removedCount_;
      joined.rows_.push_back(row);
    }
    // The texts move over as they are: copying them would touch every page of them twice.
    for (Block& block : part.blocks_) {
      block.firstRow += rowBase;
      joined.blocks_.push_back(std::move(block));
    }
    // Frees each part as soon as it is merged, rather than when the vector goes.
    part = DownloadedRecords();
  }
  joined.held_.add(qint64(joined.rows_.size()));
  return joined;
}

std::string DownloadedRecords::urlBytes(const Row& row) const {
  std::string url = folders_.bytes[row.urlFolder];
  // The folder, then the title bytes the URL name shared, then the rest stored after the title and
  // key.
  url += titleOf(row).substr(0, row.urlShared);
  url += textAt(row, row.text + titleInText(row) + row.nameKeySize, row.urlRestSize);
  return url;
}

std::string DownloadedRecords::coverBytes(const Row& row) const {
  return folders_.bytes[row.coverFolder] +
         std::string(
             textAt(row, row.text + titleInText(row) + row.nameKeySize + row.urlRestSize, row.coverNameSize));
}

DownloadedRecords DownloadedRecords::reordered(const QList<int>& indexes) const {
  Builder builder;
  for (const int index : indexes) {
    const Row& row = rows_[size_t(index)];
    const std::string url = urlBytes(row);
    const std::string cover = coverBytes(row);
    builder.add(Values{row.id, row.duration, row.fileSize, cover, titleOf(row), types_.bytes[row.type], url,
                       resolutions_.bytes[row.resolution]});
  }
  return builder.finish();
}

// Rows are only flagged, so indexes stay valid. Unknown ids and rows already removed are skipped,
// and generation_ moves only when something changed.
int DownloadedRecords::remove(const QSet<qint64>& ids) {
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

QString DownloadedRecords::title(int index) const {
  return decode(titleOf(rows_[size_t(index)]));
}

QString DownloadedRecords::url(int index) const {
  return decode(urlBytes(rows_[size_t(index)]));
}

QString DownloadedRecords::coverImage(int index) const {
  return decode(coverBytes(rows_[size_t(index)]));
}

std::string_view DownloadedRecords::nameKey(int index) const {
  const Row& row = rows_[size_t(index)];
  // nameKeySize 0 means the title is its own key.
  return row.nameKeySize == 0 ? titleOf(row) : textAt(row, row.text + titleInText(row), row.nameKeySize);
}

std::shared_ptr<DownloadedInfo> DownloadedRecords::record(int index) const {
  if (index < 0 || index >= size()) return nullptr;
  // The site icon is not packed, so it comes back absent.
  return std::make_shared<DownloadedInfo>(id(index), coverImage(index), std::nullopt, title(index),
                                          type(index), url(index), duration(index), fileSize(index),
                                          resolution(index));
}

int DownloadedRecords::indexOfID(qint64 id) const {
  // Binary search holds only while ids were added strictly ascending. Otherwise a linear scan
  // returns the first match.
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

std::vector<bool> DownloadedRecords::titlesContaining(const QString& keywords) const {
  const QByteArray needle = PackedTexts::searchForm(keywords).toUtf8();
  // An empty search form matches every record.
  std::vector<bool> found(rows_.size(), needle.isEmpty());
  if (needle.isEmpty()) return found;
  // Marks the records of rows [first, last) whose text in `texts` (at the offset `at` gives) holds the
  // needle. Every title is scanned once, in its search form: the titles that are their own search form as
  // they stand, and the search forms made for the others.
  const auto scan = [&](const MappedBytes& texts, auto first, auto last, auto at) {
    const char* const begin = texts.data();
    const char* const end = begin + texts.size();
    const char* from = begin;
    while (from < end) {
      // Each hit is resolved to a record and the search resumes at the next record's start, so a
      // record is marked at most once per buffer however often the needle occurs.
      const void* hit = memmem(from, size_t(end - from), needle.constData(), size_t(needle.size()));
      if (!hit) break;
      const auto offset = quint32(static_cast<const char*>(hit) - begin);
      // The record whose text holds the match: the last one that starts at or before it (a record without
      // a text here starts where the next one's does, so it is never the last).
      const auto row =
          std::upper_bound(first, last, offset, [&at](quint32 o, const Row& r) { return o < at(r); }) - 1;
      found[size_t(row - rows_.begin())] = true;
      // The rest of that text cannot add anything: on to the next record's.
      from = row + 1 < last ? begin + at(*(row + 1)) : end;
    }
  };
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    const auto first = rows_.begin() + block.firstRow;
    const auto last = b + 1 < blocks_.size() ? rows_.begin() + blocks_[b + 1].firstRow : rows_.end();
    // Titles kept apart are found through the folded buffer; the others are found through titles.
    scan(block.titles, first, last, [](const Row& r) { return r.title; });
    scan(block.folded, first, last, [](const Row& r) { return r.folded; });
  }
  return found;
}
