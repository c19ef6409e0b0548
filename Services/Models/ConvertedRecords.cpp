/*
 * Packs converted records into fixed rows plus shared byte blocks, and reads them back as Qt
 * strings and URLs. The Builder appends each record's title, its file name without the bytes it
 * shares with the title, and its thumbnail name to the current block. Folders and types are stored
 * once each in the Distinct lists, looked up through the Builder's own hashes. finish hands the
 * records over and leaves the Builder ready for more, which is how readRecords fills several
 * parts. join then appends those parts, moving their blocks and remapping the block, folder and
 * type indexes.
 */
#include "Services/Models/ConvertedRecords.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "Services/Models/ConvertedInfo.h"

namespace {

using PackedTexts::decode;
using PackedTexts::folderEnd;
using PackedTexts::narrow;

// The texts of about 5,000 typical records per block.
constexpr size_t kBlockBytes = size_t(1) << 20;

// U+00D7 MULTIPLICATION SIGN in UTF-8.
constexpr std::string_view kTimes = "\xC3\x97";

// Reads one side of a resolution: an optional sign followed only by digits, else 0. "+12" gives 12
// and "-5" gives -5; "+", "12a" and a number past qint64 give 0.
qint64 resolutionPiece(std::string_view piece) {
  const size_t start = !piece.empty() && (piece.front() == '+' || piece.front() == '-') ? 1 : 0;
  if (start == piece.size()) return 0;
  if (!std::all_of(piece.begin() + qsizetype(start), piece.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  // A "+" is not read by from_chars; a "-" is.
  const std::string_view number = piece.front() == '+' ? piece.substr(1) : piece;
  qint64 value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size() ? value : 0;
}

}  // namespace

// Takes the first two non-empty pieces between separators and ignores the rest. "1920×1080" gives
// (1920, 1080). "×720" skips the empty first piece and gives (720, 0). "1×2×3" gives (1, 2).
std::pair<qint64, qint64> ConvertedRecords::resolution(std::string_view text) {
  std::string_view pieces[2];
  int found = 0;
  while (found < 2) {
    const size_t at = text.find(kTimes);
    const std::string_view piece = text.substr(0, at);
    if (!piece.empty()) pieces[found++] = piece;
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kTimes.size());
  }
  return {found > 0 ? resolutionPiece(pieces[0]) : 0, found > 1 ? resolutionPiece(pieces[1]) : 0};
}

// ---- Builder

ConvertedRecords::Builder::Builder() : made_(std::make_unique<ConvertedRecords>()) {
  // add always writes into blocks_.back(), so a builder starts with one empty block.
  made_->blocks_.emplace_back();
}

ConvertedRecords::Builder::~Builder() = default;

void ConvertedRecords::Builder::reserve(qsizetype records) {
  made_->rows_.reserve(size_t(records));
}

void ConvertedRecords::Builder::add(const Values& values) {
  ConvertedRecords& made = *made_;
  // Each path is split where folderEnd ends its folder part; the folder goes to the shared list
  // and the rest to the block.
  const size_t split = folderEnd(values.path);
  const size_t thumbnailSplit = folderEnd(values.thumbnail);
  const size_t needed =
      values.title.size() + (values.path.size() - split) + (values.thumbnail.size() - thumbnailSplit);
  // A block is closed only when it already holds text and this record would push it past
  // kBlockBytes. A record larger than a block therefore still goes alone into a fresh block.
  if (!made.blocks_.back().empty() && made.blocks_.back().size() + needed > kBlockBytes)
    made.blocks_.emplace_back();
  MappedBytes& text = made.blocks_.back();
  // A block is reserved once, when it is started, to at least this record's size, so later appends
  // do not reallocate it.
  if (text.empty()) text.reserve(std::max(kBlockBytes, needed));
  Row row{};
  row.block = quint32(made.blocks_.size() - 1);
  row.id = values.id;
  row.duration = values.duration;
  row.fileSize = values.fileSize;
  row.width = values.width;
  row.height = values.height;
  // The row's three texts lie back to back from this offset: title, rest of the name, thumbnail
  // name.
  row.text = narrow(text.size());
  row.titleSize = narrow(values.title.size());
  text.append(values.title);
  row.folder = made.folders_.add(folders_, values.path.substr(0, split), false);
  // A converted file is mostly named after its title: those leading bytes are the title's.
  const std::string_view name = values.path.substr(split);
  // A title "Clip" and a name "Clip.mp4" share 4 bytes, so only ".mp4" is stored and path() takes
  // "Clip" from the title.
  const size_t shared = size_t(
      std::mismatch(name.begin(), name.end(), values.title.begin(), values.title.end()).first - name.begin());
  row.nameShared = narrow(shared);
  row.nameSize = narrow(name.size() - shared);
  text.append(name.substr(shared));
  row.hasThumbnail = !values.thumbnail.empty();
  row.thumbnailFolder = made.folders_.add(folders_, values.thumbnail.substr(0, thumbnailSplit), false);
  row.thumbnailNameSize = narrow(values.thumbnail.size() - thumbnailSplit);
  text.append(values.thumbnail.substr(thumbnailSplit));
  row.type = made.types_.add(types_, values.type, true);
  made.appendRow(row);
}

void ConvertedRecords::Builder::add(const ConvertedInfo& info) {
  // These byte arrays live until add returns, since Values only views them.
  const QByteArray title = info.title.toUtf8();
  const QByteArray type = info.type.toUtf8();
  const QByteArray path = info.url.toLocalFile().toUtf8();
  const QByteArray thumbnail = info.thumbnail ? info.thumbnail->toLocalFile().toUtf8() : QByteArray();
  const auto view = [](const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
  };
  add(Values{info.id, info.duration, info.fileSize, info.width, info.height, view(title), view(type),
             view(path), view(thumbnail)});
}

ConvertedRecords ConvertedRecords::Builder::finish() {
  ConvertedRecords made = handOver(made_);
  // A fresh first block keeps add's rule about blocks_.back(). The lookup hashes are cleared
  // because their indexes belonged to the records just handed over.
  made_->blocks_.emplace_back();
  folders_.clear();
  types_.clear();
  return made;
}

// ---- Records

ConvertedRecords::ConvertedRecords() = default;

ConvertedRecords::ConvertedRecords(ConvertedRecords&&) noexcept = default;

// The rows count the replacement as a new generation.
ConvertedRecords& ConvertedRecords::operator=(ConvertedRecords&&) noexcept = default;

ConvertedRecords::Footprint ConvertedRecords::footprint() const {
  Footprint footprint;
  footprint.rows = rowBytes();
  for (const MappedBytes& block : blocks_) footprint.texts += qint64(block.size());
  footprint.texts += distinctBytes({&folders_, &types_});
  return footprint;
}

ConvertedRecords ConvertedRecords::join(std::vector<ConvertedRecords> parts) {
  // A single part, as readRecords gives for up to 8192 rows, is returned unchanged.
  if (parts.size() == 1) return std::move(parts.front());
  ConvertedRecords joined;
  reserveForJoin(joined, parts);
  QHash<QByteArray, quint32> folders;
  QHash<QByteArray, quint32> types;
  for (ConvertedRecords& part : parts) {
    // addAll gives, for each of the part's indexes, its index in the joined list.
    const std::vector<quint32> folderTo = joined.folders_.addAll(part.folders_, folders, false);
    const std::vector<quint32> typeTo = joined.types_.addAll(part.types_, types, true);
    // The part's blocks are appended after the joined ones, so its block numbers shift. With 3
    // blocks already joined, a row in block 1 moves to block 4.
    const auto blockBase = quint32(joined.blocks_.size());
    for (Row row : part.rows_) {
      row.block += blockBase;
      row.folder = folderTo[row.folder];
      row.thumbnailFolder = folderTo[row.thumbnailFolder];
      row.type = typeTo[row.type];
      joined.appendRow(row);
    }
    for (MappedBytes& block : part.blocks_) joined.blocks_.push_back(std::move(block));
    part = ConvertedRecords();
  }
  joined.finishRows();
  return joined;
}

QString ConvertedRecords::title(int index) const {
  const Row& row = rows_[size_t(index)];
  return decode(textAt(row, row.text, row.titleSize));
}

QString ConvertedRecords::path(int index) const {
  const Row& row = rows_[size_t(index)];
  std::string path = folders_.bytes[row.folder];
  // The path is rebuilt as the folder, then the name's leading bytes taken from the title, then
  // the name's stored rest.
  path += textAt(row, row.text, row.titleSize).substr(0, row.nameShared);
  path += textAt(row, row.text + row.titleSize, row.nameSize);
  return decode(path);
}

QString ConvertedRecords::thumbnailPath(int index) const {
  const Row& row = rows_[size_t(index)];
  if (!row.hasThumbnail) return QString();
  return decode(folders_.bytes[row.thumbnailFolder] + std::string(thumbnailName(row)));
}

std::optional<QUrl> ConvertedRecords::thumbnail(int index) const {
  if (!rows_[size_t(index)].hasThumbnail) return std::nullopt;
  return QUrl::fromLocalFile(thumbnailPath(index));
}

bool ConvertedRecords::sharesThumbnail(int index, const QSet<qint64>& gone) const {
  const Row& mine = rows_[size_t(index)];
  if (!mine.hasThumbnail) return false;
  const std::string_view name = thumbnailName(mine);
  // Scans every row; the folder is compared by its index and the name by its bytes.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& other = rows_[i];
    if (int(i) != index && !other.removed && other.hasThumbnail && !gone.contains(other.id) &&
        other.thumbnailFolder == mine.thumbnailFolder && thumbnailName(other) == name)
      return true;
  }
  return false;
}

std::shared_ptr<ConvertedInfo> ConvertedRecords::record(int index) const {
  // Only this reader checks the index; the other readers index rows_ directly.
  if (index < 0 || index >= size()) return nullptr;
  return std::make_shared<ConvertedInfo>(id(index), title(index), type(index), url(index), duration(index),
                                         fileSize(index), width(index), height(index), thumbnail(index));
}
