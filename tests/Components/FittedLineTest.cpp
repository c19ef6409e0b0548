// A title cut to the lines a label holds: broken at word boundaries, and anywhere between graphemes where a
// word is wider than a line; the last line cut at a whole grapheme with "…" inside the width, for Latin,
// emoji sequences, letters with combining marks and right-to-left text (offscreen).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include "Components/FittedLine.h"

namespace {

bool atGrapheme(const QString& text, qsizetype position) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  graphemes.setPosition(position);
  return graphemes.isAtBoundary();
}

}  // namespace

TEST(FittedLine, WrappedLinesBreakAndCutOnlyBetweenGraphemesAndStayInTheWidth) {
  const QString family = QString(200, QLatin1Char('a'));
  const QString emoji = QString::fromUtf8("👩‍👩‍👧‍👦🏳️‍🌈");
  const QString marked = QString::fromUtf8("e\u0301\u0323\u0302");
  struct Case {
    const char* name;
    QString text;
    bool cut;
  };
  const Case cases[] = {
      {"short ASCII", "A clip", false},
      {"ASCII words", QString("Tokyo by night from above ").repeated(12), true},
      {"a word longer than a line", family + " and then more words", true},
      {"letters, then emoji and combining marks", family + emoji.repeated(10) + marked.repeated(40), true},
      {"emoji ZWJ sequences", emoji.repeated(60), true},
      {"combining marks", marked.repeated(150), true},
      {"right to left", QString::fromUtf8("שלום עולם מלמעלה בלילה ").repeated(12), true},
  };
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  const int width = 260;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = FittedLine::wrapped(font, c.text, width, 3);
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_LE(lines.size(), 3);
    EXPECT_EQ(lines.last().endsWith(QStringLiteral("…")), c.cut) << lines.last().toStdString();
    qsizetype at = 0;  // where the next line starts in the text
    for (qsizetype i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      EXPECT_LE(metrics.horizontalAdvance(lines.at(i)), width) << lines.at(i).toStdString();
      QString line = lines.at(i);
      if (i == lines.size() - 1 && c.cut) line.chop(1);
      while (at < c.text.size() && c.text.at(at).isSpace()) ++at;
      ASSERT_EQ(c.text.mid(at, line.size()), line) << "not the text's next part";
      EXPECT_TRUE(atGrapheme(c.text, at)) << "starts inside a grapheme at " << at;
      at += line.size();
      EXPECT_TRUE(atGrapheme(c.text, at)) << "ends inside a grapheme at " << at;
    }
    if (!c.cut) {
      EXPECT_EQ(lines.join(' '), c.text);
    }
  }
}

TEST(FittedLine, ACutToAWidthTooSmallForAnyGraphemeIsTheEllipsisAlone) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  const QString emoji = QString::fromUtf8("👩‍👩‍👧‍👦");
  const int width = metrics.horizontalAdvance(QStringLiteral("…")) + 1;
  EXPECT_EQ(FittedLine::cutToWidth(font, emoji.repeated(3), width), QStringLiteral("…"));
  EXPECT_EQ(FittedLine::cutToWidth(font, "ab", 1000), "ab");
}
