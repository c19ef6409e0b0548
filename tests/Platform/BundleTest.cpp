/*
 * Checks that the main bundle reads its identifier, version and custom keys from the real
 * Info.plist, resolves resources by name and type, refuses names that climb out of the resources
 * folder, and follows the QUILLON_RESOURCES environment variable when it points elsewhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Bundle.h"
#include "support/TestEnvironment.h"

TEST(Bundle, ReadsTheRealInfoPlist) {
  const Bundle& bundle = Bundle::main();
  EXPECT_EQ(bundle.bundleIdentifier(), "org.quillon.Quillon");
  EXPECT_EQ(bundle.shortVersion(), "1.0.0");
  EXPECT_EQ(bundle.object("File Name").toString(), "Quillon");
  EXPECT_EQ(bundle.object("Product Name").toString(), "Brantwell Quillon");
  EXPECT_FALSE(bundle.path("Setting", "plist").isEmpty());
  EXPECT_FALSE(bundle.path("ja", "lproj").isEmpty());
  EXPECT_TRUE(bundle.path("missing", "plist").isEmpty());
}

TEST(Bundle, ResourceNamesNeverLeaveTheResourcesFolder) {
  // Names with .. segments give an empty path even when the target exists, as Info.plist does one
  // level up.
  EXPECT_TRUE(Bundle::main().path("../Resources/Info", "plist").isEmpty());
  EXPECT_TRUE(Bundle::main().path("..").isEmpty());
}

TEST(Bundle, FollowsTheResourcesOverride) {
  const QString folder = TestEnvironment::makeFolder("fixture-resources");
  ASSERT_TRUE(TestEnvironment::writeFile(folder + "/Info.plist",
                                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                         "<key>CFBundleIdentifier</key><string>org.example.Fixture</string>"
                                         "</dict></plist>"));
  // The earlier value is saved so it can be put back; main() follows the variable as it stands at
  // each call, so restoring it brings back the real identifier.
  const QByteArray previous = qgetenv("QUILLON_RESOURCES");
  setenv("QUILLON_RESOURCES", folder.toLocal8Bit().constData(), 1);
  EXPECT_EQ(Bundle::main().resourcePath(), folder);
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "org.example.Fixture");
  setenv("QUILLON_RESOURCES", previous.constData(), 1);
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "org.quillon.Quillon");
}
