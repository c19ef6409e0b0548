/*
 * Checks SettingInfo lookups against fixture settings files placed in a fresh resources folder,
 * and against the shipped file. FixtureResources points the QUILLON_RESOURCES variable at its
 * folder for as long as it lives and puts the earlier value back when it is destroyed, so a
 * fixture must outlive the lookups that use it. A missing key, a non-string value and a missing
 * file all fall back to the key itself, and arrayValue wraps that key in a one-item list. One test
 * rewrites, removes and restores the file between lookups to show that each lookup sees the file
 * as it is now.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>

#include "Services/Support/SettingInfo.h"
#include "support/TestEnvironment.h"

namespace {

// Points the bundle at a fixture folder for one test.
class FixtureResources {
 public:
  QString settingsPath() const { return folder_ + "/Setting.plist"; }

  explicit FixtureResources(const QByteArray& settingPlist, bool write = true) {
    previous_ = qgetenv("QUILLON_RESOURCES");
    // The counter gives each fixture its own folder, so a later fixture never reads a file that an
    // earlier fixture wrote.
    folder_ = TestEnvironment::makeFolder("fixture-" + QString::number(++counter_));
    // With write false the folder exists but holds no Setting.plist, which gives the no-file case.
    if (write) TestEnvironment::writeFile(folder_ + "/Setting.plist", settingPlist);
    setenv("QUILLON_RESOURCES", folder_.toLocal8Bit().constData(), 1);
  }
  // Puts back the value saved at construction, so later code reads the resources folder that was
  // in use before.
  ~FixtureResources() { setenv("QUILLON_RESOURCES", previous_.constData(), 1); }

 private:
  static inline int counter_ = 0;
  QByteArray previous_;
  QString folder_;
};

// Holds a string, an integer and an array that mixes strings with an integer. The test shows that
// only strings count: the integer key is in neither map, and the array loses its integer, giving
// a, b.
const QByteArray kFixture =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
    "<key>main_title</key><string>Quillon</string>"
    "<key>n</key><integer>5</integer>"
    "<key>mixed</key><array><string>a</string><integer>1</integer><string>b</string></array>"
    "</dict></plist>";

}  // namespace

TEST(SettingInfo, LooksUpTextsAndListsWithTheirFallbacks) {
  FixtureResources fixture(kFixture);
  EXPECT_EQ(SettingInfo::value("main_title"), "Quillon");
  EXPECT_EQ(SettingInfo::value("parse_name"), "parse_name");
  EXPECT_EQ(SettingInfo::arrayValue("absent"), QStringList{"absent"});
  EXPECT_EQ(SettingInfo::arrayValue("mixed"), (QStringList{"a", "b"}));
  EXPECT_FALSE(SettingInfo::stringSettings().contains("n"));
  EXPECT_FALSE(SettingInfo::arraySettings().contains("n"));
  EXPECT_EQ(SettingInfo::value("n"), "n");
}

TEST(SettingInfo, WithoutAFileEveryLookupGivesItsKey) {
  FixtureResources fixture({}, false);
  EXPECT_TRUE(SettingInfo::stringSettings().isEmpty());
  EXPECT_EQ(SettingInfo::value("main_title"), "main_title");
  EXPECT_EQ(SettingInfo::arrayValue("videoconvert_sourceandtarget_info_array"),
            QStringList{"videoconvert_sourceandtarget_info_array"});
}

// The settings are kept parsed between lookups, yet each lookup answers from the file as it is: an edit in
// place that keeps the size and the second (only the nanoseconds of its time differ), a removal, a
// restoration.
TEST(SettingInfo, EachLookupAnswersFromTheFileAsItIsNow) {
  const QByteArray first =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>main_title</key><string>First</string>"
      "<key>list</key><array><string>a</string></array></dict></plist>";
  QByteArray second = first;
  // Both replacements keep the length, since First and Other are five letters each and a and b one
  // each, so the rewritten file has the same size.
  second.replace("First", "Other").replace("<string>a</string>", "<string>b</string>");
  FixtureResources fixture(first);
  constexpr qint64 kSecond = 1700000000;  // long past: nothing makes the stamp doubtful
  struct Step {
    const char* what;
    const QByteArray* bytes;  // null: the file is removed
    long nanoseconds;
    QString title;
    QStringList list;
  };
  // The restored step writes the first content and timestamp again, so a lookup must notice that
  // the file came back rather than keep the removal's answer.
  const Step steps[] = {
      {"first reading", &first, 100, "First", {"a"}},
      {"same size, same second", &second, 200, "Other", {"b"}},
      {"removed", nullptr, 0, "main_title", {"list"}},
      {"restored", &first, 100, "First", {"a"}},
  };
  for (const Step& step : steps) {
    if (step.bytes) {
      ASSERT_TRUE(TestEnvironment::writeFile(fixture.settingsPath(), *step.bytes)) << step.what;
      ASSERT_TRUE(TestEnvironment::setModifiedTime(fixture.settingsPath(), kSecond, step.nanoseconds))
          << step.what;
    } else {
      ASSERT_TRUE(QFile::remove(fixture.settingsPath())) << step.what;
    }
    EXPECT_EQ(SettingInfo::value("main_title"), step.title) << step.what;
    EXPECT_EQ(SettingInfo::arrayValue("list"), step.list) << step.what;
  }
}

// Reads the settings file shipped with the program, not a fixture, including keys whose value is
// an empty text.
TEST(SettingInfo, TheShippedSettingsHoldTheProductTexts) {
  EXPECT_EQ(SettingInfo::value("main_title"), "Quillon");
  EXPECT_EQ(SettingInfo::value("company_title"), QString::fromUtf8("© Brantwell"));
  EXPECT_EQ(SettingInfo::value("parse_link"), "");
  EXPECT_EQ(SettingInfo::value("feedback_local_link"), "");
  EXPECT_EQ(SettingInfo::arrayValue("videoconvert_sourceandtarget_info_array"),
            (QStringList{"info_format", "info_duration", "info_size", "info_resolution"}));
}
