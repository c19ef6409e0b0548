/*
 * Checks LocalizedKeyScanner against small trees written for each test, then holds the real source
 * tree to its string tables. The first two tests pin down what counts as a key, with the exact
 * "file:line" each is reported at. The later tests read the real en and ja Localizable.strings and
 * Setting.plist. They require that every key the code uses, plus those listed in
 * RuntimeLocalizedKeys.txt, is in both tables, that the tables share their keys, that each key
 * appears once, and that settings read by code exist and are language-free.
 */
#include <gtest/gtest.h>

#include "LocalizedKeyScanner.h"
#include "Platform/PropertyList.h"
#include "Platform/StringTable.h"
#include "support/TestEnvironment.h"

namespace {

const QStringList kCodeFolders = {"App", "Components", "Controllers", "Services"};

// Walks the QMap in key order, so the result is sorted and compares directly to a literal list;
// each entry carries its first use, e.g. "only_ja (Controllers/Deep/B.h:1)".
QStringList missing(const QMap<QString, QString>& used, const QSet<QString>& table) {
  QStringList out;
  for (auto it = used.cbegin(); it != used.cend(); ++it) {
    if (!table.contains(it.key())) out.append(it.key() + " (" + it.value() + ")");
  }
  return out;
}

}  // namespace

TEST(LocalizedKeys, TheScannerFindsWhatATreeIsMissing) {
  const QString root = TestEnvironment::makeFolder("tree");
  TestEnvironment::writeFile(root + "/App/A.cpp",
                             "auto a = SwitchLanguageUtil::localizedString(\"both_key\");\n"
                             "auto b = SwitchLanguageUtil::localizedString(QStringLiteral(\"only_en\"));\n"
                             "auto c = SwitchLanguageUtil::localizedString( \"say \\\"hi\\\"\" );\n"
                             "auto d = LocalizedText::localized(QStringLiteral(\"kept_key\"), {size});\n"
                             "auto e = other.localized(\"not_a_lookup\");\n");
  // B.h is two folders deep, which shows the folders are searched recursively; a header counts as
  // much as a source file.
  TestEnvironment::writeFile(root + "/Controllers/Deep/B.h",
                             "x = localizedString(\"only_ja\");\n"
                             "y = SettingInfo::value(QStringLiteral(\"main_title\"));\n"
                             "z = SettingInfo::arrayValue(\"icons\") + SettingInfo::value(name);\n");
  TestEnvironment::writeFile(root + "/Other/C.cpp", "localizedString(\"not_scanned\");\n");
  TestEnvironment::writeFile(
      root + "/en.strings",
      "\"both_key\" = \"x\"; \"only_en\" = \"y\"; \"say \\\"hi\\\"\" = \"z\"; \"kept_key\" = \"k\";");
  TestEnvironment::writeFile(
      root + "/ja.strings",
      "\"both_key\" = \"x\"; \"only_ja\" = \"y\"; \"say \\\"hi\\\"\" = \"z\"; \"kept_key\" = \"k\";");

  const auto used = LocalizedKeyScanner::scan(root, kCodeFolders);
  // QMap orders keys by QString comparison, and "say \"hi\"" appears unescaped. "not_a_lookup" is
  // missing because localized is a lookup only after LocalizedText::, and "not_scanned" lies
  // outside the scanned folders.
  EXPECT_EQ(used.keys(), (QStringList{"both_key", "kept_key", "only_en", "only_ja", "say \"hi\""}));
  EXPECT_EQ(used.value("only_ja"), "Controllers/Deep/B.h:1");
  // Each table lacks exactly the key only the other holds, so each check fails on one key and no
  // other.
  EXPECT_EQ(missing(used, LocalizedKeyScanner::tableKeys(root + "/en.strings")),
            QStringList{"only_ja (Controllers/Deep/B.h:1)"});
  EXPECT_EQ(missing(used, LocalizedKeyScanner::tableKeys(root + "/ja.strings")),
            QStringList{"only_en (App/A.cpp:2)"});
  const auto settings = LocalizedKeyScanner::scanSettings(root, kCodeFolders);
  // SettingInfo::value(name) adds nothing, because a lone variable has no whole literal; the
  // arrayValue call is still found although a "+" follows it.
  EXPECT_EQ(settings.keys(), (QStringList{"icons", "main_title"}));
  EXPECT_EQ(settings.value("icons"), "Controllers/Deep/B.h:3");
}

TEST(LocalizedKeys, TheScannerSeesKeysThroughHelpersConditionsAndTables) {
  const QString root = TestEnvironment::makeFolder("indirect");
  // Helpers that hand a parameter to the lookup: the key first, second, or as a default in the header.
  TestEnvironment::writeFile(
      root + "/Controllers/List.cpp",
      "QString L(const char* key) {\n"
      "  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));\n"
      "}\n"
      "QString refusal(const QString& name, const char* reasonKey) {\n"
      "  return name + QStringLiteral(\": \") + SwitchLanguageUtil::localizedString(reasonKey);\n"
      "}\n"
      "void List::texts() {\n"
      "  a = L(\"helper_title\");\n"
      "  b = L(single ? \"remove_item_title\" : \"remove_items_title\");\n"
      "  c = SwitchLanguageUtil::localizedString(n >= 2 ? QStringLiteral(\"items_title\")\n"
      "                                                 : QStringLiteral(\"item_title\"));\n"
      "  d = refusal(file.fileName(), \"refused_type_label\");\n"
      "}\n"
      "void List::alert(const char* textKey) { show(SwitchLanguageUtil::localizedString(textKey)); }\n");
  // alert is defined as List::alert, so it is a member that looks up its first parameter, and this
  // default literal is taken as a key.
  TestEnvironment::writeFile(root + "/Controllers/List.h",
                             "void alert(const char* textKey = \"alert_default_label\");\n");
  // A member that looks its parameter up, called through an object from another layer.
  TestEnvironment::writeFile(root + "/Controllers/RowPresenter.cpp",
                             "void RowPresenter::showStatus(qint64 id, const QString& statusKey) {\n"
                             "  describe(id, SwitchLanguageUtil::localizedString(statusKey));\n"
                             "}\n");
  // cell->showStatus() has fewer arguments than the key index 1, so it is skipped rather than read
  // out of range.
  TestEnvironment::writeFile(root + "/Services/Job.cpp",
                             "void Job::wait() {\n"
                             "  row.showStatus(id, QStringLiteral(\"Waiting In Line\"));\n"
                             "  cell->showStatus();\n"
                             "}\n");
  // A table of keys looked up through a variable.
  TestEnvironment::writeFile(root + "/Controllers/Tabs.cpp",
                             "void Tabs::setupAppearance() {\n"
                             "  const std::pair<QPushButton*, const char*> titles[] = {\n"
                             "      {recentlyTabButton, \"convert_recently_title\"},\n"
                             "      {videoTabButton, \"convert_video_title\"}};\n"
                             "  for (const auto& [button, key] : titles)\n"
                             "    button->setText(SwitchLanguageUtil::localizedString(key));\n"
                             "}\n");
  // Menu.h shares the Controllers/Menu unit with Menu.cpp, which looks keys up from a variable, so
  // this brace list is read as a table. "Resume" fails the lower-case key shape.
  TestEnvironment::writeFile(
      root + "/Controllers/Menu.h",
      "static const QMap<int, QString> titles{{0, QStringLiteral(\"pause_menu_title\")},\n"
      "                                       {1, QStringLiteral(\"Resume\")}};\n");
  TestEnvironment::writeFile(root + "/Controllers/Menu.cpp",
                             "void Menu::update() { action->setText(localizedString(titles.value(i))); }\n");
  // Ordinary strings, none of them a key: setting and image names, fragments of a key built at run time,
  // words and paths in tables, a table in a file that looks nothing up, text in comments, and a call of a
  // function named like a free helper of another file.
  TestEnvironment::writeFile(
      root + "/Controllers/Ordinary.cpp",
      "void Ordinary::setup() {\n"
      "  title = SettingInfo::value(QStringLiteral(\"main_title\"));\n"
      "  icon = NamedImage::named(hover ? QStringLiteral(\"delete_button_hover_image\") : "
      "\"delete_image\");\n"
      "  shown = SwitchLanguageUtil::localizedString(place + QStringLiteral(\"_title\"));\n"
      "  other = SwitchLanguageUtil::localizedString(QStringLiteral(\"prefix_\") + suffix);\n"
      "  static const char* const words[] = {\"\", \"Video\", \"Device\", \"/Downloaded\", \"text/plain\"};\n"
      "  // localizedString(\"commented_title\") and {a, \"commented_table_title\"}\n"
      "  /* L(\"block_comment_title\") */\n"
      "  x = L(\"not_this_files_helper\");\n"
      "}\n");
  // This file makes no lookups, so its key-shaped list is never searched.
  TestEnvironment::writeFile(root + "/Services/Models/Fields.cpp",
                             "const QStringList fields{\"video_codec\", \"audio_codec\"};\n");

  const auto used = LocalizedKeyScanner::scan(root, kCodeFolders);
  // "Waiting In Line" sorts first because upper-case letters order before lower-case ones.
  EXPECT_EQ(used.keys(), (QStringList{"Waiting In Line", "alert_default_label", "convert_recently_title",
                                      "convert_video_title", "helper_title", "item_title", "items_title",
                                      "pause_menu_title", "refused_type_label", "remove_item_title",
                                      "remove_items_title"}))
      << used.keys().join(", ").toStdString();
  EXPECT_EQ(used.value("remove_items_title"), "Controllers/List.cpp:9");
  EXPECT_EQ(used.value("item_title"), "Controllers/List.cpp:11");
  EXPECT_EQ(used.value("convert_video_title"), "Controllers/Tabs.cpp:4");
}

TEST(LocalizedKeys, BothTablesHoldEveryKeyTheCodeUsesAndTheSameKeys) {
  const QString source = QStringLiteral(QUILLON_SOURCE_DIR);
  QString enError, jaError;
  const QSet<QString> en =
      LocalizedKeyScanner::tableKeys(source + "/Resources/en.lproj/Localizable.strings", &enError);
  const QSet<QString> ja =
      LocalizedKeyScanner::tableKeys(source + "/Resources/ja.lproj/Localizable.strings", &jaError);
  // Without readable tables, every key would look missing; stopping here reports the read error
  // instead.
  ASSERT_TRUE(enError.isEmpty()) << enError.toStdString();
  ASSERT_TRUE(jaError.isEmpty()) << jaError.toStdString();

  auto used = LocalizedKeyScanner::scan(source, kCodeFolders);
  // Keys the scanner cannot see are added from this list. insert also replaces a scanned key's
  // location with the list file's name.
  for (const QString& key : LocalizedKeyScanner::listFile(source + "/tests/App/RuntimeLocalizedKeys.txt")) {
    used.insert(key, "tests/App/RuntimeLocalizedKeys.txt");
  }
  EXPECT_EQ(missing(used, en), QStringList()) << "missing from en.lproj";
  EXPECT_EQ(missing(used, ja), QStringList()) << "missing from ja.lproj";
  // QSet order is unspecified, so both differences are sorted to keep failure messages stable.
  QStringList onlyEn = (en - ja).values(), onlyJa = (ja - en).values();
  onlyEn.sort();
  onlyJa.sort();
  EXPECT_EQ(onlyEn, QStringList()) << "in en.lproj only";
  EXPECT_EQ(onlyJa, QStringList()) << "in ja.lproj only";
}

// What the code reads from Setting.plist reads the same in every language: names, addresses, identifiers and
// image names. A text in words read from there would stay in one language whichever the user picks, so it
// belongs in the string tables, which the test above holds to both languages.
TEST(LocalizedKeys, TheSettingsTheCodeReadsHoldNoWordsOfOneLanguage) {
  // Settings whose values are the same in every language; any other key read from Setting.plist is
  // reported as words.
  const QStringList languageFree = {
      "main_title",    "main_window_title",   "videoconvert_top_title_title",
      "company_title", "parse_name",          "parse_link",
      "parse_app_id",  "feedback_local_link", "videoconvert_sourceandtarget_info_array"};
  const QString source = QStringLiteral(QUILLON_SOURCE_DIR);
  const QVariantMap settings = PropertyList::readDictionary(source + "/Resources/Setting.plist");
  ASSERT_FALSE(settings.isEmpty());
  const auto used = LocalizedKeyScanner::scanSettings(source, kCodeFolders);
  // Guards against a vacuous pass: if the scan found nothing, for instance through wrong folders,
  // both loops below would have nothing to report.
  ASSERT_TRUE(used.contains("main_title"));
  QStringList words, absent;
  for (auto it = used.cbegin(); it != used.cend(); ++it) {
    if (!languageFree.contains(it.key())) words.append(it.key() + " (" + it.value() + ")");
    // A key the file lacks is shown as the key itself.
    if (!settings.contains(it.key())) absent.append(it.key() + " (" + it.value() + ")");
  }
  EXPECT_EQ(words, QStringList()) << "read from Setting.plist, not from the string tables";
  EXPECT_EQ(absent, QStringList()) << "missing from Setting.plist";
}

// A key given twice shows its later text; the earlier is text that no edit reaches.
TEST(LocalizedKeys, EachTableGivesEachKeyOnce) {
  // The path is built from a compile-time literal joined with "%1", which arg fills with each
  // language in turn.
  for (const char* language : {"en", "ja"}) {
    const QString path =
        QStringLiteral(QUILLON_SOURCE_DIR "/Resources/%1.lproj/Localizable.strings").arg(language);
    QString error;
    const auto table = StringTable::load(path, &error);
    ASSERT_TRUE(table.has_value()) << language << ": " << error.toStdString();
    // repeatedKeys lists the keys written more than once in the file; the test expects none.
    EXPECT_EQ(table->repeatedKeys(), QStringList()) << language << ".lproj";
  }
}
