/*
 * Tests a parser for strings tables of quoted key-value entries. It must handle block and line
 * comments, and backslash escapes including \U code units and surrogate pairs. It must accept the
 * short form whose value is its own key and several entries on one line. It must read UTF-8, and
 * UTF-16 with a byte order mark in either byte order. It must report repeated keys and malformed
 * input with line numbers.
 */
#include <gtest/gtest.h>

#include <QStringEncoder>

#include "Platform/StringTable.h"

TEST(StringTable, ReadsEntriesCommentsEscapesAndTheShortForm) {
  const QByteArray text =
      "/* A block comment\n spanning lines */\n"
      "\"hello\" = \"Hello\";\n"
      "// a line comment\n"
      "\"quote\" = \"say \\\"hi\\\"\\n\\ttab \\\\ end\";\n"
      "\"kana\" = \"\\U3042\";\n"
      "\"emoji\" = \"\\UD83D\\UDE00\";\n"
      "\"short\";\n"
      "\"spaced\"   =   \"a b\" ; \"same_line\" = \"x\";\n"
      "\"utf8\" = \"日本語\";\n";
  QString error;
  auto table = StringTable::parse(text, &error);
  ASSERT_TRUE(table.has_value()) << error.toStdString();
  EXPECT_EQ(table->value("hello"), "Hello");
  EXPECT_EQ(table->value("quote"), "say \"hi\"\n\ttab \\ end");
  EXPECT_EQ(table->value("kana"), QString::fromUtf8("あ"));
  EXPECT_EQ(table->value("emoji"), QString::fromUtf8("😀"));
  EXPECT_EQ(table->value("short"), "short");
  EXPECT_EQ(table->value("spaced"), "a b");
  EXPECT_EQ(table->value("same_line"), "x");
  EXPECT_EQ(table->value("utf8"), QString::fromUtf8("日本語"));
  // value falls back to the key itself for an absent key, while find tells absence apart.
  EXPECT_EQ(table->value("absent"), "absent");
  EXPECT_FALSE(table->find("absent").has_value());
  // Eight entries with eight distinct keys, so nothing is reported as repeated.
  EXPECT_EQ(table->size(), 8);
  EXPECT_EQ(table->repeatedKeys(), QStringList());
}

// A key given twice reads as its later text, so the earlier one is dead text that an edit cannot reach; the
// table names each repeat with its line, the short form and a repeat on the same line as much as any.
TEST(StringTable, NamesEachKeyGivenAgainAndTheLaterWins) {
  const QByteArray text =
      "\"title\" = \"First\";\n"
      "\"other\" = \"x\";\n"
      "/* \"title\" = \"in a comment\"; */\n"
      "\"title\" = \"Second\";\n"
      "\"short\"; \"short\";\n"
      "\"title\" = \"Third\";\n";
  QString error;
  auto table = StringTable::parse(text, &error);
  ASSERT_TRUE(table.has_value()) << error.toStdString();
  EXPECT_EQ(table->value("title"), "Third");
  // Three distinct keys; the title inside the comment is ignored and not counted. Each later
  // occurrence is reported with its line: title on 4 and 6, the second short on 5.
  EXPECT_EQ(table->size(), 3);
  EXPECT_EQ(table->repeatedKeys(), (QStringList{"title (line 4)", "short (line 5)", "title (line 6)"}));
}

TEST(StringTable, ReadsUtf16WithAByteOrderMark) {
  const QString source = QString::fromUtf8("\"title\" = \"ダウンロード\";\n");
  for (auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(source);
    QString error;
    auto table = StringTable::parse(bytes, &error);
    ASSERT_TRUE(table.has_value()) << error.toStdString();
    EXPECT_EQ(table->value("title"), QString::fromUtf8("ダウンロード"));
  }
}

TEST(StringTable, MalformedInputNamesTheLine) {
  struct Case {
    QByteArray text;
    QString line;
  };
  const Case cases[] = {
      {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";\n", "line 3:"},  // missing ';' seen at the next entry
      {"\"a\" = \"b\";\n\n\"c\" = d;\n", "line 3:"},
      {"\"a\" = \"b\";\n/* never closed\n", "line 2:"},
      {"\"a\" = \"unterminated;\n", "line 1:"},
      {"\"a\" = \"\\U12\";", "line 1:"},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(StringTable::parse(c.text, &error).has_value()) << c.text.constData();
    EXPECT_TRUE(error.startsWith(c.line)) << c.text.constData() << " -> " << error.toStdString();
  }
}
