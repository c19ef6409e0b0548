/*
 * Tests the synchronous Workspace calls: reveal opens the containing folder through
 * QDesktopServices when no session bus exists and refuses missing or empty paths, and open hands a
 * URL to its registered handler and refuses an empty one.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <QUrl>
#include <cstdlib>

#include "Platform/Workspace.h"
#include "support/TestEnvironment.h"
#include "support/UrlCatcher.h"

TEST(Workspace, RevealWithoutASessionBusOpensTheFolder) {
  // No bus to talk to: the file manager cannot be asked, so the folder is opened.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const QString file = TestEnvironment::root() + "/a b/clip #1.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));
  UrlCatcher catcher;
  // Registered for the file scheme so the URL passed to QDesktopServices is recorded rather than
  // opened.
  QDesktopServices::setUrlHandler("file", &catcher, "handle");
  EXPECT_TRUE(Workspace::reveal(file));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, 5000));
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1);
  // The folder path comes back intact despite the space and hash in the names.
  EXPECT_EQ(catcher.urls.first().toLocalFile(), TestEnvironment::root() + "/a b");
}

TEST(Workspace, RevealOfAMissingFileIsFalse) {
  EXPECT_FALSE(Workspace::reveal(TestEnvironment::root() + "/nothing-here.mp4"));
  EXPECT_FALSE(Workspace::reveal(""));
}

TEST(Workspace, OpenHandsTheAddressToItsHandler) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "handle");
  EXPECT_TRUE(Workspace::open(QUrl("https://quillon.example/")));
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.first(), QUrl("https://quillon.example/"));
  EXPECT_FALSE(Workspace::open(QUrl()));
}
