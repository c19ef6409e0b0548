// The reader of the downloader's descriptions, under AddressSanitizer and UBSan: it walks text from a site a
// block at a time, so a slip at a block's end or in an escape reads past its buffer. What it finds must be
// what Qt's own parser finds in the same text, and where it says a value lies, that value must be.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <vector>

#include "Fetchora/Download/JsonStream.h"

using Fetchora::JsonStream;

namespace {

// Builds the document again from the reader's events, and checks each value's span against the text.
class Rebuilder final : public JsonStream::Handler {
 public:
  explicit Rebuilder(const QByteArray& text) : text_(text) {}

  QJsonValue result;
  int badSpans = 0;

  void key(const QString& name) override { open_.back().key = name; }
  void beginObject(qint64 at) override { open_.push_back({true, {}, {}, at, {}}); }
  void beginArray(qint64 at) override { open_.push_back({false, {}, {}, at, {}}); }
  void endObject(qint64 end) override { close(end); }
  void endArray(qint64 end) override { close(end); }
  void scalar(const QJsonValue& value, qint64 begin, qint64 end) override {
    checkSpan(value, begin, end);
    place(value);
  }
  bool wantsValue() const override { return true; }

 private:
  struct Open {
    bool isObject;
    QJsonObject object;
    QJsonArray array;
    qint64 at;
    QString key;
  };

  void close(qint64 end) {
    const Open done = std::move(open_.back());
    open_.pop_back();
    const QJsonValue value = done.isObject ? QJsonValue(done.object) : QJsonValue(done.array);
    checkSpan(value, done.at, end);
    place(value);
  }

  // The span's text, parsed alone, is the value (NaN apart, which equals nothing).
  void checkSpan(const QJsonValue& value, qint64 begin, qint64 end) {
    const QJsonDocument alone = QJsonDocument::fromJson("[" + text_.mid(begin, end - begin) + "]");
    const bool nan = value.isDouble() && std::isnan(value.toDouble());
    if (!nan && alone.array().first() != value) ++badSpans;
  }

  void place(const QJsonValue& value) {
    if (open_.empty()) {
      result = value;
      return;
    }
    Open& parent = open_.back();
    if (parent.isObject) {
      parent.object.insert(parent.key, value);
    } else {
      parent.array.append(value);
    }
  }

  const QByteArray& text_;
  std::vector<Open> open_;
};

bool readText(const QByteArray& text, Rebuilder& rebuilder) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return JsonStream::read(buffer, rebuilder);
}

TEST(JsonStream, ReadsWhatQtReadsAndSaysWhereEachValueLies) {
  const QByteArray kAccepted[] = {
      R"({})",
      R"( {"a": [] , "b" : {}}  )",
      R"({"title": "caf\u00e9 \ud83c\udfa5 \"quoted\" back\\slash \/ \b\f\n\r\t", "n": null})",
      "{\"utf8\": \"\xe3\x82\xaf\xe3\x82\xa4\xe3\x83\xab\xe3\x83\xad\xe3\x83\xb3\"}",
      R"({"numbers": [0, -0, 12, -7, 1.5, -0.25, 1e3, 2E-2, 6.02e+23, 9007199254740993, 123456789012345678901]})",
      R"({"big": [1e300, -1e300, 4.9e-324], "words": [true, false, null]})",
      R"([1, [2, [3, [4, {"deep": [5]}]]]])",
      R"({"same": 1, "same": 2})",
  };
  for (const QByteArray& text : kAccepted) {
    SCOPED_TRACE(text.toStdString());
    QJsonParseError error{};
    const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    Rebuilder rebuilder(text);
    ASSERT_TRUE(readText(text, rebuilder));
    EXPECT_EQ(rebuilder.result, qt.isObject() ? QJsonValue(qt.object()) : QJsonValue(qt.array()));
    EXPECT_EQ(rebuilder.badSpans, 0);
  }
}

// What the standard refuses (Qt lets some of it pass; Python's json module never writes any of it).
TEST(JsonStream, RefusesWhatIsNoDocument) {
  const QByteArray kRefused[] = {
      "",          "   ",           "{",           R"({"a":1,})",  R"({"a" 1})", R"([1 2])",     R"({1:2})",
      R"(["\x"])", R"(["\u12"])",   "[\"a\nb\"]",  R"([01])",      R"([1.])",    R"([1e])",      R"([-])",
      R"([tru])",  R"({"a":1} {})", R"({"a":1}])", R"(["unended)", R"([+1])",    R"([Infinit])",
  };
  for (const QByteArray& text : kRefused) {
    SCOPED_TRACE(text.toStdString());
    Rebuilder rebuilder(text);
    QString why;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(JsonStream::read(buffer, rebuilder, &why));
    EXPECT_FALSE(why.isEmpty());
  }
  // Nested beyond the bound: refused without a stack of the thread for each level.
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  Rebuilder rebuilder(deep);
  EXPECT_FALSE(readText(deep, rebuilder));
}

// What Python's json module writes for figures that are none, and a description larger than the reader's
// block, whose strings, escapes and numbers straddle the blocks' ends.
TEST(JsonStream, TakesPythonsWordsAndTextsLongerThanABlock) {
  const QByteArray words = R"({"a": NaN, "b": Infinity, "c": -Infinity})";
  Rebuilder python(words);
  ASSERT_TRUE(readText(words, python));
  const QJsonObject read = python.result.toObject();
  EXPECT_TRUE(std::isnan(read.value("a").toDouble()));
  EXPECT_EQ(read.value("b").toDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read.value("c").toDouble(), -std::numeric_limits<double>::infinity());

  QJsonArray fragments;
  for (int i = 0; i < 40000; ++i) {
    fragments.append(
        QJsonObject{{"path", QStringLiteral("chunk-\u00e9\"%1\".m4s").arg(i)}, {"duration", 2.002 + i}});
  }
  const QByteArray text =
      QJsonDocument(QJsonObject{{"fragments", fragments}}).toJson(QJsonDocument::Indented);
  ASSERT_GT(text.size(), 3 * 256 * 1024);
  Rebuilder rebuilder(text);
  ASSERT_TRUE(readText(text, rebuilder));
  EXPECT_EQ(rebuilder.result, QJsonValue(QJsonDocument::fromJson(text).object()));
}

}  // namespace
