#include "SampleCount.h"

#include <unistd.h>

#include <QFile>
#include <array>
#include <cstring>
#include <optional>

namespace Fetchora {

namespace {

// Reads the file through a window of its own, so that walking the many small boxes of a fragmented file
// costs a read per window rather than one per box header.
class Window {
 public:
  explicit Window(int fd) : fd_(fd) {}

  // The bytes at [offset, offset + length), length at most kSize; none past the end or on a read error.
  const unsigned char* at(qint64 offset, int length) {
    if (offset < 0 || length > kSize) return nullptr;
    if (offset < start_ || offset + length > start_ + filled_) {
      const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
      if (got < 0) return nullptr;
      start_ = offset;
      filled_ = got;
    }
    return offset + length <= start_ + filled_ ? buffer_.data() + (offset - start_) : nullptr;
  }

 private:
  static constexpr int kSize = 64 * 1024;
  int fd_;
  std::array<unsigned char, kSize> buffer_{};
  qint64 start_ = 0;
  qint64 filled_ = 0;
};

quint32 bigEndian32(const unsigned char* p) {
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint64 bigEndian64(const unsigned char* p) {
  return quint64(bigEndian32(p)) << 32 | bigEndian32(p + 4);
}

struct Box {
  char type[5] = {};
  qint64 body = 0;  // where its content starts
  qint64 end = 0;   // where the next box starts
};

// The box starting at offset, within a parent ending at limit; none when its header (a large size included)
// is cut short by the parent's end or its size cannot be (smaller than its header, past its parent).
std::optional<Box> boxAt(Window& window, qint64 offset, qint64 limit) {
  if (offset + 8 > limit) return std::nullopt;
  const unsigned char* header = window.at(offset, 8);
  if (!header) return std::nullopt;
  Box box;
  std::memcpy(box.type, header + 4, 4);
  quint64 size = bigEndian32(header);
  qint64 headerSize = 8;
  if (size == 1) {
    if (offset + 16 > limit) return std::nullopt;
    const unsigned char* large = window.at(offset + 8, 8);
    if (!large) return std::nullopt;
    size = bigEndian64(large);
    headerSize = 16;
  } else if (size == 0) {
    size = static_cast<quint64>(limit - offset);  // to the end of its parent
  }
  if (size < static_cast<quint64>(headerSize) || size > static_cast<quint64>(limit - offset)) {
    return std::nullopt;
  }
  box.body = offset + headerSize;
  box.end = offset + static_cast<qint64>(size);
  return box;
}

bool is(const Box& box, const char* type) {
  return std::memcmp(box.type, type, 4) == 0;
}

// The boxes a sample count lies in, and the count's place in a full box's body (after version and flags).
bool holdsSampleTables(const Box& box) {
  for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "moof", "traf"}) {
    if (is(box, type)) return true;
  }
  return false;
}

int sampleCountOffset(const Box& box) {
  if (is(box, "trun")) return 4;
  if (is(box, "stsz") || is(box, "stz2")) return 8;
  return -1;
}

// What a file of this family may open with; anything else is not one.
bool opensIsoFile(const Box& box) {
  for (const char* type : {"ftyp", "styp", "moov", "moof", "mdat", "free", "skip", "wide", "sidx", "pnot"}) {
    if (is(box, type)) return true;
  }
  return false;
}

class Counter {
 public:
  Counter(Window& window, qint64 enough) : window_(window), enough_(enough) {}

  // Counts the samples in the boxes of [from, limit); false once it has counted enough or the file ended
  // in the middle of a box.
  bool walk(qint64 from, qint64 limit, int depth) {
    for (qint64 at = from; at < limit;) {
      const std::optional<Box> box = boxAt(window_, at, limit);
      if (!box) return false;
      if (holdsSampleTables(*box) && depth < kDeepest) {
        // A fragment is an entry of the reader's fragment index besides its samples.
        if (is(*box, "moof") && ++samples_ > enough_) return false;
        if (!walk(box->body, box->end, depth + 1)) return false;
      } else if (const int offset = sampleCountOffset(*box);
                 offset >= 0 && box->body + offset + 4 <= box->end) {
        // A box too short for its count lists nothing: the bytes after its end are the next box's.
        const unsigned char* count = window_.at(box->body + offset, 4);
        if (!count) return false;
        samples_ += bigEndian32(count);
        if (samples_ > enough_) return false;
      }
      at = box->end;
    }
    return true;
  }

  qint64 samples() const { return samples_; }

 private:
  // The sample tables lie five boxes deep (moov, trak, mdia, minf, stbl); nothing deeper is looked into.
  static constexpr int kDeepest = 6;
  Window& window_;
  const qint64 enough_;
  qint64 samples_ = 0;
};

}  // namespace

qint64 listedSamples(const QString& path, qint64 enough) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;
  const qint64 size = file.size();
  Window window(file.handle());
  const std::optional<Box> first = boxAt(window, 0, size);
  if (!first || !opensIsoFile(*first)) return 0;
  Counter counter(window, enough);
  counter.walk(0, size, 0);
  return counter.samples();
}

}  // namespace Fetchora
