/*
 * Tests a settings store that keeps each suite in an INI file inside a folder named after the
 * application identifier, under the XDG config folder. standard() and suite() hand back one shared
 * instance per name. Writes can be read back at once and reach disk on synchronize, or shortly
 * after synchronizeInBackground. A suite name only ever picks a file name inside that folder.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include "Platform/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

TEST(UserDefaults, StandardDefaultsLiveUnderXdgConfigHome) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set("downloadPath", "/tmp/somewhere");
  defaults.synchronize();
  // The expected path places XDG config home at home/.config inside the test root.
  const QString expected =
      TestEnvironment::root() + "/home/.config/org.quillon.Quillon/org.quillon.Quillon.ini";
  EXPECT_EQ(defaults.filePath(), expected);
  ASSERT_TRUE(QFileInfo::exists(expected));
  QSettings onDisk(expected, QSettings::IniFormat);
  EXPECT_EQ(onDisk.value("downloadPath").toString(), "/tmp/somewhere");
  EXPECT_EQ(defaults.string("downloadPath").value_or(""), "/tmp/somewhere");
  defaults.remove("downloadPath");
  EXPECT_FALSE(defaults.contains("downloadPath"));
  EXPECT_FALSE(defaults.string("downloadPath").has_value());
}

TEST(UserDefaults, AWriteInTheBackgroundIsSeenAtOnceAndReachesTheFile) {
  UserDefaults& defaults = UserDefaults::suite("org.quillon.Quillon.Background");
  defaults.set("language", "ja");
  defaults.synchronizeInBackground();
  EXPECT_EQ(defaults.string("language").value_or(""), "ja");
  // The file's own text, not another settings object, which would answer from the shared cache; and no
  // event handled meanwhile, which would let the settings object write the file itself.
  const auto written = [&] {
    QFile file(defaults.filePath());
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("language=ja");
  };
  QDeadlineTimer deadline(Waits::kBound);
  while (!written() && !deadline.hasExpired()) QThread::msleep(10);
  // Rechecked after the loop so an expired deadline fails the test instead of passing unnoticed.
  EXPECT_TRUE(written());
  // Removal followed by a blocking synchronize leaves the suite's file without the key for later
  // runs.
  defaults.remove("language");
  defaults.synchronize();
}

TEST(UserDefaults, EmptyOrOwnSuiteNameMeansTheStandardDefaults) {
  EXPECT_EQ(&UserDefaults::suite(""), &UserDefaults::standard());
  // The application's own identifier gives the same instance as standard, and asking again for a
  // suite name gives back its one instance.
  EXPECT_EQ(&UserDefaults::suite("org.quillon.Quillon"), &UserDefaults::standard());
  UserDefaults& other = UserDefaults::suite("org.quillon.Quillon.UserDefaults");
  EXPECT_NE(&other, &UserDefaults::standard());
  EXPECT_EQ(&other, &UserDefaults::suite("org.quillon.Quillon.UserDefaults"));
  other.set("theme", "Dark");
  EXPECT_FALSE(UserDefaults::standard().contains("theme"));
  EXPECT_TRUE(other.filePath().endsWith("/org.quillon.Quillon/org.quillon.Quillon.UserDefaults.ini"));
}

TEST(UserDefaults, SuiteNamesCannotLeaveTheFolder) {
  UserDefaults& sneaky = UserDefaults::suite("../../escape");
  const QString folder = TestEnvironment::root() + "/home/.config/org.quillon.Quillon/";
  EXPECT_TRUE(sneaky.filePath().startsWith(folder)) << sneaky.filePath().toStdString();
  // The part after the folder holds no slash, so even this name yields a file directly in that
  // folder.
  EXPECT_FALSE(sneaky.filePath().mid(folder.size()).contains('/'));
}

TEST(UserDefaults, NonTextValuesAreNotText) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set("count", 5);
  // string answers only for text values; an integer still reads back through object.
  EXPECT_FALSE(defaults.string("count").has_value());
  EXPECT_EQ(defaults.object("count").toInt(), 5);
}
