// The finished list's search (through its title index, as the list searches), sort and type filter as one
// table of cases. This program is built with AddressSanitizer and UBSan: a comparator that is not a strict
// weak ordering lets std::sort read past the end of the rows, and a search that reads a flag of the index for
// a row the index was not made from reads out of bounds; only a sanitizer shows either.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "Controllers/Downloader/DownloadedListOrder.h"
#include "Services/Models/DownloadedInfo.h"

namespace {

struct Record {
  qint64 id;
  QString title;
  QString type = QStringLiteral("Video");
  qint64 size = 0;
  qint64 duration = 0;
};

// The records packed as the list holds them; rows() hands out their indexes in record order.
class Fixture {
 public:
  explicit Fixture(const std::vector<Record>& records) {
    DownloadedRecords::Builder builder;
    for (const Record& r : records) {
      builder.add(DownloadedInfo(r.id, std::nullopt, std::nullopt, r.title, r.type, QString(), r.duration,
                                 r.size, QString()));
    }
    records_ = builder.finish();
  }
  DownloadedListOrder::Rows rows() const { return DownloadedListOrder::all(records_); }
  const DownloadedRecords& records() const { return records_; }

 private:
  DownloadedRecords records_;
};

// A search as the list makes it: the titles that hold the keywords, kept in the rows' order.
DownloadedListOrder::Rows search(const DownloadedRecords& records, const DownloadedListOrder::Rows& rows,
                                 const QString& keywords) {
  return DownloadedListOrder::keep(rows, records.titlesContaining(keywords));
}

QList<qint64> ids(const Fixture& fixture, const DownloadedListOrder::Rows& rows) {
  QList<qint64> out;
  for (const int index : rows) out << fixture.records().id(index);
  return out;
}

QList<qint64> range(qint64 from, qint64 to) {
  QList<qint64> out;
  for (qint64 i = from; i <= to; ++i) out << i;
  return out;
}

// 500 records of unknown size (-1) between three of known size.
std::vector<Record> unknownSizes() {
  std::vector<Record> records;
  records.push_back({1, "a", "Video", 30});
  for (qint64 id = 2; id <= 501; ++id) records.push_back({id, "u", "Video", -1});
  records.push_back({502, "b", "Video", 10});
  records.push_back({503, "c", "Video", 20});
  return records;
}

TEST(DownloadedListOrder, SortsStablyAndFiltersByKind) {
  const QString decomposed = QStringLiteral("e\u0301");
  struct Case {
    const char* name;
    std::vector<Record> records;
    QString keywords;
    QList<std::pair<QString, bool>> choices;  // applied one after another to the searched rows
    QList<qint64> want;
  };
  const QList<qint64> known = {1, 503, 502};
  const Case cases[] = {
      {"date descending: highest id first", {{3, "c"}, {7, "a"}, {5, "b"}}, {}, {{"Date", false}}, {7, 5, 3}},
      {"date ascending", {{3, "c"}, {7, "a"}, {5, "b"}}, {}, {{"date", true}}, {3, 5, 7}},
      {"name ascending: capitals before small letters",
       {{1, "apple"}, {2, "Zebra"}},
       {},
       {{"name", true}},
       {2, 1}},
      {"name descending", {{1, "apple"}, {2, "Zebra"}}, {}, {{"Name", false}}, {1, 2}},
      // U+FF5E is one UTF-16 unit above the surrogates that encode the emoji, but a smaller scalar value.
      {"name by scalar value, not UTF-16 unit",
       {{1, QStringLiteral("\U0001F600")}, {2, QStringLiteral("\uFF5E")}},
       {},
       {{"name", true}},
       {2, 1}},
      {"precomposed and decomposed are one name: record order kept",
       {{1, QStringLiteral("\u00e9")}, {2, decomposed}, {3, QStringLiteral("\u00e9")}},
       {},
       {{"name", false}},
       {1, 2, 3}},
      {"unknown sizes ascending keep record order",
       unknownSizes(),
       {},
       {{"size", true}},
       range(2, 501) + QList<qint64>{502, 503, 1}},
      {"unknown sizes descending keep record order",
       unknownSizes(),
       {},
       {{"size", false}},
       known + range(2, 501)},
      {"ids in order, newest first: the reversed list",
       {{1, "a"}, {2, "b"}, {3, "c"}},
       {},
       {{"Date", false}},
       {3, 2, 1}},
      {"reversed sizes with two equal: equal ones keep record order",
       {{1, "a", "Video", 3}, {2, "b", "Video", 2}, {3, "c", "Video", 2}, {4, "d", "Video", 1}},
       {},
       {{"size", true}},
       {4, 2, 3, 1}},
      {"names sharing eight bytes, one with a NUL",
       {{1, QStringLiteral("abcdefgh") + QChar(0) + "z"}, {2, "abcdefgh"}, {3, "abcdefghA"}},
       {},
       {{"name", true}},
       {2, 1, 3}},
      // Past the first eight bytes the titles themselves are compared: still by scalar value.
      {"past eight bytes: by scalar value, not UTF-16 unit",
       {{1, QStringLiteral("abcdefgh\U0001F600")}, {2, QStringLiteral("abcdefgh\uFF5E")}},
       {},
       {{"name", true}},
       {2, 1}},
      {"past eight bytes: emoji parting in their second unit",
       {{1, QStringLiteral("abcdefgh\U0001F601")},
        {2, QStringLiteral("abcdefgh\U0001F5FF")},
        {3, QStringLiteral("abcdefgh\U0001F600")}},
       {},
       {{"name", true}},
       {2, 3, 1}},
      {"Japanese titles sharing their first three characters",
       {{1, QStringLiteral("夏祭り 東京")},
        {2, QStringLiteral("夏祭り ライブ")},
        {3, QStringLiteral("夏祭り")}},
       {},
       {{"name", true}},
       {3, 2, 1}},
      {"past eight bytes: precomposed and decomposed are one name",
       {{1, "abcdefghz"}, {2, QStringLiteral("abcdefgh\u00e9")}, {3, QStringLiteral("abcdefghe\u0301")}},
       {},
       {{"name", false}},
       {2, 3, 1}},
      {"duration descending",
       {{1, "a", "Video", 0, 5}, {2, "b", "Video", 0, -1}, {3, "c", "Video", 0, 9}},
       {},
       {{"Duration", false}},
       {3, 1, 2}},
      {"video keeps every type that is not audio",
       {{1, "a", "VIDEO"}, {2, "b", ""}, {3, "c", "mp4"}, {4, "d", "Audio"}},
       {},
       {{"Video", false}},
       {1, 2, 3}},
      {"audio after a size sort starts from record order",
       {{1, "a", "Audio", 5}, {2, "b", "Video", 9}, {3, "c", "AUDIO", 7}},
       {},
       {{"Size", false}, {"Audio", false}},
       {1, 3}},
      {"search ignores case, in record order",
       {{1, "Holiday Song"}, {2, "news"}, {3, "SONG two"}},
       "song",
       {{"other", false}},
       {1, 3}},
      {"search then sort",
       {{1, "Holiday Song"}, {2, "news"}, {3, "SONG two"}},
       "SONG",
       {{"date", false}},
       {3, 1}},
      {"empty search shows every record", {{1, "x"}, {2, "y"}}, "", {{"other", true}}, {1, 2}},
      {"a match never spans two titles", {{1, "xa"}, {2, "bx"}, {3, "ab"}}, "ab", {{"date", true}}, {3}},
      {"nor two titles and what lies between them",
       {{1, "xa"}, {2, "bx"}, {3, "a b"}},
       "a b",
       {{"date", true}},
       {3}},
      {"a title found twice is listed once", {{1, "la la"}, {2, "no"}}, "LA", {{"other", false}}, {1}},
      {"the last title, and one holding a noncharacter",
       {{1, QStringLiteral("a\uFFFFb")}, {2, "c"}, {3, "zzb"}},
       "b",
       {{"date", true}},
       {1, 3}},
      {"a noncharacter is searched as any other",
       {{1, QStringLiteral("a\uFFFFb")}, {2, "c"}},
       QStringLiteral("\uFFFF"),
       {{"other", false}},
       {1}},
      {"no match across two titles packed side by side",
       {{1, "ab"}, {2, "cd"}, {3, "AB"}, {4, "CD"}},
       "bc",
       {{"other", false}},
       {}},
      {"search then type filter",
       {{1, "song a", "Audio"}, {2, "song v"}, {3, "talk", "audio"}},
       "SONG",
       {{"Audio", false}},
       {1}},
  };
  for (const Case& c : cases) {
    const Fixture fixture(c.records);
    const DownloadedRecords& records = fixture.records();
    DownloadedListOrder::Rows rows = search(records, fixture.rows(), c.keywords);
    for (const auto& [key, asc] : c.choices) {
      rows = DownloadedListOrder::applySortAndFilter(records, fixture.rows(), key, asc);
      rows = search(records, rows, c.keywords);
    }
    EXPECT_EQ(ids(fixture, rows), c.want) << c.name;
    // The same from the searched rows, as the list does it after every keystroke.
    DownloadedListOrder::Rows searchedFirst = search(records, fixture.rows(), c.keywords);
    searchedFirst = DownloadedListOrder::applySortAndFilter(records, searchedFirst, c.choices.last().first,
                                                            c.choices.last().second);
    EXPECT_EQ(ids(fixture, searchedFirst), c.want) << c.name << " (searched first)";
  }
}

}  // namespace
