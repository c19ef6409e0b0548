/*
 * Tests property list reading and writing. The helpers wrap a body in a full XML plist header and
 * parse it, failing the test with the parser's message when the input is rejected. The cases cover
 * how each scalar maps to a QVariant type, and that dates read the same whatever the process's
 * time zone. They check that nested maps and lists survive a write and a read in both XML and
 * binary form. They also check that broken, empty, missing or non-dictionary input yields an error
 * or an empty map.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "Platform/PropertyList.h"
#include "support/TestEnvironment.h"

namespace {

QByteArray xml(const QByteArray& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>";
}

// Returns an invalid QVariant on failure, so the caller's own checks fail too instead of reading
// an empty optional.
QVariant parse(const QByteArray& body) {
  QString error;
  auto v = PropertyList::fromData(xml(body), &error);
  EXPECT_TRUE(v.has_value()) << error.toStdString();
  return v.value_or(QVariant());
}

}  // namespace

TEST(PropertyList, ScalarsKeepTheirKindAndValue) {
  struct Case {
    QByteArray body;
    int type;
    QVariant expected;
  };
  // Integers come back as qint64 and reals as double even when small, so the expected values use
  // exactly those kinds; entities and non-ASCII text in strings decode to plain characters.
  const Case cases[] = {
      {"<integer>2</integer>", QMetaType::LongLong, QVariant(qint64(2))},
      {"<real>2.7</real>", QMetaType::Double, QVariant(2.7)},
      {"<string>14</string>", QMetaType::QString, QVariant(QString("14"))},
      {"<true/>", QMetaType::Bool, QVariant(true)},
      {"<false/>", QMetaType::Bool, QVariant(false)},
      {"<integer>-1</integer>", QMetaType::LongLong, QVariant(qint64(-1))},
      {"<data>AAEC/w==</data>", QMetaType::QByteArray, QVariant(QByteArray("\x00\x01\x02\xff", 4))},
      {"<string>&lt;b&gt;あ</string>", QMetaType::QString, QVariant(QString::fromUtf8("<b>あ"))},
  };
  for (const Case& c : cases) {
    const QVariant v = parse(c.body);
    EXPECT_EQ(v.typeId(), c.type) << c.body.constData();
    EXPECT_EQ(v, c.expected) << c.body.constData();
  }
}

TEST(PropertyList, DatesCountFromTwoThousandOneInUtcWhateverTheZone) {
  for (const char* zone : {"UTC", "Asia/Tokyo"}) {
    // tzset makes the C library take up the changed TZ; the parsed instant must not move with it.
    setenv("TZ", zone, 1);
    tzset();
    const QVariant v = parse("<date>2001-01-01T00:00:00Z</date>");
    ASSERT_EQ(v.typeId(), QMetaType::QDateTime) << zone;
    EXPECT_EQ(v.toDateTime().toSecsSinceEpoch(), 978307200) << zone;
  }
  // Unsetting and calling tzset again returns the process to its default zone for later tests.
  unsetenv("TZ");
  tzset();
}

TEST(PropertyList, NestedContainersAndRoundTripsThroughXmlAndBinary) {
  QVariantMap inner{{"n", qint64(-5)}, {"r", 0.25}, {"flag", true}};
  QVariantMap root{
      {"list", QVariantList{QString("a"), qint64(1), QString("b"), inner}},
      {"text", QString::fromUtf8("日本語 & <tags>")},
      {"date", QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc())},
      {"data", QByteArray("\0\r\n--", 5)},
  };
  for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
    const QString path =
        TestEnvironment::root() + (format == PropertyList::Format::Xml ? "/x.plist" : "/b.plist");
    QString error;
    ASSERT_TRUE(PropertyList::write(root, path, format, &error)) << error.toStdString();
    auto back = PropertyList::read(path, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(*back, QVariant(root));
    const QVariantList list = back->toMap().value("list").toList();
    ASSERT_EQ(list.size(), 4);
    // The kinds are checked directly: after the round trip integers must stay LongLong and reals
    // Double.
    EXPECT_EQ(list[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[3].toMap().value("r").typeId(), QMetaType::Double);
  }
}

TEST(PropertyList, BrokenOrMissingFilesGiveAnError) {
  QString error;
  EXPECT_FALSE(PropertyList::fromData("<plist><dict><key>a</key>", &error).has_value());
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_FALSE(PropertyList::fromData("", &error).has_value());
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_FALSE(PropertyList::read(TestEnvironment::root() + "/missing.plist", &error).has_value());
  EXPECT_FALSE(error.isEmpty());
  // readDictionary has no error output, so a missing file shows only as an empty map.
  EXPECT_TRUE(PropertyList::readDictionary(TestEnvironment::root() + "/missing.plist").isEmpty());
}

TEST(PropertyList, ReadDictionaryRefusesOtherRoots) {
  const QString path = TestEnvironment::root() + "/array.plist";
  ASSERT_TRUE(TestEnvironment::writeFile(path, xml("<array><string>a</string></array>")));
  EXPECT_TRUE(PropertyList::readDictionary(path).isEmpty());
}
