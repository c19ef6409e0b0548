#include <gtest/gtest.h>

#include "Fetchora/Download/StringExtensions.h"
#include "Fetchora/Media/MediaServcie.h"

namespace {

struct PositionCase {
  const char* text;
  const char* sub;
  bool backwards;
  int expected;
};

TEST(StringExtensions, PositionOfFindsFirstOrLastOccurrence) {
  const PositionCase cases[] = {
      {"0#My #1 song", "#", false, 1}, {"0#My #1 song", "#", true, 5},  {"0#My #1 song", "%", false, -1},
      {"0#My #1 song", "%", true, -1}, {"0#My #1 song", "", false, -1}, {"", "#", false, -1},
      {"137#曲 #2.mp4", "#", true, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringExtensions::positionOf(QString::fromUtf8(c.text), QString::fromUtf8(c.sub), c.backwards),
              c.expected)
        << c.text << " / " << c.sub << " backwards " << c.backwards;
  }
}

TEST(StringExtensions, SubscriptTakesTheStemAfterTheFirstMark) {
  const QString name = QStringLiteral("0#My #1 song");
  const int p = StringExtensions::positionOf(name, QStringLiteral("#"));
  EXPECT_EQ(StringExtensions::subscript(name, p + 1, name.size()), QStringLiteral("My #1 song"));
  // A name without the mark gives -1, and the stem is then the whole name.
  const QString plain = QStringLiteral("song");
  EXPECT_EQ(StringExtensions::subscript(plain, StringExtensions::positionOf(plain, "#") + 1, plain.size()),
            plain);
}

TEST(StringExtensions, SubscriptClampsItsRange) {
  const QString text = QStringLiteral("abcdef");
  EXPECT_EQ(StringExtensions::subscript(text, -3, 2), QStringLiteral("ab"));
  EXPECT_EQ(StringExtensions::subscript(text, 4, 99), QStringLiteral("ef"));
  EXPECT_EQ(StringExtensions::subscript(text, 4, 2), QString());
  EXPECT_EQ(StringExtensions::subscript(text, 6, 6), QString());
}

TEST(MediaServcie, HandleURLGivesThePlayerAFileNameText) {
  EXPECT_EQ(MediaServcie::handleURL(QUrl::fromLocalFile("/tmp/a b/clip #1.mp4")),
            QStringLiteral("/tmp/a b/clip #1.mp4"));
  EXPECT_EQ(MediaServcie::handleURL(QStringLiteral("/tmp/x/../clip.mp4")), QStringLiteral("/tmp/clip.mp4"));
  EXPECT_EQ(MediaServcie::handleURL(QStringLiteral("file:///tmp/clip%20a.mp4")),
            QStringLiteral("/tmp/clip a.mp4"));
  EXPECT_EQ(MediaServcie::handleURL(QUrl("http://127.0.0.1:8/a.mp4")),
            QStringLiteral("http://127.0.0.1:8/a.mp4"));
}

}  // namespace
