// What reads the downloader's answer to an analysis (the JSON reader and the table made from its events),
// under AddressSanitizer and UBSan: whatever bytes the tool prints, the answer is a table or "no
// description", never a crash, and where a table says a part of the text lies, that part is there.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <random>
#include <vector>

#include "Fetchora/Download/AnalysisMapping.h"
#include "Fetchora/Download/AnalysisOutput.h"
#include "Fetchora/Download/DescriptionTable.h"
#include "Fetchora/Download/JsonStream.h"

using namespace Fetchora;

namespace {

bool readWhole(const QByteArray& text, AnalysisTables* tables) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return AnalysisTables::read(buffer, tables);
}

// A description as the downloader writes one: a video with formats (one in fragments), subtitles, and a
// playlist around two of them.
const QByteArray kVideo =
    "{\"id\": \"v1\", \"title\": \"caf\\u00e9 \\ud83c\\udfa5 \\\"clip\\\" "
    "\xe3\x82\xaf\xe3\x82\xa4\xe3\x83\xab\", "
    R"("webpage_url": "https://example.com/v?a=1&b=2",
 "duration": 12.5, "thumbnail": "https://example.com/t.jpg", "_type": "video",
 "formats": [{"format_id": "a", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "abr": 128.0,
   "filesize": 1000, "url": "https://example.com/a.m4a", "http_headers": {"User-Agent": "x"}},
  {"format_id": "v", "ext": "mp4", "vcodec": "avc1", "acodec": "none", "height": 720, "tbr": 900,
   "protocol": "http_dash_segments", "filesize_approx": NaN,
   "fragments": [{"path": "1.m4s", "duration": 2.0}, {"path": "2.m4s", "duration": 2.5e0}, "3.m4s"]}],
 "subtitles": {"en": [{"ext": "vtt", "url": "https://example.com/en.vtt"}, {"ext": "srt"}], "ja": [],
   "live_chat": null},
 "requested_formats": null, "direct": false, "tags": ["a", 1, -0.5, true, {"nested": [[]]}]})";

QByteArray playlistOf(const QByteArray& video) {
  return R"({"_type": "playlist", "title": "Two", "entries": [)" + video +
         R"(, {"_type": "url", "url": "https://example.com/x"}, )" + video + "]}";
}

void expectWithin(const DescriptionTable::Span& span, qint64 size) {
  if (!span.found()) return;
  EXPECT_LE(0, span.begin);
  EXPECT_LE(span.begin, span.end);
  EXPECT_LE(span.end, size);
}

// Every span the table holds lies in the text, and a format's span is one JSON value.
void expectSpansIn(const DescriptionTable& table, const QByteArray& text) {
  const qint64 size = text.size();
  expectWithin(table.video.text, size);
  expectWithin(table.formatsValue, size);
  expectWithin(table.subtitlesValue, size);
  for (const DescriptionTable::Format& format : table.formats) {
    expectWithin(format.text, size);
    if (format.text.found() && format.text.end <= size && format.text.begin <= format.text.end) {
      const QByteArray alone = text.mid(format.text.begin, format.text.size());
      EXPECT_FALSE(alone.trimmed().isEmpty());
    }
  }
  for (const auto& [language, tracks] : table.subtitles) {
    for (const DescriptionTable::Track& track : tracks) expectWithin(track.text, size);
  }
}

// Everything a table holds, in words: two tables are the same when their words are.
QString wordsOf(const DescriptionTable& table) {
  const auto span = [](const DescriptionTable::Span& s) {
    return QStringLiteral("[%1,%2)").arg(s.begin).arg(s.end);
  };
  const auto format = [&](const DescriptionTable::Format& f) {
    return QString::fromUtf8(QJsonDocument(f.fields).toJson(QJsonDocument::Compact)) +
           QStringLiteral(" fragments %1 %2s ").arg(f.fragmentCount).arg(f.fragmentSeconds) + span(f.text);
  };
  QString words =
      QStringLiteral("video ") + format(table.video) + QStringLiteral(" members %1\n").arg(table.memberCount);
  words += QStringLiteral("formats ") + span(table.formatsValue) + QLatin1Char('\n');
  for (const DescriptionTable::Format& f : table.formats)
    words += QStringLiteral("  ") + format(f) + QLatin1Char('\n');
  words += QStringLiteral("subtitles ") + span(table.subtitlesValue) + QLatin1Char('\n');
  for (const auto& [language, tracks] : table.subtitles) {
    words += QStringLiteral("  ") + language + QLatin1Char(':');
    for (const DescriptionTable::Track& track : tracks)
      words += QLatin1Char(' ') + track.ext + span(track.text);
    words += QLatin1Char('\n');
  }
  return words;
}

QString wordsOf(const AnalysisTables& tables) {
  QString words = wordsOf(tables.top);
  for (const DescriptionTable& entry : tables.entries) words += QStringLiteral("entry\n") + wordsOf(entry);
  return words;
}

// The text read as it comes, in pieces of the sizes given (over and over), and the last piece as it is left.
bool readInPieces(const QByteArray& text, const std::vector<qsizetype>& sizes, AnalysisTables* tables) {
  AnalysisTablesReader reader;
  qsizetype at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const qsizetype size = std::min(sizes[i % sizes.size()], text.size() - at);
    reader.add(text.constData() + at, size);
    at += size;
  }
  return reader.finish(tables);
}

// Reads the text as the analysis does (as it comes, and whole from the file), and everything the program
// then does with what it read: the mapping into tasks. Answers whether it was a description.
bool readAndMap(const QByteArray& text) {
  AnalysisTables tables;
  const bool read = readWhole(text, &tables);
  if (read) {
    expectSpansIn(tables.top, text);
    for (const DescriptionTable& entry : tables.entries) expectSpansIn(entry, text);
  }
  AnalysisTables inPieces;
  EXPECT_EQ(readInPieces(text, {1, 7, 64, 3, 256}, &inPieces), read);
  if (read) {
    EXPECT_EQ(wordsOf(inPieces), wordsOf(tables));
  }
  for (const bool firstOnly : {false, true}) {
    bool ok = false;
    AnalysisMapping::map(text, firstOnly, &ok);
    EXPECT_EQ(ok, read);
  }
  return read;
}

// A document that is a JSON value but no object is no description, whatever value it is.
TEST(DescriptionReader, ADocumentThatIsNoObjectIsNoDescription) {
  const QByteArray kNoObject[] = {
      R"("a")",        "1", "-2.5e3", "true", "null", "NaN", "-Infinity", "[]", R"(["a", 1, {"title": "x"}])",
      R"(  "title"  )"};
  for (const QByteArray& text : kNoObject) {
    SCOPED_TRACE(text.toStdString());
    AnalysisTables tables;
    EXPECT_FALSE(readWhole(text, &tables));
    bool ok = true;
    EXPECT_TRUE(AnalysisMapping::map(text, false, &ok).entries.isEmpty());
    EXPECT_FALSE(ok);
  }
}

TEST(DescriptionReader, TheSampleDescriptionsAreRead) {
  for (const QByteArray& text : {kVideo, playlistOf(kVideo)}) {
    AnalysisTables tables;
    ASSERT_TRUE(readWhole(text, &tables));
    ASSERT_TRUE(readAndMap(text));
  }
  AnalysisTables tables;
  ASSERT_TRUE(readWhole(playlistOf(kVideo), &tables));
  ASSERT_EQ(tables.entries.size(), 3u);
  EXPECT_EQ(tables.entries.at(0).formats.size(), 2u);
  EXPECT_EQ(tables.entries.at(0).formats.at(1).fragmentCount, 3);
  EXPECT_DOUBLE_EQ(tables.entries.at(0).formats.at(1).fragmentSeconds, 4.5);
}

// The analysis reads the tool's output as it comes, in pieces that end wherever the pipe ends them: in a
// line of its traffic, in a name, an escape, a number, a word, a character of several bytes. However it is
// cut, the traffic says the same and the description is the same, byte for byte and table for table.
TEST(DescriptionReader, TheOutputCutAnywhereReadsAsWhole) {
  const QByteArray traffic =
      "director: Handler preferences for this request: urllib=0\n"
      "director: Sending request via \"urllib\"\n"
      "send: b'GET /v HTTP/1.1\\r\\nHost: example.com\\r\\n'\n"
      "reply: 'HTTP/1.1 302 Found\\r\\n'\n"
      "header: Location: /w\n"
      "send: b'GET /w HTTP/1.1\\r\\n'\n"
      "\n"
      "re\n"
      "reply: 'HTTP/1.1 200 OK\\r\\n'\n"
      "header: Content-Type: text/html\n";
  using Traffic = AnalysisOutput::Traffic;
  const std::vector<Traffic> told{Traffic::Asked,    Traffic::Asked, Traffic::Asked,
                                  Traffic::Answered, Traffic::Asked, Traffic::Answered};
  for (const QByteArray& description : {kVideo, playlistOf(kVideo)}) {
    AnalysisTables whole;
    ASSERT_TRUE(readWhole(description, &whole));
    const QString expected = wordsOf(whole);
    const QByteArray output = traffic + description + "\n";
    const auto read = [&](const std::vector<qsizetype>& cuts) {
      std::vector<Traffic> heard;
      QByteArray described;
      AnalysisOutput reading([&](Traffic t) { heard.push_back(t); },
                             [&](const char* data, qint64 size) { described.append(data, size); });
      qsizetype at = 0;
      for (const qsizetype cut : cuts) {
        reading.add(output.mid(at, cut - at));
        at = cut;
      }
      reading.add(output.mid(at));
      AnalysisTables tables;
      ASSERT_TRUE(reading.finish(&tables));
      EXPECT_EQ(heard, told);
      EXPECT_EQ(described, description + "\n");
      EXPECT_EQ(reading.descriptionBytes(), description.size() + 1);
      EXPECT_EQ(wordsOf(tables), expected);
    };
    for (qsizetype cut = 0; cut <= output.size(); ++cut) {
      read({cut});
      if (HasFailure()) {
        ADD_FAILURE() << "cut at " << cut;
        return;
      }
    }
    std::vector<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < output.size(); ++cut) everyByte.push_back(cut);
    read(everyByte);
  }
  // What prints no description ("null", or nothing) is none, however much traffic came.
  for (const QByteArray& output : {traffic + "null\n", traffic, QByteArray()}) {
    AnalysisOutput reading(nullptr, nullptr);
    reading.add(output);
    AnalysisTables tables;
    EXPECT_FALSE(reading.finish(&tables));
    EXPECT_FALSE(reading.descriptionBegun());
  }
}

// Texts made to go wrong, from a few fixed seeds: random bytes of the language's own characters and of any
// other, the sample descriptions mutated and cut short, nesting around the reader's bound in each place the
// table looks into, figures beyond every type, and broken escapes and UTF-8 in names and texts.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  QByteArray randomBytes() {
    static const QByteArray kAlphabet = R"({}[]":,0123456789-+.eE tfnulrsaINy\/)";
    QByteArray out;
    const int size = below(120);
    for (int i = 0; i < size; ++i) {
      out.append(below(4) == 0 ? char(below(256)) : kAlphabet.at(below(int(kAlphabet.size()))));
    }
    return out;
  }

  QByteArray mutated(const QByteArray& text) {
    QByteArray out = text;
    for (int edits = 1 + below(4); edits > 0 && !out.isEmpty(); --edits) {
      const int at = below(int(out.size()));
      switch (below(5)) {
        case 0:
          out[at] = char(below(256));
          break;
        case 1:
          out.remove(at, 1 + below(8));
          break;
        case 2:
          out.insert(at, piece());
          break;
        case 3:
          out.insert(at, out.mid(below(int(out.size())), below(40)));
          break;
        default:
          out.truncate(at);
          break;
      }
    }
    return out;
  }

  // Something hostile put where a value, a name or a text goes.
  QByteArray piece() {
    static const QByteArray kPieces[] = {
        "1e999999",
        "-1e-999999",
        "123456789012345678901234567890123456789",
        "0.000000000000000000000000000000000000000000001e-400",
        "-",
        "1.",
        "1e",
        "01",
        "\"\\u\"",
        "\"\\ud800\"",
        "\"\\udc00\\ud800\"",
        "\"\\x\"",
        "\"\\",
        "\"\xff\xfe\"",
        "\"\xc0\x80\"",
        "\"\xe3\x82\"",
        "\"\xf4\x90\x80\x80\"",
        "\"fragments\"",
        "\"formats\"",
        "\"entries\"",
        "\"subtitles\"",
        "\"duration\"",
        "\"ext\"",
        "Infinity",
        "-Infinity",
        "NaN",
        "-NaN",
        "nul",
        "\x00",
        "\t\r\n ",
        "[",
        "{",
        "]",
        "}",
        ":",
        ",",
    };
    return kPieces[below(int(std::size(kPieces)))];
  }

  // Containers nested around the reader's bound, at a place the table reads.
  QByteArray deep() {
    const int depth = JsonStream::kMostDepth - 3 + below(6);
    static const QByteArray kPlaces[] = {
        R"({"formats": )",
        R"({"formats": [{"fragments": )",
        R"({"subtitles": {"en": )",
        R"({"_type": "playlist", "entries": )",
        R"({"title": )",
        "",
    };
    const QByteArray place = kPlaces[below(int(std::size(kPlaces)))];
    QByteArray opening;
    QByteArray closing;
    for (int i = 0; i < depth; ++i) {
      const bool object = below(3) == 0;
      opening += object ? R"({"duration": )" : "[";
      closing.prepend(object ? '}' : ']');
    }
    QByteArray tail;
    for (char c : place) {
      if (c == '{') tail.prepend('}');
      if (c == '[') tail.prepend(']');
    }
    return place + opening + "1" + closing + tail;
  }

 private:
  std::mt19937 random_;
};

TEST(DescriptionReader, NoTextMadeToGoWrongCrashesTheReader) {
  const QByteArray samples[] = {kVideo, playlistOf(kVideo)};
  int descriptions = 0;
  const auto check = [&](const QByteArray& text) {
    descriptions += readAndMap(text) ? 1 : 0;
    if (HasFailure()) ADD_FAILURE() << "read from the text " << text.toBase64().toStdString() << " (base64)";
    return !HasFailure();
  };
  for (const unsigned seed : {1u, 2u, 3u}) {
    Generator make(seed);
    for (int i = 0; i < 1000; ++i) {
      if (!check(make.randomBytes()) || !check(make.mutated(samples[make.below(2)]))) return;
      // Few: there are few ways to nest, and each is a long text.
      if (i % 25 == 0 && !check(make.deep())) return;
    }
  }
  // Mutations that leave a description whole are read as one: the reader is not refusing everything.
  EXPECT_GT(descriptions, 0);
  // Every way of cutting a description short leaves no description.
  for (const QByteArray& sample : samples) {
    for (qsizetype cut = 0; cut < sample.size() - 1; ++cut) {
      EXPECT_FALSE(readAndMap(sample.left(cut))) << "cut at " << cut;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
