/*
 * Checks that SystemFacts turns os-release text into a three-number version and reads device and
 * bundle facts, answering Unkown when a fact is missing.
 */
#include <gtest/gtest.h>

#include "Services/Support/SystemFacts.h"
#include "support/TestEnvironment.h"

TEST(SystemFacts, TheReleaseVersionIsPaddedToThreeNumbers) {
  struct Case {
    QByteArray osRelease;
    QString text;
    QString record;
  };
  const std::vector<Case> cases{
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "12.0.0", "OperatingSystemVersion(majorVersion: 12, minorVersion: 0, patchVersion: 0)"},
      {"NAME=Ubuntu\nVERSION_ID=22.04\n", "22.4.0",
       "OperatingSystemVersion(majorVersion: 22, minorVersion: 4, patchVersion: 0)"},
      {"VERSION_ID='3.18.4'\n", "3.18.4",
       "OperatingSystemVersion(majorVersion: 3, minorVersion: 18, patchVersion: 4)"},
      {"VERSION_ID=\"1.2.3.4\"\n", "1.2.3",
       "OperatingSystemVersion(majorVersion: 1, minorVersion: 2, patchVersion: 3)"},
      // A rolling release has no number, and a damaged file none to read.
      {"NAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=trixie\n", "Unkown", "Unkown"},
      {"VERSION_ID=\"rolling\"\n", "Unkown", "Unkown"},
      {"VERSION_ID=\"\"\n", "Unkown", "Unkown"},
      {"", "Unkown", "Unkown"},
  };
  for (const Case& c : cases) {
    const auto version = SystemFacts::osVersion(c.osRelease);
    EXPECT_EQ(SystemFacts::osVersionText(version), c.text) << c.osRelease.toStdString();
    EXPECT_EQ(SystemFacts::osVersionRecordText(version), c.record) << c.osRelease.toStdString();
  }
}

TEST(SystemFacts, MissingFactsReadUnkown) {
  const QString folder = TestEnvironment::makeFolder("dmi");
  // The model is trimmed of surrounding whitespace, and a file holding only a line break counts as
  // missing.
  ASSERT_TRUE(TestEnvironment::writeFile(folder + "/product_name", "  Latitude 7490\n"));
  ASSERT_TRUE(TestEnvironment::writeFile(folder + "/empty", "\n"));
  EXPECT_EQ(SystemFacts::deviceModel(folder + "/product_name"), "Latitude 7490");
  EXPECT_EQ(SystemFacts::deviceModel(folder + "/empty"), "Unkown");
  EXPECT_EQ(SystemFacts::deviceModel(folder + "/missing"), "Unkown");

  // bundleText answers keys found in the program's bundle information and Unkown for any key it
  // lacks.
  EXPECT_EQ(SystemFacts::bundleText("CFBundleShortVersionString"), "1.0.0");
  EXPECT_EQ(SystemFacts::bundleText("Product Name"), "Brantwell Quillon");
  EXPECT_EQ(SystemFacts::bundleText("No Such Key"), "Unkown");
}
