/*
 * Checks how SwitchLanguageUtil chooses, stores and loads the interface language, using the
 * language folders LanguageFixture provides. The stored choice lives in UserDefaults under
 * languageKey(); stored and setStored read and write it, and an empty optional means nothing is
 * stored. The preferred languages come from an injected provider, and loads can be counted through
 * a load hook, so the tests drive the choice without the system's settings. The last test switches
 * the language on the main thread while four worker threads look up a string and count any answer
 * that is neither language's text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <atomic>
#include <optional>
#include <vector>

#include "LanguageFixture.h"
#include "Platform/UserDefaults.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

const QString kHelloEn = "Hello";
const QString kHelloJa = QString::fromUtf8("こんにちは");

std::optional<QString> stored() {
  return UserDefaults::standard().string(SwitchLanguageUtil::languageKey());
}

void setStored(const std::optional<QString>& value) {
  if (value) {
    UserDefaults::standard().set(SwitchLanguageUtil::languageKey(), *value);
  } else {
    UserDefaults::standard().remove(SwitchLanguageUtil::languageKey());
  }
}

}  // namespace

TEST(SwitchLanguageUtil, TheKeyFollowsTheBundleIdentifier) {
  EXPECT_EQ(SwitchLanguageUtil::languageKey(), "org.quillon.QuillonSwitchLanguageService");
}

TEST(SwitchLanguageUtil, FirstLookupChoosesStoresAndLoads) {
  struct Case {
    std::optional<QString> storedBefore;
    QStringList preferred;
    QString storedAfter;
    QString hello;
  };
  // With nothing stored, only the first preferred language is used, reduced to its language code
  // (ja-JP gives ja) and replaced by en when unsupported; an empty list or C also gives en. A
  // stored value is reduced the same way (en-GB gives en), and an unsupported one such as fr is
  // replaced by en.
  const std::vector<Case> cases = {
      {std::nullopt, {"ja-JP"}, "ja", kHelloJa},  {std::nullopt, {"de-DE", "ja"}, "en", kHelloEn},
      {std::nullopt, {}, "en", kHelloEn},         {std::nullopt, {"C"}, "en", kHelloEn},
      {QString("fr"), {"ja"}, "en", kHelloEn},    {QString("ja"), {"en-US"}, "ja", kHelloJa},
      {QString("ja-JP"), {"en"}, "ja", kHelloJa}, {QString("en-GB"), {"ja"}, "en", kHelloEn},
  };
  LanguageFixture fixture;
  for (const Case& c : cases) {
    // Drops what the previous case loaded, so each case starts with a first lookup.
    SwitchLanguageUtil::resetForTesting();
    setStored(c.storedBefore);
    SwitchLanguageUtil::setPreferredLanguagesProvider([p = c.preferred] { return p; });
    const QString label = c.storedBefore.value_or("none") + " / " + c.preferred.join(",");
    EXPECT_EQ(SwitchLanguageUtil::localizedString("hello"), c.hello) << label.toStdString();
    EXPECT_EQ(stored().value_or("<nothing>"), c.storedAfter) << label.toStdString();
    // A key missing from the loaded language comes back unchanged.
    EXPECT_EQ(SwitchLanguageUtil::localizedString("absent_key"), "absent_key");
  }
}

TEST(SwitchLanguageUtil, CurrentLanguageStoresNothing) {
  LanguageFixture fixture;
  setStored(std::nullopt);
  SwitchLanguageUtil::setPreferredLanguagesProvider([] { return QStringList{"de"}; });
  // currentLanguage answers from the provider but stores nothing, unlike the first localizedString
  // lookup.
  EXPECT_EQ(SwitchLanguageUtil::currentLanguage(), "en");
  EXPECT_FALSE(stored().has_value());
  SwitchLanguageUtil::setPreferredLanguagesProvider([] { return QStringList{"ja-JP"}; });
  EXPECT_EQ(SwitchLanguageUtil::currentLanguage(), "ja");
  EXPECT_FALSE(stored().has_value());
}

TEST(SwitchLanguageUtil, SettingTheStoredLanguageAgainNeitherWritesNorReloads) {
  LanguageFixture fixture;
  setStored(QString("ja"));
  int loads = 0;
  SwitchLanguageUtil::setLoadHook([&](const QString&) { ++loads; });
  EXPECT_EQ(SwitchLanguageUtil::localizedString("hello"), kHelloJa);
  EXPECT_EQ(loads, 1);
  // Setting the language already in use neither loads nor writes. A different language loads once
  // more and is stored.
  SwitchLanguageUtil::setLanguage("ja");
  EXPECT_EQ(loads, 1);
  SwitchLanguageUtil::setLanguage("en");
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(stored().value_or(""), "en");
  EXPECT_EQ(SwitchLanguageUtil::localizedString("hello"), kHelloEn);
  EXPECT_EQ(SwitchLanguageUtil::currentLanguage(), "en");
}

TEST(SwitchLanguageUtil, AMissingLanguageFolderAnswersKeys) {
  LanguageFixture fixture;
  QDir(fixture.folder() + "/ja.lproj").removeRecursively();
  setStored(QString("ja"));
  // The stored choice still names ja, but without its folder no bundle loads and every lookup
  // gives back its key.
  EXPECT_EQ(SwitchLanguageUtil::localizedString("hello"), "hello");
  EXPECT_EQ(SwitchLanguageUtil::bundle(), nullptr);
}

TEST(SwitchLanguageUtil, LookupsFromWorkersWhileTheMainThreadSwitches) {
  LanguageFixture fixture;
  setStored(QString("en"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> answers{0};
  std::vector<QThread*> workers;
  for (int i = 0; i < 4; ++i) {
    workers.push_back(QThread::create([&] {
      while (!stop) {
        const QString text = SwitchLanguageUtil::localizedString("hello");
        if (text != kHelloEn && text != kHelloJa) ++wrong;
        ++answers;
      }
    }));
    workers.back()->start();
  }
  // Two hundred switches alternate between ja and en while the workers read. answers above zero
  // shows that the workers did read.
  for (int i = 0; i < 200; ++i) {
    SwitchLanguageUtil::setLanguage(i % 2 ? "en" : "ja");
  }
  stop = true;
  for (QThread* t : workers) {
    t->wait();
    delete t;
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(answers.load(), 0);
}
