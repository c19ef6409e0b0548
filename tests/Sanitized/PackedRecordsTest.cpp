// The lists' packed records under AddressSanitizer and UBSan: every record reads back as it went in, through
// builders joined in parts, with odd texts (empty, no folder, a name cut inside a character, invalid UTF-8);
// the search finds titles in every part and never across two; removals and ids; what is held.
#include <gtest/gtest.h>

#include <QList>
#include <string>
#include <vector>

#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/ConvertedRecords.h"
#include "Services/Models/DownloadedInfo.h"
#include "Services/Models/DownloadedRecords.h"

namespace {

struct Stored {
  qint64 id;
  std::string cover, title, type, url, resolution;
  qint64 duration = 0;
  qint64 size = 0;
};

QString text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

DownloadedRecords::Values values(const Stored& s) {
  return {s.id, s.duration, s.size, s.cover, s.title, s.type, s.url, s.resolution};
}

// Packed in parts of `perPart` records each, joined, as a load does.
DownloadedRecords packed(const std::vector<Stored>& stored, size_t perPart) {
  std::vector<DownloadedRecords> parts;
  for (size_t from = 0; from < stored.size(); from += perPart) {
    DownloadedRecords::Builder builder;
    for (size_t i = from; i < std::min(stored.size(), from + perPart); ++i) builder.add(values(stored[i]));
    parts.push_back(builder.finish());
  }
  return DownloadedRecords::join(std::move(parts));
}

std::vector<Stored> oddRecords() {
  return {
      {1, "/c/1-cover.png", "Holiday Song", "Video", "/v/Holiday Song.mp4", "1080p,128kbps,", 185, 1000},
      {2, "", "", "", "", "", -1, -1},
      {3, "cover.png", "no folders", "Audio", "song.m4a", ",128kbps,", 3, 4},
      // Named after the title, the name parting from it inside a character.
      {4, "/c/4.png", "夏祭り 東京", "AUDIO", "/v/夏祭\xE3\x82\x8B.m4a", "p", 7, 8},
      // Invalid UTF-8, and a title that is not in its normal form.
      {5, "/c/\xFF.png", "e\xCC\x81t\xC3\xA9", "Video", "/v/\xC3(x.mp4", "", 9, 10},
      {6, "/c/6.png", "ÉTÉ SONG", "Video", "/v/ÉTÉ SONG [6].mp4", "CC", 11, 12},
      {7, "/c/7.png", "ends with a", "Video", "/w/ends with a.mp4", "", 1, 2},
      {8, "/c/8.png", "b starts this", "Video", "/w/b.mp4", "", 1, 2},
      {9, "/c/9.png", "Bad \xFF Title", "Video", "/w/Bad \xFF Title.mp4", "", 1, 2},
  };
}

TEST(PackedRecords, EveryRecordReadsBackAsStoredThroughPartsJoined) {
  const std::vector<Stored> stored = oddRecords();
  for (const size_t perPart : {size_t(1), size_t(3), stored.size()}) {
    SCOPED_TRACE(perPart);
    const DownloadedRecords records = packed(stored, perPart);
    ASSERT_EQ(records.size(), int(stored.size()));
    for (int i = 0; i < records.size(); ++i) {
      const Stored& s = stored[size_t(i)];
      const std::shared_ptr<DownloadedInfo> made = records.record(i);
      const DownloadedInfo& info = *made;
      EXPECT_EQ(info.id, s.id);
      EXPECT_EQ(info.coverImage, std::optional<QString>(text(s.cover))) << i;
      EXPECT_EQ(info.downloadWebIcon, std::nullopt);
      EXPECT_EQ(info.title, text(s.title)) << i;
      EXPECT_EQ(info.type, text(s.type)) << i;
      EXPECT_EQ(info.url, text(s.url)) << i;
      EXPECT_EQ(info.resolution, text(s.resolution)) << i;
      EXPECT_EQ(std::tie(info.duration, info.fileSize), std::tie(s.duration, s.size));
      const QByteArray key = text(s.title).normalized(QString::NormalizationForm_C).toUtf8();
      EXPECT_EQ(records.nameKey(i), std::string_view(key.constData(), size_t(key.size()))) << i;
      EXPECT_EQ(records.indexOfID(s.id), i);
    }
    EXPECT_TRUE(records.isAudio(2));
    EXPECT_TRUE(records.isAudio(3));
    EXPECT_FALSE(records.isAudio(1));
    EXPECT_EQ(records.indexOfID(99), -1);
  }
}

TEST(PackedRecords, SearchFindsTitlesInEveryPartButNeverAcrossTwo) {
  const std::vector<Stored> stored = oddRecords();
  struct Case {
    QString keywords;
    QList<qint64> want;
  };
  const Case cases[] = {
      {"song", {1, 6}},  // capitals fold, in ASCII and beside accented capitals
      // What reads the same matches: accented capitals fold, and a letter with its accent written apart
      // (record 5 starts with "e" and U+0301) is the same letter as the one written whole.
      {"été", {5, 6}},
      {"ÉTÉ", {5, 6}},
      {"e\u0301te\u0301", {5, 6}},
      {"E\u0301T", {5, 6}},
      {"té", {5, 6}},
      {"e", {3, 7, 9}},  // an accented letter is not its bare letter
      {"東京", {4}},
      {"HOLIDAY", {1}},
      {"ab", {}},  // "…a" then "b…": two titles
      {"a\nb", {}},
      {"", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"title", {9}},        // past a byte that is not UTF-8
      {"ends with a", {7}},  // a whole title, the last of its part
      {"b starts", {8}},     // the first of its part
  };
  for (const size_t perPart : {size_t(1), size_t(3), size_t(7), stored.size()}) {
    const DownloadedRecords records = packed(stored, perPart);
    for (const Case& c : cases) {
      const std::vector<bool> found = records.titlesContaining(c.keywords);
      QList<qint64> ids;
      for (int i = 0; i < records.size(); ++i) {
        if (found[size_t(i)]) ids << records.id(i);
      }
      EXPECT_EQ(ids, c.want) << c.keywords.toStdString() << " in parts of " << perPart;
    }
  }
}

TEST(PackedRecords, RemovalsMarkRecordsAndCountsFollowWhatIsHeld) {
  const qint64 before = DownloadedRecords::recordsHeld();
  {
    DownloadedRecords records = packed(oddRecords(), 3);
    EXPECT_EQ(DownloadedRecords::recordsHeld(), before + 9);
    const quint64 generation = records.generation();
    EXPECT_EQ(records.remove({2, 5, 42}), 2);
    EXPECT_EQ(records.remove({2}), 0);
    EXPECT_NE(records.generation(), generation);
    EXPECT_EQ(records.liveCount(), 7);
    EXPECT_TRUE(records.isRemoved(records.indexOfID(5)));
    EXPECT_FALSE(records.isRemoved(records.indexOfID(6)));

    // Ids out of order are still found.
    const DownloadedRecords backwards = records.reordered({8, 7, 6, 5, 4, 3, 2, 1, 0});
    EXPECT_EQ(DownloadedRecords::recordsHeld(), before + 18);
    for (const qint64 id : {1, 4, 9}) EXPECT_EQ(backwards.indexOfID(id), 9 - id) << id;
    for (const int index : {0, 3, 5}) {
      EXPECT_EQ(backwards.url(index), records.url(8 - index));
      EXPECT_EQ(backwards.title(index), records.title(8 - index));
      EXPECT_EQ(backwards.coverImage(index), records.coverImage(8 - index));
    }
    DownloadedRecords moved = std::move(records);
    EXPECT_EQ(DownloadedRecords::recordsHeld(), before + 18);
    EXPECT_EQ(moved.liveCount(), 7);
  }
  EXPECT_EQ(DownloadedRecords::recordsHeld(), before);
}

TEST(PackedRecords, ConvertedRecordsReadBackWithTheirThumbnailsAndSizes) {
  const qint64 before = ConvertedRecords::recordsHeld();
  const std::optional<QUrl> shared = QUrl::fromLocalFile("/t/shared.bmp");
  const QList<ConvertedInfo> infos = {
      ConvertedInfo(3, "Clip", "Video", QUrl::fromLocalFile("/out/Clip.mp4"), 75, 2048, 1280, 720, shared),
      ConvertedInfo(9, "", "", QUrl(), 0, 0, 0, 0, std::nullopt),
      ConvertedInfo(4, "夏", "Audio", QUrl::fromLocalFile("/out/a file:b.mp3"), 1, 2, 0, 0, shared),
      ConvertedInfo(5, "own", "Video", QUrl::fromLocalFile("name.mp4"), 1, 2, 3, 4,
                    QUrl::fromLocalFile("/t/own.bmp")),
  };
  for (const int perPart : {1, 3, 4}) {
    SCOPED_TRACE(perPart);
    std::vector<ConvertedRecords> parts;
    for (int from = 0; from < infos.size(); from += perPart) {
      ConvertedRecords::Builder builder;
      for (int i = from; i < std::min(int(infos.size()), from + perPart); ++i) builder.add(infos[i]);
      parts.push_back(builder.finish());
    }
    ConvertedRecords records = ConvertedRecords::join(std::move(parts));
    EXPECT_EQ(ConvertedRecords::recordsHeld(), before + 4);
    for (int i = 0; i < records.size(); ++i) {
      const std::shared_ptr<ConvertedInfo> made = records.record(i);
      const ConvertedInfo& a = *made;
      const ConvertedInfo& b = infos[i];
      EXPECT_EQ(
          std::tie(a.id, a.title, a.type, a.url, a.duration, a.fileSize, a.width, a.height, a.thumbnail),
          std::tie(b.id, b.title, b.type, b.url, b.duration, b.fileSize, b.width, b.height, b.thumbnail))
          << i;
      EXPECT_EQ(records.indexOfID(b.id), i);
    }
    EXPECT_TRUE(records.sharesThumbnail(0));
    EXPECT_FALSE(records.sharesThumbnail(1));
    EXPECT_FALSE(records.sharesThumbnail(3));
    records.remove({4});
    EXPECT_FALSE(records.sharesThumbnail(0)) << "a removed record shows no picture";
  }
  EXPECT_EQ(ConvertedRecords::recordsHeld(), before);

  struct Resolution {
    std::string text;
    qint64 width, height;
  };
  const Resolution resolutions[] = {
      {"1920×1080", 1920, 1080},
      {"×720", 720, 0},
      {"12", 12, 0},
      {"+5×-3", 5, -3},
      {"a×2", 0, 2},
      {"1×2×3", 1, 2},
      {"", 0, 0},
      {"+×-", 0, 0},
      {"1x2", 0, 0},
      {"×××7××8", 7, 8},
      {"99999999999999999999×1", 0, 1},
  };
  for (const Resolution& r : resolutions) {
    EXPECT_EQ(ConvertedRecords::resolution(r.text), std::make_pair(r.width, r.height)) << r.text;
  }
}

}  // namespace
