// The samples and fragments an MP4 file lists, counted from its boxes, under AddressSanitizer and UBSan:
// small files that show each shape, then files generated from seeds of their own for a few seconds. A count
// is read only from inside its own box: a box cut short lists nothing, whatever follows it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <vector>

#include "Fetchora/Media/SampleCount.h"
#include "Sanitized/Seeded.h"

using Fetchora::listedSamples;

namespace {

constexpr qint64 kAll = qint64(1) << 62;

QByteArray be32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

QByteArray be64(quint64 value) {
  QByteArray bytes(8, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

QByteArray box(const char* type, const QByteArray& body) {
  return be32(static_cast<quint32>(8 + body.size())) + type + body;
}

// A full box's version and flags.
const QByteArray kFull(4, '\0');

// The sample tables of one track, holding table.
QByteArray track(const QByteArray& table) {
  return box("trak", box("mdia", box("minf", box("stbl", table))));
}

QByteArray stsz(quint32 count) {
  return box("stsz", kFull + be32(0) + be32(count) + QByteArray(4 * count, '\1'));
}

QByteArray trun(quint32 count) {
  return box("trun", kFull + be32(count));
}

// A file the counter reads through a path, written again for every input.
class CountedFile {
 public:
  CountedFile() { file_.open(); }
  qint64 count(const QByteArray& bytes, qint64 enough = kAll) {
    file_.resize(0);
    file_.seek(0);
    file_.write(bytes);
    file_.flush();
    return listedSamples(file_.fileName(), enough);
  }

 private:
  QTemporaryFile file_;
};

const QByteArray kFtyp = box("ftyp", "isom" + be32(512) + "isomiso2mp41");
const QByteArray kMdat = box("mdat", QByteArray(64, 'm'));

struct Shape {
  const char* name;
  QByteArray file;
  qint64 expected;
};

}  // namespace

TEST(SampleCount, EachCountIsReadFromInsideItsOwnBox) {
  const Shape shapes[] = {
      {"a track", kFtyp + box("moov", track(stsz(7))) + kMdat, 7},
      {"two tracks",
       kFtyp + box("moov", track(stsz(7)) + track(box("stz2", kFull + be32(8) + be32(3)))) + kMdat, 10},
      {"fragments count besides their samples",
       kFtyp + box("moov", track(stsz(0))) + box("moof", box("traf", trun(3) + trun(2))) + kMdat +
           box("moof", box("traf", trun(4))) + kMdat,
       2 + 3 + 2 + 4},
      {"a large size", kFtyp + be32(1) + "moov" + be64(16 + track(stsz(5)).size()) + track(stsz(5)), 5},
      {"a last box that runs to the end of the file", kFtyp + be32(0) + "moov" + track(stsz(6)), 6},
      {"not an MP4 file", box("abcd", stsz(9)), 0},
      // A count field cut off by its own box's end: what follows is no count.
      {"a sample-size box that ends before its count",
       kFtyp + box("moov", track(box("stsz", kFull + be32(0)))) + kMdat, 0},
      {"a compact sample-size box that ends before its count",
       kFtyp + box("moov", track(box("stz2", kFull + be32(8)))) + kMdat, 0},
      {"a track run that ends before its count", kFtyp + box("moof", box("traf", box("trun", kFull))) + kMdat,
       1},
      {"a count cut in half",
       kFtyp + box("moov", track(box("stsz", kFull + be32(0) + QByteArray(2, '\0')))) + kMdat, 0},
      {"a table cut short beside a whole one",
       kFtyp + box("moov", track(box("stsz", kFull + be32(0))) + track(stsz(4))) + kMdat, 4},
      // A box's header cut off by its parent's end, the next box's bytes where its large size would be.
      {"a large size past its parent's end", kFtyp + box("moov", track(stsz(2)) + be32(1) + "free") + kMdat,
       2},
      {"a file that ends in a box", kFtyp + box("moov", track(stsz(3))).chopped(2), 0},
  };
  CountedFile file;
  for (const Shape& shape : shapes) {
    EXPECT_EQ(file.count(shape.file), shape.expected) << shape.name;
  }
  // Counting stops once it has counted enough.
  const QByteArray many = kFtyp + box("moov", track(stsz(50)) + track(stsz(50)));
  EXPECT_EQ(file.count(many, 10), 50);
  EXPECT_EQ(file.count(many, 100), 100);
}

namespace {

class Generator : public Seeded {
 public:
  using Seeded::Seeded;
  QByteArray bytes(int n) {
    QByteArray junk(n, '\0');
    // Now and then what looks like a box header.
    for (char& c : junk) c = chance(10) ? "moovtrakstszstbltrun"[below(20)] : static_cast<char>(below(256));
    return junk;
  }
};

// A generated file and what it lists: its boxes in the order the counter meets them, each with where it ends
// and what it adds to the count.
struct Generated {
  QByteArray bytes;
  struct Met {
    qint64 end;
    qint64 adds;
  };
  std::vector<Met> met;
};

const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};

// A box's header: its size in the 32-bit field, as a large size, or (last in a parent of a known size) as 0.
QByteArray header(Generator& g, const char* type, qint64 size, bool last) {
  if (last && g.chance(10)) return be32(0) + type;
  if (g.chance(15)) return be32(1) + type + be64(static_cast<quint64>(size + 8));
  return be32(static_cast<quint32>(size)) + type;
}

// Appends boxes at depth to out, which starts at offset start of the file.
void generate(Generator& g, Generated& file, QByteArray& out, qint64 start, int depth) {
  for (int i = g.below(4); i >= 0; --i) {
    const bool last = i == 0;
    const int kind = g.below(depth < 5 ? 5 : 3);
    QByteArray body;
    const char* type;
    qint64 adds = 0;
    const size_t metAt = file.met.size();
    file.met.push_back({0, 0});
    if (kind < 3) {
      // A box that lists samples, whole or cut anywhere before its count ends.
      const quint32 count = static_cast<quint32>(g.below(1000));
      type = kind == 0 ? "stsz" : kind == 1 ? "stz2" : "trun";
      body = kind == 2 ? kFull + be32(count) : kFull + be32(kind == 0 ? 0 : 16) + be32(count);
      if (g.chance(30)) {
        body.truncate(g.below(body.size()));
      } else {
        adds = count;
        body += g.bytes(g.below(12));
      }
    } else if (kind == 3) {
      // What the counter looks past, whatever it holds.
      type = g.chance(50) ? "mdat" : "free";
      body = g.bytes(g.below(40));
    } else {
      const bool fragment = g.chance(30);
      type = fragment ? (depth == 0 ? "moof" : "traf") : kContainers[std::min(depth, 4)];
      adds = fragment && depth == 0 ? 1 : 0;
      QByteArray children;
      // The header's size is only known once the children are made, but they must know where they start:
      // a large size's header is longer, so the choice of header comes first.
      const bool large = g.chance(15);
      const qint64 headerLength = large ? 16 : 8;
      generate(g, file, children, start + out.size() + headerLength, depth + 1);
      const qint64 size = headerLength + children.size();
      out +=
          large ? be32(1) + type + be64(static_cast<quint64>(size)) : be32(static_cast<quint32>(size)) + type;
      out += children;
      file.met[metAt] = {start + out.size(), adds};
      continue;
    }
    const QByteArray head = header(g, type, 8 + body.size(), last && depth > 0);
    out += head + body;
    file.met[metAt] = {start + out.size(), adds};
  }
}

Generated generated(Generator& g) {
  Generated file;
  file.bytes = kFtyp;
  file.met.push_back({kFtyp.size(), 0});
  generate(g, file, file.bytes, 0, 0);
  return file;
}

// What the counter finds in the first length bytes: everything it meets until the first box that the file
// ends in.
qint64 expectedIn(const Generated& file, qint64 length) {
  qint64 count = 0;
  for (const Generated::Met& met : file.met) {
    if (met.end > length) break;
    count += met.adds;
  }
  return count;
}

}  // namespace

TEST(SampleCount, GeneratedFilesListWhatTheirBoxesHold) {
  CountedFile file;
  forSeeds([&](quint64 seed) {
    Generator g(seed);
    const Generated made = generated(g);
    // Whole, cut anywhere, or with a byte changed anywhere (nothing is expected of that but a clean read).
    const int cut = g.chance(50) ? static_cast<int>(made.bytes.size()) : g.below(made.bytes.size() + 1);
    QByteArray bytes = made.bytes.left(cut);
    const bool changed = g.chance(20) && !bytes.isEmpty();
    if (changed) bytes[g.below(bytes.size())] = static_cast<char>(g.below(256));
    const qint64 counted = file.count(bytes);
    if (changed || counted == expectedIn(made, cut)) return true;
    ADD_FAILURE() << "seed " << seed << ": " << counted << " counted, " << expectedIn(made, cut)
                  << " listed in " << bytes.toHex().toStdString();
    return false;
  });
}
