// Outside texts (titles, file names) among our own words: on one line, without the direction controls they
// carry, each isolated from what surrounds it; or, shown alone, in lines without those controls.
#include <gtest/gtest.h>

#include <QString>

#include "OrnUITools/OrnUITool.h"

namespace {

const QString FSI = QStringLiteral("\u2068");
const QString PDI = QStringLiteral("\u2069");
const QString RLO = QStringLiteral("\u202E");

}  // namespace

TEST(OutsideText, OneLineWithoutDirectionControlsAndIsolated) {
  struct Case {
    const char* name;
    QString text;
    QString line;  // singleLineText
  };
  const Case cases[] = {
      {"plain", "Holiday Song", "Holiday Song"},
      {"empty", "", ""},
      {"an override at the start", RLO + "line1", "line1"},
      {"every embedding, override and isolate",
       QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j"), "abcdefghij"},
      {"marks stay", QStringLiteral("a\u200Eb\u200Fc\u061Cd"), QStringLiteral("a\u200Eb\u200Fc\u061Cd")},
      {"line breaks of every kind", QStringLiteral("1\n2\r\n3\r4\u20285\u20296\u000B7\u000C8\u00859"),
       "1 2 3 4 5 6 7 8 9"},
      {"other controls", QStringLiteral("a\tb\u0000c\u001Bd\u007Fe"), "a b c d e"},
      {"right-to-left letters stay as they are", QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1"),
       QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OrnUITool::singleLineText(c.text), c.line);
    EXPECT_EQ(OrnUITool::isolatedText(c.text), c.line.isEmpty() ? QString() : FSI + c.line + PDI);
  }
}

// A failure's detail shown alone: the lines stay lines, without the direction controls they carried.
TEST(OutsideText, ManyLinesStayLinesWithoutDirectionControls) {
  EXPECT_EQ(OrnUITool::multiLineText("/a/" + RLO + "1.mp4\r\n/a/\u20662.mp4\u2069\n\n/a/3.mp4\t!\r4"),
            "/a/1.mp4\n/a/2.mp4\n\n/a/3.mp4 !\n4");
  EXPECT_EQ(OrnUITool::multiLineText(QString()), QString());
}
