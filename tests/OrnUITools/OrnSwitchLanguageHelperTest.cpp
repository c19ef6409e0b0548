// The language helper: choice from the system, the stored code, its store, texts and the notification.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>

#include "OrnUITools/OrnSwitchLanguageHelper.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "ScopedResources.h"

namespace {

class LanguageHelperTest : public ::testing::Test {
 protected:
  // Clears cached state and any stored code in the host's suite. It also feeds the helper the
  // preferred list below, so a test can change the system languages by assigning that field.
  void SetUp() override {
    OrnSwitchLanguageHelper::resetForTesting();
    UserDefaults::suite(OrnSwitchLanguageHelper::hostBundleIdentifier()).remove(key());
    OrnSwitchLanguageHelper::setPreferredLanguagesProvider([this] { return preferred; });
  }
  void TearDown() override { OrnSwitchLanguageHelper::resetForTesting(); }
  static QString key() { return OrnSwitchLanguageHelper::localLanguageKey(); }
  QStringList preferred = {"ja-JP", "en-US"};
};

TEST(LanguageCode, FirstPreferredLanguageByExactPrefix) {
  struct Case {
    QStringList tags;
    const char* want;
  };
  // The table matches by exact, case-sensitive prefix, and only the first tag counts. pt-PT is
  // kept whole while pt-BR, bare zh and unlisted languages fall back to en. zh-TW and zh-HK map to
  // zh-Hant, and zh-CN maps to zh-Hans.
  const Case cases[] = {
      {{"en-GB"}, "en"},
      {{"pt-PT"}, "pt-PT"},
      {{"pt-BR"}, "en"},
      {{"zh-Hant-TW"}, "zh-Hant"},
      {{"zh-Hans-CN"}, "zh-Hans"},
      {{"ko-KR"}, "ko"},
      {{"sv-SE"}, "en"},
      {{"zh"}, "en"},
      {{"JA-JP"}, "en"},                     // case matters
      {{"zh-TW", "zh-Hant-TW"}, "zh-Hant"},  // Linux lists the region tag first
      {{"zh-HK"}, "zh-Hant"},
      {{"zh-CN"}, "zh-Hans"},
      {{"C"}, "en"},
      {{}, "en"},
      {{"fr-CA", "ja"}, "fr"},  // only the first counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrnSwitchLanguageHelper::languageCode(c.tags), c.want) << c.tags.join(',').toStdString();
  }
}

// Run in a child process with LANG set, since the system locale is read once per process.
TEST(LanguageCode, FromTheLangVariable) {
  // In the child run, the probe variable is set: it prints the language the helper took from LANG
  // and returns without checking anything.
  if (std::getenv("ORN_LANGUAGE_PROBE")) {
    std::printf("language=%s\n", qPrintable(OrnSwitchLanguageHelper::systemLanguage()));
    return;
  }
  struct Case {
    const char* lang;
    const char* want;
  };
  for (const Case& c : {Case{"zh_TW.UTF-8", "zh-Hant"}, Case{"C", "en"}, Case{"ja_JP.UTF-8", "ja"},
                        Case{"pt_BR.UTF-8", "en"}}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG in POSIX locale lookup, so they are removed to let
    // LANG decide.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(name);
    env.insert("LANG", c.lang);
    env.insert("ORN_LANGUAGE_PROBE", "1");
    child.setProcessEnvironment(env);
    // Runs this same test binary filtered down to this one test. The parent then reads the probe
    // line from the child's standard output.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LanguageCode.FromTheLangVariable", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForFinished(30000)) << c.lang;
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("language=%1\n").arg(c.want)))
        << c.lang << ": " << out.toStdString();
  }
}

TEST_F(LanguageHelperTest, StoredCodeWinsOverTheSystem) {
  // With nothing stored, the current language follows the first preferred tag, ja-JP, giving ja.
  EXPECT_EQ(OrnSwitchLanguageHelper::getCurrentLanguage(), "ja");
  EXPECT_FALSE(OrnSwitchLanguageHelper::userLanguage());

  OrnSwitchLanguageHelper::initUserLanguage();
  // initUserLanguage stores the current code. From then on a change in the system list no longer
  // moves it.
  EXPECT_EQ(OrnSwitchLanguageHelper::userLanguage(), "ja");
  preferred = {"fr-FR"};
  EXPECT_EQ(OrnSwitchLanguageHelper::getCurrentLanguage(), "ja");

  OrnSwitchLanguageHelper::setUserLanguage("xx");  // any text is stored as it is
  OrnSwitchLanguageHelper::initUserLanguage();     // and an existing choice is kept
  EXPECT_EQ(OrnSwitchLanguageHelper::getCurrentLanguage(), "xx");

  // A stored value that is not text counts as absent.
  UserDefaults::suite(OrnSwitchLanguageHelper::hostBundleIdentifier()).set(key(), QVariant(qint64(3)));
  EXPECT_FALSE(OrnSwitchLanguageHelper::userLanguage());
  OrnSwitchLanguageHelper::initUserLanguage();
  // With the integer value ignored, init stores the code from the current list, fr-FR, giving fr.
  EXPECT_EQ(OrnSwitchLanguageHelper::userLanguage(), "fr");
}

TEST_F(LanguageHelperTest, EveryChangeIsAnnouncedToObserversAnywhere) {
  QObject observer;
  QList<const void*> senders;
  // A null object filter means this observer hears changeLanguage from any sender.
  NotificationCenter::defaultCenter().addObserver(
      &observer, "changeLanguage", nullptr,
      [&](const NotificationCenter::Notification& n) { senders << n.object; });
  OrnSwitchLanguageHelper::changeLanguage("ja");
  OrnSwitchLanguageHelper::changeLanguage("ja");  // unchanged, still announced
  EXPECT_EQ(senders.size(), 2);
  // Each notification's sender is the helper's own sender object. The change is also stored as the
  // user language.
  EXPECT_EQ(senders.value(0), OrnSwitchLanguageHelper::notificationSender());
  EXPECT_EQ(OrnSwitchLanguageHelper::userLanguage(), "ja");
}

TEST_F(LanguageHelperTest, StoreFollowsTheHostBundleIdentifier) {
  struct Case {
    const char* name;
    QVariantMap info;
    const char* suite;
  };
  // When a host identifier is present, the suite is the host + ".UserDefaults". Otherwise it is
  // the bundle's own identifier, and either way the key is the suite + ".OrnSwitchLanguageHelper".
  const Case cases[] = {
      {"host identifier",
       {{"CFBundleIdentifier", "org.quillon.Quillon"}, {"Host Bundle Identifier", "org.example.Host"}},
       "org.example.Host.UserDefaults"},
      {"own identifier", {{"CFBundleIdentifier", "org.quillon.Quillon"}}, "org.quillon.Quillon"},
  };
  for (const Case& c : cases) {
    ScopedResources resources(c.info);
    OrnSwitchLanguageHelper::resetForTesting();
    EXPECT_EQ(OrnSwitchLanguageHelper::hostBundleIdentifier(), c.suite) << c.name;
    EXPECT_EQ(OrnSwitchLanguageHelper::localLanguageKey(), QString(c.suite) + ".OrnSwitchLanguageHelper")
        << c.name;
    OrnSwitchLanguageHelper::setUserLanguage("ko");
    UserDefaults& store = UserDefaults::suite(c.suite);
    EXPECT_EQ(store.string(OrnSwitchLanguageHelper::localLanguageKey()), "ko") << c.name;
    // Removing the stored value keeps one case from affecting the next or the later tests.
    store.remove(OrnSwitchLanguageHelper::localLanguageKey());
  }
  // The key is made once: a later change of the host does not move it.
  OrnSwitchLanguageHelper::resetForTesting();
  const QString first = OrnSwitchLanguageHelper::localLanguageKey();
  ScopedResources other({{"Host Bundle Identifier", "org.example.Other"}});
  EXPECT_EQ(OrnSwitchLanguageHelper::localLanguageKey(), first);
  // An explicit key replaces the cached one.
  OrnSwitchLanguageHelper::setLocalLanguageKey("custom.key");
  EXPECT_EQ(OrnSwitchLanguageHelper::localLanguageKey(), "custom.key");
}

TEST_F(LanguageHelperTest, TextsComeFromTheLanguageFoldersLocalizationTable) {
  ScopedResources resources;
  ASSERT_TRUE(resources.write("ja.lproj/Localization.strings", "\"save\" = \"保存\";\n"));
  ASSERT_TRUE(resources.write("fr.lproj/Other.strings", "\"save\" = \"Enregistrer\";\n"));
  ASSERT_TRUE(resources.write("de.lproj", "a file, not a folder"));
  struct Case {
    const char* code;
    std::optional<QString> want;
  };
  // ja finds its Localization table, while fr has only another table and de.lproj is a file rather
  // than a folder. Both of those return the key itself. An absent language folder, or a code that
  // would step out of the resources folder, returns no text.
  const Case cases[] = {
      {"ja", QString("保存")}, {"fr", QString("save")},  // no table: the key
      {"de", QString("save")},                           // no folder to open: the key
      {"xx", std::nullopt},                              // no language folder
      {"../ja", std::nullopt},                           // a code is never a path
  };
  for (const Case& c : cases) {
    OrnSwitchLanguageHelper::setUserLanguage(c.code);
    EXPECT_EQ(OrnSwitchLanguageHelper::getLocalString("save"), c.want) << c.code;
  }
  OrnSwitchLanguageHelper::setUserLanguage("ja");
  // A key missing from an existing table is returned unchanged.
  EXPECT_EQ(OrnSwitchLanguageHelper::getLocalString("missing"), "missing");
  // No bundle path is set until setBundle is called, and getBundle then returns exactly the path
  // given.
  EXPECT_FALSE(OrnSwitchLanguageHelper::getBundle());
  OrnSwitchLanguageHelper::setBundle(resources.path() + "/ja.lproj");
  EXPECT_EQ(OrnSwitchLanguageHelper::getBundle(), resources.path() + "/ja.lproj");
}

}  // namespace
