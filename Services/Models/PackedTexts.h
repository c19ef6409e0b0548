#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the packed record lists (DownloadedRecords, ConvertedRecords) share: texts that many records repeat
// (folders, types, tags) held once, and paths split into such a folder and the file's own name.
namespace PackedTexts {

inline QString decode(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The form in which a title is searched, and the keywords it is searched for: case-folded, then in one
// Unicode normal form (composed, NFC), so that what a user reads as the same matches ("É", "é" written
// whole, "e" with its accent written after it). Folding first and composing after gives the same form for
// either writing of a letter; and a title already composed, as nearly all are, is only checked, not copied.
inline QString searchForm(const QString& text) {
  return text.toCaseFolded().normalized(QString::NormalizationForm_C);
}

// Where a path's folder ends: after its last "/" (0 when it names no folder).
inline size_t folderEnd(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// A size or offset of a block that never reaches 4 GB in practice, kept in 32 bits.
inline quint32 narrow(size_t size) {
  return quint32(std::min<size_t>(size, std::numeric_limits<quint32>::max()));
}

// Distinct texts, each held once, by index.
struct Distinct {
  std::vector<std::string> bytes;
  std::vector<QString> text;  // decoded, for texts handed out whole; empty otherwise

  // The index of these bytes, added when new. seen: the bytes added so far (a builder's, or a join's).
  quint32 add(QHash<QByteArray, quint32>& seen, std::string_view value, bool decoded) {
    const auto found = seen.constFind(QByteArray::fromRawData(value.data(), qsizetype(value.size())));
    if (found != seen.constEnd()) return found.value();
    const auto index = quint32(bytes.size());
    bytes.emplace_back(value);
    if (decoded) text.push_back(decode(value));
    // The key owns its bytes: the view it came from goes with the row being read.
    seen.insert(QByteArray(value.data(), qsizetype(value.size())), index);
    return index;
  }

  // Every text of another set added here: the index each of them has now.
  std::vector<quint32> addAll(const Distinct& other, QHash<QByteArray, quint32>& seen, bool decoded) {
    std::vector<quint32> to;
    to.reserve(other.bytes.size());
    for (const std::string& value : other.bytes) to.push_back(add(seen, value, decoded));
    return to;
  }
};

// The records a list holds, added to the count of every list of its kind in the process (tests see that a
// list reloaded many times holds one copy). A move hands the count over; the end gives it back.
template <class Kind>
class HeldCount {
 public:
  HeldCount() = default;
  HeldCount(HeldCount&& other) noexcept : counted_(std::exchange(other.counted_, 0)) {}
  HeldCount& operator=(HeldCount&& other) noexcept {
    if (this != &other) {
      add(-counted_);
      counted_ = std::exchange(other.counted_, 0);
    }
    return *this;
  }
  ~HeldCount() { add(-counted_); }

  void add(qint64 change) {
    counted_ += change;
    total() += change;
  }
  static qint64 all() { return total().load(); }

 private:
  static std::atomic<qint64>& total() {
    static std::atomic<qint64> held{0};
    return held;
  }
  qint64 counted_ = 0;
};

}  // namespace PackedTexts
