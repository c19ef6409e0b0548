/*
 * Tests the asynchronous Workspace reveal and open, which report one RevealOutcome to a callback
 * tied to a context object, after the call returns. Without a session bus, reveal runs the
 * xdg-open opener on the containing folder and takes its exit status as the outcome. On a private
 * dbus-daemon the FileManager1 service is asked first, and the opener is used when that service is
 * absent or refuses. revealsUnderWay counts pending operations, so the tests know when every
 * report is in.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <optional>

#include "PlatformWidgets/Workspace.h"
#include "support/ShortFolder.h"
#include "support/StandInOpener.h"
#include "support/TestEnvironment.h"
#include "support/UrlCatcher.h"

namespace {

// A generous bound, since some cases wait seconds for the opener or for the daemon to start.
constexpr int kWait = 60000;

// Reveals path and waits for the one report.
std::optional<Workspace::RevealOutcome> revealAndWait(const QString& path) {
  // The context lives only for this call; waiting for revealsUnderWay to reach zero keeps it alive
  // until the reveal has settled.
  QObject context;
  std::optional<Workspace::RevealOutcome> outcome;
  int reports = 0;
  Workspace::reveal(path, &context, [&](const Workspace::RevealOutcome& o) {
    outcome = o;
    ++reports;
  });
  // The outcome must arrive later through the event loop, never from inside reveal itself.
  EXPECT_FALSE(outcome) << "reported before the call returned";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Workspace::revealsUnderWay() == 0; }, kWait));
  // A short extra wait lets a second report arrive, if one is sent, before the count is checked.
  QTest::qWait(20);
  EXPECT_LE(reports, 1);
  return outcome;
}

// The desktop's file manager on a bus of the test's own: it shows what it is asked to, or refuses.
class StandInFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  // When set, ShowItems answers with a D-Bus error instead of recording the URIs.
  bool refuses = false;
  // The URIs of every accepted ShowItems call, cleared by the test before each case.
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) {
    if (refuses) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
      return;
    }
    shown << uris;
  }
};

}  // namespace

TEST(Workspace, WithoutASessionBusTheOpenerOpensTheFolderAndItsExitStatusIsTheOutcome) {
  // No bus to talk to: the file manager cannot be asked, so the opener opens the folder.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const QString folder = TestEnvironment::root() + "/a b #1";
  const QString file = folder + "/clip #1.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));
  // A folder whose name starts with a dash; the opener must still be given the folder's address.
  const QString dashed = TestEnvironment::root() + "/-dashed";
  ASSERT_TRUE(TestEnvironment::writeFile(dashed + "/clip.mp4", "x"));
  // The desktop's own handler must not be asked on the side.
  UrlCatcher catcher;
  // Any call to the desktop's handler would land in catcher, which must stay empty at the end.
  QDesktopServices::setUrlHandler("file", &catcher, "handle");

  struct Case {
    const char* name;
    StandInOpener::Kind opener;
    QString path;
    bool shown;
    const char* reason;  // part of the reason given
    QStringList calls;   // the addresses the opener was given
  };
  // A failure before the opener starts, for a missing or unnamed file, leaves the opener with no
  // calls.
  const Case cases[] = {
      {"shown", StandInOpener::Kind::Succeeds, file, true, "", {StandInOpener::addressOfFolder(folder)}},
      {"a folder whose name starts with a dash",
       StandInOpener::Kind::Succeeds,
       dashed + "/clip.mp4",
       true,
       "",
       {StandInOpener::addressOfFolder(dashed)}},
      {"the opener fails",
       StandInOpener::Kind::Fails,
       file,
       false,
       "xdg-open exited with status 3: xdg-open: no method available for opening 'file://",
       {StandInOpener::addressOfFolder(folder)}},
      // Judged by how it ends, however long it takes: a busy machine, a file manager in the foreground.
      {"the opener fails seconds later",
       StandInOpener::Kind::FailsSlowly,
       file,
       false,
       "xdg-open exited with status 3: xdg-open: no method available for opening 'file://",
       {StandInOpener::addressOfFolder(folder)}},
      {"the opener ends well seconds later",
       StandInOpener::Kind::SucceedsSlowly,
       file,
       true,
       "",
       {StandInOpener::addressOfFolder(folder)}},
      {"no opener", StandInOpener::Kind::Missing, file, false, "xdg-open could not be started", {}},
      {"no such file", StandInOpener::Kind::Succeeds, folder + "/gone.mp4", false, "gone.mp4", {}},
      {"no file named", StandInOpener::Kind::Succeeds, "", false, "no file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its own opener for the iteration, so the recorded calls belong to this
    // reveal alone.
    const StandInOpener opener(c.opener);
    const std::optional<Workspace::RevealOutcome> outcome = revealAndWait(c.path);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->shown, c.shown);
    EXPECT_TRUE(outcome->reason.contains(c.reason)) << outcome->reason.toStdString();
    EXPECT_EQ(outcome->shown, outcome->reason.isEmpty());
    EXPECT_EQ(opener.calls(), c.calls);
  }
  QDesktopServices::unsetUrlHandler("file");
  // Checked after the handler is removed: no case may have gone through QDesktopServices.
  EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST(Workspace, AContextGoneBeforeTheOutcomeHearsNothing) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const StandInOpener opener(StandInOpener::Kind::Fails);
  const QString file = TestEnvironment::root() + "/clip.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));
  int reports = 0;
  // One path exists and reaches the failing opener, the other is missing and fails at once; both
  // reports must be dropped because the context is deleted right after the call.
  for (const QString& path : {file, file + ".gone"}) {
    auto* context = new QObject;
    Workspace::reveal(path, context, [&](const Workspace::RevealOutcome&) { ++reports; });
    delete context;
  }
  // Waiting until nothing is under way shows the pending work finished without calling into the
  // deleted context.
  EXPECT_TRUE(QTest::qWaitFor([] { return Workspace::revealsUnderWay() == 0; }, kWait));
  EXPECT_EQ(reports, 0);
}

TEST(Workspace, TheFileManagerOnTheBusAnswersFirstAndTheOpenerStandsInWhenItCannot) {
  // A bus of the test's own that starts no service of the system's. Its socket goes in a short folder: the
  // test's own folder may lie too deep for a socket's path.
  const QString busFolder = TestEnvironment::makeFolder("bus");
  const ShortFolder socketFolder;
  ASSERT_TRUE(socketFolder.isValid()) << socketFolder.errorString().toStdString();
  // The config allows any owner, destination and eavesdropping, so the test's own connection may
  // claim the FileManager1 name.
  ASSERT_TRUE(TestEnvironment::writeFile(
      busFolder + "/bus.conf",
      "<busconfig><type>session</type><listen>unix:path=" + (socketFolder.path() + "/bus").toUtf8() +
          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
          "</policy></busconfig>\n"));
  QProcess daemon;
  // --print-address=1 writes the bus address to standard output, where the first line is read
  // below.
  daemon.start("dbus-daemon", {"--config-file=" + busFolder + "/bus.conf", "--nofork", "--print-address=1"});
  // Skipped rather than failed where the daemon program cannot start.
  if (!daemon.waitForStarted(kWait)) GTEST_SKIP() << "dbus-daemon is not installed";
  ASSERT_TRUE(daemon.waitForReadyRead(kWait));
  const QByteArray address = daemon.readLine().trimmed();
  ASSERT_FALSE(address.isEmpty());
  // Setting the session bus variable makes the code under test talk to this daemon.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

  // A second, named connection plays the file manager, so its service name can be registered and
  // dropped per case apart from the session connection.
  QDBusConnection managerBus = QDBusConnection::connectToBus(QString::fromUtf8(address), "file-manager");
  ASSERT_TRUE(managerBus.isConnected());
  StandInFileManager manager;
  ASSERT_TRUE(
      managerBus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));

  const QString folder = TestEnvironment::makeFolder("shown");
  const QString file = folder + "/clip.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));
  struct Case {
    const char* name;
    bool registered;  // the file manager runs
    bool refuses;
    StandInOpener::Kind opener;
    bool shown;
    bool byFileManager;
  };
  // The opener fails when the file manager should show the file, so any fallback to it would turn
  // a shown file into a failure; the opener gets the folder only when the file manager is absent
  // or refuses.
  const Case cases[] = {
      {"the file manager shows it", true, false, StandInOpener::Kind::Fails, true, true},
      {"the file manager refuses: the opener", true, true, StandInOpener::Kind::Succeeds, true, false},
      {"the file manager refuses and the opener fails", true, true, StandInOpener::Kind::Fails, false, false},
      {"no file manager: the opener", false, false, StandInOpener::Kind::Succeeds, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.registered) {
      // Whether the service name is registered decides whether the code under test finds a file
      // manager.
      ASSERT_TRUE(managerBus.registerService("org.freedesktop.FileManager1"));
    } else {
      managerBus.unregisterService("org.freedesktop.FileManager1");
    }
    manager.refuses = c.refuses;
    manager.shown.clear();
    const StandInOpener opener(c.opener);
    const std::optional<Workspace::RevealOutcome> outcome = revealAndWait(file);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->shown, c.shown) << outcome->reason.toStdString();
    // The file manager receives the file's own URL, while the opener gets only its folder's
    // address.
    EXPECT_EQ(manager.shown,
              c.byFileManager ? QStringList{QUrl::fromLocalFile(file).toString()} : QStringList());
    EXPECT_EQ(opener.calls(),
              c.byFileManager ? QStringList() : QStringList{StandInOpener::addressOfFolder(folder)});
  }
  QDBusConnection::disconnectFromBus("file-manager");
  daemon.kill();
  daemon.waitForFinished(kWait);
}

// A web page goes to the opener as well, and its exit status is the outcome: a desktop without a browser is
// told however late it says so.
TEST(Workspace, OpenHandsTheAddressToTheOpenerAndItsExitStatusIsTheOutcome) {
  // A query with an ampersand and percent escapes, which must reach the opener unchanged.
  const QString page = "https://quillon.example/page?a=1&b=%C3%A9";
  const struct {
    const char* name;
    StandInOpener::Kind opener;
    QUrl url;
    bool shown;
    const char* reason;
    QStringList calls;
  } cases[] = {
      {"opened", StandInOpener::Kind::Succeeds, QUrl(page), true, "", {page}},
      {"no browser",
       StandInOpener::Kind::Fails,
       QUrl(page),
       false,
       "xdg-open exited with status 3: xdg-open: no method available for opening 'https://quillon.example/",
       {page}},
      {"no browser, said seconds later",
       StandInOpener::Kind::FailsSlowly,
       QUrl(page),
       false,
       "xdg-open exited with status 3",
       {page}},
      {"no opener", StandInOpener::Kind::Missing, QUrl(page), false, "xdg-open could not be started", {}},
      {"no address", StandInOpener::Kind::Succeeds, QUrl(), false, "no address", {}},
      {"an address without a scheme, which the opener would take for a file",
       StandInOpener::Kind::Succeeds,
       QUrl("-clip.html"),
       false,
       "not an address",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StandInOpener opener(c.opener);
    std::optional<Workspace::RevealOutcome> outcome;
    int reports = 0;
    // A null context is accepted and the report still comes.
    Workspace::open(c.url, nullptr, [&](const Workspace::RevealOutcome& o) {
      outcome = o;
      ++reports;
    });
    EXPECT_FALSE(outcome) << "reported before the call returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Workspace::revealsUnderWay() == 0; }, kWait));
    QTest::qWait(20);
    // Exactly one report in every case, including those refused before the opener starts.
    EXPECT_EQ(reports, 1);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->shown, c.shown);
    EXPECT_TRUE(outcome->reason.contains(c.reason)) << outcome->reason.toStdString();
    EXPECT_EQ(opener.calls(), c.calls);
  }
}

#include "WorkspaceTest.moc"
