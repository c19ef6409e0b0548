#include <gtest/gtest.h>

#include "LocalizedKeyScanner.h"
#include "support/TestEnvironment.h"

namespace {

const QStringList kCodeFolders = {"App", "Components", "Controllers", "Services", "Models"};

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
                             "auto c = SwitchLanguageUtil::localizedString( \"say \\\"hi\\\"\" );\n");
  TestEnvironment::writeFile(root + "/Controllers/Deep/B.h", "x = localizedString(\"only_ja\");\n");
  TestEnvironment::writeFile(root + "/Other/C.cpp", "localizedString(\"not_scanned\");\n");
  TestEnvironment::writeFile(root + "/en.strings",
                             "\"both_key\" = \"x\"; \"only_en\" = \"y\"; \"say \\\"hi\\\"\" = \"z\";");
  TestEnvironment::writeFile(root + "/ja.strings",
                             "\"both_key\" = \"x\"; \"only_ja\" = \"y\"; \"say \\\"hi\\\"\" = \"z\";");

  const auto used = LocalizedKeyScanner::scan(root, kCodeFolders);
  EXPECT_EQ(used.keys(), (QStringList{"both_key", "only_en", "only_ja", "say \"hi\""}));
  EXPECT_EQ(used.value("only_ja"), "Controllers/Deep/B.h:1");
  EXPECT_EQ(missing(used, LocalizedKeyScanner::tableKeys(root + "/en.strings")),
            QStringList{"only_ja (Controllers/Deep/B.h:1)"});
  EXPECT_EQ(missing(used, LocalizedKeyScanner::tableKeys(root + "/ja.strings")),
            QStringList{"only_en (App/A.cpp:2)"});
}

TEST(LocalizedKeys, BothTablesHoldEveryKeyTheCodeUsesAndTheSameKeys) {
  const QString source = QStringLiteral(QUILLON_SOURCE_DIR);
  QString enError, jaError;
  const QSet<QString> en =
      LocalizedKeyScanner::tableKeys(source + "/Resources/en.lproj/Localizable.strings", &enError);
  const QSet<QString> ja =
      LocalizedKeyScanner::tableKeys(source + "/Resources/ja.lproj/Localizable.strings", &jaError);
  ASSERT_TRUE(enError.isEmpty()) << enError.toStdString();
  ASSERT_TRUE(jaError.isEmpty()) << jaError.toStdString();

  auto used = LocalizedKeyScanner::scan(source, kCodeFolders);
  for (const QString& key : LocalizedKeyScanner::listFile(source + "/tests/App/RuntimeLocalizedKeys.txt")) {
    used.insert(key, "tests/App/RuntimeLocalizedKeys.txt");
  }
  EXPECT_EQ(missing(used, en), QStringList()) << "missing from en.lproj";
  EXPECT_EQ(missing(used, ja), QStringList()) << "missing from ja.lproj";
  QStringList onlyEn = (en - ja).values(), onlyJa = (ja - en).values();
  onlyEn.sort();
  onlyJa.sort();
  EXPECT_EQ(onlyEn, QStringList()) << "in en.lproj only";
  EXPECT_EQ(onlyJa, QStringList()) << "in ja.lproj only";
}
