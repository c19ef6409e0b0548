/*
 * Tests the application delegate's quitting, its cleanup at termination, its language menu, its
 * product page action and its launch. Most tests build a QuitHarness, which swaps the delegate's
 * environment hooks (task list, merge check, quit question, quitting, child shutdown) for lambdas
 * that count their calls, so the delegate's decisions can be seen without a dialog or a real exit.
 * Quit cases run from a table through requestQuit. Cleanup cases call applicationWillTerminate on
 * work folders made through TaskDisk and check which folders remain. Launch cases call
 * applicationDidFinishLaunching and inspect the folders made, the converter's tool path, the
 * events sent and the log lines.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "App/AppDelegate.h"
#include "App/CrashReporter.h"
#include "App/DownloaderWindowController.h"
#include "App/MainMenu.h"
#include "App/TerminationSignals.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Platform/NotificationCenter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using ShellTestSupport::AlertAnswerer;
using ShellTestSupport::EventStub;
using ShellTestSupport::ShellResources;
using State = DownloaderTaskState;

namespace {

// Each call takes the next id from a static counter shared by every test in the process, so ids
// never repeat within a run: the third call anywhere gets id 3. An empty workFolder leaves
// workFolderURL at its default, which the CleanUp tests use as their empty-path case.
std::shared_ptr<DownloaderInfo> task(State state, const QString& workFolder = {}) {
  static qint64 nextID = 1;
  auto info = std::make_shared<DownloaderInfo>();
  info->taskID = nextID++;
  info->state = state;
  if (!workFolder.isEmpty()) info->workFolderURL = QUrl::fromLocalFile(workFolder);
  return info;
}

// False both when no shared controller exists yet and when its window is hidden, so it can be
// asked before any downloader window has been made.
bool downloaderWindowShown() {
  auto* controller = DownloaderWindowController::shared();
  return controller && controller->window() && controller->window()->isVisible();
}

// A delegate whose quit question, task list and quitting are the test's.
struct QuitHarness {
  explicit QuitHarness(QList<std::shared_ptr<DownloaderInfo>> tasks, int answer = 1001,
                       bool mergeRuns = false) {
    auto& environment = delegate.environment();
    environment.tasks = [tasks] { return tasks; };
    environment.finishingRuns = [mergeRuns](const DownloaderInfo&) { return mergeRuns; };
    // These lambdas capture this, so the counters are reached only while the harness stays at its
    // address; CleanUp keeps its harness behind a unique_ptr for that reason.
    environment.askToQuit = [this, answer] {
      ++asked;
      return answer;
    };
    environment.quitApplication = [this] { ++quits; };
    // Child shutdown does nothing here, so no real child process is ended unless a test installs
    // its own hook.
    environment.shutdownChildren = [] {};
  }

  AppDelegate delegate;
  int asked = 0;
  int quits = 0;
};

// One row of the quit table: the task states, whether finishingRuns reports a running merge for
// each task, the answer the question gives, whether the question is expected, and whether a quit
// is expected.
struct QuitCase {
  const char* name;
  QList<State> states;
  bool mergeRuns;
  int answer;
  bool alert;
  bool quits;  // and "End" is sent
};

// Waiting, running and suspended tasks bring the question; resuming, failed, done, created and
// canceled do not; a succeeded task asks only while its merge runs. When no question is asked the
// answer column is never used, and the delegate quits.
const QuitCase kQuitCases[] = {
    {"NoTasks", {}, false, 1000, false, true},
    {"WaitingKeepsRunningOnTheFirstButton", {State::waiting}, false, 1000, true, false},
    {"RunningQuitsOnTheSecondButton", {State::running}, false, 1001, true, true},
    {"SuspendedAsks", {State::suspended}, false, 1001, true, true},
    {"ResumingFailedDoneCreatedCanceledDoNotAsk",
     {State::resuming, State::failed, State::done, State::created, State::canceled},
     false,
     1000,
     false,
     true},
    {"SucceededWithItsMergeRunningKeepsRunning", {State::succeeded}, true, 1000, true, false},
    {"SucceededWithItsMergeRunningQuits", {State::succeeded}, true, 1001, true, true},
    {"SucceededAndMergedDoesNotAsk", {State::succeeded, State::done}, false, 1000, false, true},
};

// gtest finds this PrintTo by argument lookup and prints a failing row by its name instead of a
// dump of its bytes.
void PrintTo(const QuitCase& c, std::ostream* os) {
  *os << c.name;
}

class QuitDecision : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitDecision, AsksOnlyWhileWorkRunsAndSendsEndWhenQuitting) {
  const QuitCase& c = GetParam();
  EventStub events;
  // A downloader window left visible by an earlier test would decide the last expectation
  // regardless of this row, so it is hidden first.
  if (downloaderWindowShown()) DownloaderWindowController::shared()->window()->hide();
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  for (State state : c.states) tasks << task(state);
  QuitHarness harness(tasks, c.answer, c.mergeRuns);
  // End events sent before this test would otherwise be counted, so only the difference from this
  // baseline is checked: 3 before and 4 after means one End.
  const int endsBefore = events.count("End");

  harness.delegate.requestQuit();

  EXPECT_EQ(harness.asked, c.alert ? 1 : 0);
  EXPECT_EQ(harness.quits, c.quits ? 1 : 0);
  EXPECT_EQ(events.count("End") - endsBefore, c.quits ? 1 : 0);
  // Staying brings the downloads into view.
  EXPECT_EQ(downloaderWindowShown(), c.alert && !c.quits);
}

// The row name becomes the test name's suffix, so it must stay a valid gtest name of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, QuitDecision, ::testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The merge that follows a download is a real ffmpeg run: while it runs the task counts, once every child
// has been ended it no longer does.
TEST(QuitDecisionWithFfmpeg, ASucceededTaskCountsWhileItsMergeRuns) {
  // The threadsafe style runs the test binary afresh for the death test instead of forking a
  // process that already has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole scenario runs in the child process, so the real shutdown of every child process
  // cannot reach the parent's other tests.
  auto scenario = [] {
    AppDelegate delegate;
    auto info = task(State::succeeded);
    info->duration = 60;
    const QString target = TestEnvironment::makeFolder("merge") + "/slow.mp4";
    // -re makes ffmpeg read the 60-second test source at its own rate, so the conversion lasts
    // about a minute and is still running while the first wait polls.
    const QStringList arguments = {"-hide_banner",
                                   "-nostdin",
                                   "-re",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=64x64:rate=5:duration=60",
                                   "-progress",
                                   "pipe:1",
                                   "file:" + target};
    ConverterService::addToConvert(QStringLiteral(QUILLON_BUILD_BIN) + "/Frameworks/ffmpeg", info, arguments,
                                   {}, {});
    // counted: while the merge runs, the delegate must count the succeeded task as keeping a quit
    // waiting; released: once shutdown has ended the children it must stop counting it.
    const bool counted = QTest::qWaitFor([&] { return delegate.keepsQuitWaiting(*info); }, Waits::kBound);
    Fetchora::shutdown();
    const bool released = QTest::qWaitFor([&] { return !delegate.keepsQuitWaiting(*info); }, Waits::kBound);
    // Printed so that a failed exit code shows which of the two waits failed.
    std::fprintf(stderr, "counted %d released %d\n", counted, released);
    std::fflush(stderr);
    // _Exit skips static destructors and application teardown in the child; the exit code alone
    // carries the result, which EXPECT_EXIT checks against 0.
    std::_Exit(counted && released ? 0 : 1);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST(QuitRequests, ClosingTheLastWindowAsksAsQuitDoes) {
  ShellResources resources;
  // One waiting task, so closing the last window has to ask; the answer 1001 then lets it quit.
  QuitHarness harness({task(State::waiting)}, 1001);
  WelcomeWindowController::show();
  MainWindow* welcome = WelcomeWindowController::shared()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(welcome, Waits::kBound));

  // Going on to the downloader shows it before the start window closes: no question.
  static_cast<WelcomeViewController*>(WelcomeWindowController::shared()->contentViewController())
      ->toDownloader();
  // Lets the start window's close be handled before the number of questions is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.asked, 0);
  EXPECT_FALSE(welcome->isVisible());

  // The downloader is now the only window; closing it reaches the quit road through the event
  // loop, hence the wait for quits to reach one.
  DownloaderWindowController::shared()->window()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness.quits == 1; }, Waits::kBound));
  EXPECT_EQ(harness.asked, 1);
}

TEST(QuitRequests, TheMenusQuitAsksLikeEveryOtherWay) {
  ShellResources resources;
  QuitHarness harness({task(State::suspended)}, 1001);
  // The action is triggered directly, as a click or its shortcut would.
  harness.delegate.mainMenu()->quitAction()->trigger();
  EXPECT_EQ(harness.asked, 1);
  EXPECT_EQ(harness.quits, 1);
  EXPECT_EQ(harness.delegate.mainMenu()->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(QuitRequests, ASecondRequestWhileTheQuestionIsOpenIsIgnored) {
  ShellResources resources;
  QuitHarness harness({task(State::running)});
  // This question re-enters requestQuit the way a nested event loop would deliver a second Quit;
  // the delegate has to drop it, so both counters end at one instead of two.
  harness.delegate.environment().askToQuit = [&] {
    ++harness.asked;
    harness.delegate.requestQuit();  // the nested loop delivers another Quit
    return 1001;
  };
  harness.delegate.requestQuit();
  EXPECT_EQ(harness.asked, 1);
  EXPECT_EQ(harness.quits, 1);
}

TEST(QuitRequests, ATerminationSignalQuitsWithoutAskingAndSendsEnd) {
  EventStub events;
  QuitHarness harness({task(State::running)});
  TerminationSignals terminationSignals;
  ASSERT_TRUE(terminationSignals.isInstalled());
  QObject::connect(&terminationSignals, &TerminationSignals::received, &harness.delegate,
                   &AppDelegate::terminateWithoutAsking);
  const int endsBefore = events.count("End");

  ::raise(SIGTERM);
  // SIGTERM was raised just before; the wait gives it time to reach the event loop and, through
  // the connection, terminateWithoutAsking.
  ASSERT_TRUE(QTest::qWaitFor([&] { return harness.quits == 1; }, Waits::kBound));
  ::raise(SIGHUP);
  // SIGHUP was raised just above; processing events gives it the chance to arrive, and quits must
  // still be one afterwards.
  QCoreApplication::processEvents();
  EXPECT_EQ(harness.quits, 1);
  EXPECT_EQ(harness.asked, 0);
  EXPECT_EQ(events.count("End") - endsBefore, 1);
}

// Each test gets its own download folder, numbered by a counter so no two tests share one, and a
// harness with an empty task list that run replaces.
class CleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads = TestEnvironment::makeFolder(QStringLiteral("downloads-%1").arg(++counter));
    harness = std::make_unique<QuitHarness>(QList<std::shared_ptr<DownloaderInfo>>{});
  }

  // Makes the task's work folder through TaskDisk, as the downloader does, and puts a partial file
  // in it so that a removal can be seen. If TaskDisk refuses, the expectation fails and an empty
  // path is returned.
  QString workFolder(qint64 id) {
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(downloads, id);
    EXPECT_TRUE(disk.has_value());
    const QString folder = disk ? disk->workFolder() : QString();
    TestEnvironment::writeFile(folder + "/part.mp4.part", "partial");
    return folder;
  }

  void run(const QList<std::shared_ptr<DownloaderInfo>>& tasks) {
    harness->delegate.environment().tasks = [tasks] { return tasks; };
    // The task list is set before the terminate step runs, because the cleanup reads it through
    // the hook.
    harness->delegate.applicationWillTerminate();
  }

  static inline int counter = 0;
  QString downloads;
  std::unique_ptr<QuitHarness> harness;
};

// Every child ends first, then the work folder of every unfinished task goes; a finished one stays.
TEST_F(CleanUp, RemovesTheWorkFoldersOfUnfinishedTasksAfterEndingTheChildren) {
  QStringList order;
  auto& environment = harness->delegate.environment();
  environment.shutdownChildren = [&] { order << "shutdown"; };
  // The original removal is kept and called through, so the folders really go while the order of
  // steps is recorded.
  const auto remove = environment.removeFolder;
  environment.removeFolder = [&](const QString& path, QString* error) {
    order << "remove";
    return remove(path, error);
  };
  const QString failed = workFolder(1), done = workFolder(2), created = workFolder(3),
                succeeded = workFolder(4);
  // Task 5's folder is made and then deleted, so the cleanup meets a path that no longer exists.
  const QString missing = workFolder(5);
  QDir(missing).removeRecursively();
  LogCapture log;

  run({task(State::failed, failed), task(State::done, done), task(State::created, created),
       task(State::succeeded, succeeded), task(State::canceled, missing)});

  // A succeeded task's merge was stopped by the quit: its streams are left over like any other's.
  EXPECT_EQ(order, (QStringList{"shutdown", "remove", "remove", "remove", "remove"}));
  EXPECT_FALSE(QFileInfo::exists(failed));
  EXPECT_FALSE(QFileInfo::exists(done));
  EXPECT_FALSE(QFileInfo::exists(created));
  EXPECT_FALSE(QFileInfo::exists(succeeded));
  // No error line may be logged, the already missing folder of task 5 included.
  EXPECT_TRUE(log.errorLines().isEmpty()) << log.errorLines().join('\n').toStdString();
}

// A task whose file has its name but not yet its record: its streams go at the quit, the note of the record
// and the folder's owner mark stay, for the next launch to record the file.
TEST_F(CleanUp, ANoteOfARecordStillToWriteStaysForTheNextLaunch) {
  const QString folder = workFolder(21);
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(folder);
  ASSERT_TRUE(disk.has_value());
  const QString output = disk->folder() + "/.clip.mp4.quillon-output.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(output, "merged"));
  ASSERT_EQ(disk->name(output, disk->folder() + "/clip.mp4", {}), QString());
  // Afterwards only the two hidden entries may be left in the folder, hidden files counted too:
  // the owner mark and the note of the record.
  run({task(State::succeeded, folder)});
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{".fetchora-owner", ".quillon-record"}));
}

// Only folders the downloader made are removed: an empty path (which would mean the current folder), the
// root, the home folder, the download folder itself and a plain folder beside the work folders stay.
TEST_F(CleanUp, RemovesNothingThatIsNotAWorkFolder) {
  const QString current = TestEnvironment::makeFolder("current");
  TestEnvironment::writeFile(current + "/marker", "keep");
  const QString previous = QDir::currentPath();
  // The current folder becomes one holding a marker, so an empty or relative path resolved against
  // it would reach the marker.
  QDir::setCurrent(current);
  const QString plain = downloads + "/Holiday";
  TestEnvironment::writeFile(plain + "/clip.mp4", "mine");
  int removals = 0;
  // The removal hook only counts, so a wrong decision shows as a count above zero without anything
  // being deleted.
  harness->delegate.environment().removeFolder = [&](const QString&, QString*) {
    ++removals;
    return true;
  };

  auto empty = task(State::failed);
  auto relative = task(State::failed);
  // A relative URL that names the marker in the current folder.
  relative->workFolderURL = QUrl(QStringLiteral("marker"));
  run({empty, relative, task(State::failed, "/"), task(State::failed, QDir::homePath()),
       task(State::failed, downloads), task(State::failed, plain),
       task(State::failed, downloads + "/../..")});
  // Restored right after the run, so the tests that follow keep the earlier current folder.
  QDir::setCurrent(previous);

  EXPECT_EQ(removals, 0);
  EXPECT_TRUE(QFileInfo::exists(current + "/marker"));
  EXPECT_TRUE(QFileInfo::exists(plain + "/clip.mp4"));
}

TEST_F(CleanUp, AFailedRemovalIsLoggedOnceAndTheNextTaskIsStillCleaned) {
  const QString first = workFolder(11), second = workFolder(12);
  auto& environment = harness->delegate.environment();
  const auto remove = environment.removeFolder;
  environment.removeFolder = [&](const QString& path, QString* error) {
    // Only the first folder fails, with an error text that the logged line must end with.
    if (path == first) {
      *error = QStringLiteral("Permission denied");
      return false;
    }
    return remove(path, error);
  };
  LogCapture log;

  // The second task is running and comes after the failure, yet its folder must still be removed.
  run({task(State::failed, first), task(State::running, second)});

  const QStringList lines = log.errorLinesOf("applicationWillTerminate(_:)");
  // Exactly one error line is logged under the terminate method's name for the one failure.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().endsWith("Permission denied"));
  EXPECT_TRUE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(second));
}

class LanguageMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system is made to prefer Japanese and the stored choice is reset, so the delegate starts
    // with Japanese checked.
    SwitchLanguageUtil::setPreferredLanguagesProvider([] { return QStringList{"ja-JP"}; });
    SwitchLanguageUtil::resetForTesting();
    // Records each language actually loaded, so a choice that loads nothing leaves the list empty.
    SwitchLanguageUtil::setLoadHook([this](const QString& code) { loads << code; });
    NotificationCenter::defaultCenter().addObserver(&observer, "changeLanguage", nullptr,
                                                    [this](const auto&) { ++notifications; });
  }
  // The hooks are static state; clearing them keeps later tests from calling into this fixture
  // after it is gone.
  void TearDown() override {
    SwitchLanguageUtil::setLoadHook({});
    SwitchLanguageUtil::setPreferredLanguagesProvider({});
  }

  ShellResources resources;
  QObject observer;
  QStringList loads;
  int notifications = 0;
};

TEST_F(LanguageMenu, ChecksTheCurrentLanguageAndSwitchesTheTexts) {
  AppDelegate delegate;
  MainMenu* menu = delegate.mainMenu();
  delegate.setUpLanguageMenu();
  EXPECT_TRUE(menu->japaneseAction()->isChecked());
  EXPECT_FALSE(menu->englishAction()->isChecked());
  EXPECT_EQ(delegate.lastMenuItem(), menu->japaneseAction());
  // Any load this lookup causes is cleared on the next line, so the checks below count only what
  // changeLanguage loads.
  SwitchLanguageUtil::localizedString("cancel_title");
  loads.clear();

  // The stored language again: nothing is stored or loaded, but the screens are still told.
  delegate.changeLanguage(menu->japaneseAction());
  EXPECT_TRUE(loads.isEmpty());
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(menu->japaneseAction()->isChecked());

  // Switching to English loads it once and notifies a second time; the quit item's text follows
  // the new language while the Japanese item keeps its own name.
  delegate.changeLanguage(menu->englishAction());
  EXPECT_EQ(loads, QStringList{"en"});
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(SwitchLanguageUtil::currentLanguage(), "en");
  EXPECT_TRUE(menu->englishAction()->isChecked());
  EXPECT_FALSE(menu->japaneseAction()->isChecked());
  EXPECT_EQ(menu->quitAction()->text(), "Quit Quillon");
  EXPECT_EQ(menu->japaneseAction()->text(), "日本語");
}

TEST(ProductPage, AnInvalidLinkIsLoggedAndTold) {
  ShellResources resources;
  SwitchLanguageUtil::setPreferredLanguagesProvider([] { return QStringList{"en-GB"}; });
  SwitchLanguageUtil::resetForTesting();
  // The product link string is replaced by text that is not an address, so the action takes its
  // invalid-link branch.
  resources.overrideString("en", "product_link", "not an address");
  AppDelegate delegate;
  LogCapture log;
  AlertAnswerer alerts;

  delegate.productPageAction();

  ASSERT_EQ(alerts.alerts().size(), 1);
  EXPECT_EQ(alerts.alerts().first().text, "Notice");
  EXPECT_EQ(alerts.alerts().first().informativeText, "not an address is invalid");
  const QStringList lines = log.errorLinesOf("productPageAction(_:)");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().endsWith("not an address is invalid.")) << lines.first().toStdString();
  // The language provider is static state; it is reset so that later tests do not inherit en-GB.
  SwitchLanguageUtil::setPreferredLanguagesProvider({});
}

TEST(Launch, MakesTheFoldersHandsOverTheToolsAndShowsTheStartWindow) {
  EventStub events;
  AppDelegate delegate;
  // Quitting is stubbed, so nothing in the launch can end the test process.
  delegate.environment().quitApplication = [] {};

  delegate.applicationDidFinishLaunching();

  // The folders are looked for under the first Movies location the platform reports.
  const QString movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation).value(0);
  ASSERT_FALSE(movies.isEmpty());
  for (const char* folder : {"Downloaded", ".tmp", "Thumbnail"}) {
    EXPECT_TRUE(QFileInfo(movies + "/Quillon/" + folder).isDir()) << folder;
  }
  EXPECT_EQ(
      ConverterService::ffmpegPath(),
      std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral(QUILLON_BUILD_BIN) + "/Frameworks/ffmpeg")));
  EXPECT_FALSE(CrashReporter::reportPath().isEmpty());
  ASSERT_NE(delegate.lastMenuItem(), nullptr);
  EXPECT_TRUE(delegate.lastMenuItem()->isChecked());
  ASSERT_NE(WelcomeWindowController::shared(), nullptr);
  EXPECT_TRUE(WelcomeWindowController::shared()->window()->isVisible());
  EXPECT_EQ(events.count("Start"), 1);
}

// With a backend that answers, the launch's event arrives with every key and the application id.
TEST(Launch, StartReachesTheBackendWithEveryKey) {
  LoopbackServer backend;
  ASSERT_TRUE(backend.start());
  // The route answers with 201 and an object id, as the backend's create call does, so the event
  // counts as delivered.
  backend.setRoute("/parse/classes/ZelEvent", 201, R"({"objectId":"a1"})", "application/json");
  const QString id = QStringLiteral("LaunchTestApplicationId0123456789abcdefg");
  // The backend link and application id strings are overridden to point at the loopback server.
  ShellResources resources({{"parse_link", backend.url("/parse")}, {"parse_app_id", id}});
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};

  delegate.applicationDidFinishLaunching();

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return backend.requestCount("/parse/classes/ZelEvent") >= 1; }, Waits::kBound));
  const LoopbackServer::Request request = backend.requests().first();
  EXPECT_EQ(request.headers.value("x-parse-application-id"), id.toUtf8());
  const QJsonObject record = QJsonDocument::fromJson(request.body).object();
  EXPECT_EQ(record.value("event").toString(), "Start");
  // The record must hold exactly 22 keys; on a mismatch the body is printed for comparison.
  EXPECT_EQ(record.size(), 22) << request.body.toStdString();
}

}  // namespace

// The launch logs which yt-dlp it will run. The tool here answers only once the launch has returned, so
// a launch that waited for it on the main thread would log its silence instead.
struct VersionLogCase {
  const char* name;
  const char* tool;  // the script in Resources/youtube-dl; none: no tool
  // A fragment of the log line to wait for.
  const char* line;
  // Whether exactly one error line is expected under the launch method's name.
  bool error;
};

void PrintTo(const VersionLogCase& c, std::ostream* os) {
  *os << c.name;
}

class LaunchVersionLog : public ::testing::TestWithParam<VersionLogCase> {};

TEST_P(LaunchVersionLog, LogsWhichYtDlpRunsWithoutWaitingForIt) {
  const VersionLogCase& c = GetParam();
  EventStub events;
  ShellResources resources;
  const QString tool = resources.path() + "/youtube-dl";
  // A marker file the tool waits for; it is written only once applicationDidFinishLaunching has
  // returned.
  const QString released = TestEnvironment::root() + "/launch-returned";
  QFile::remove(released);
  // A tool left by an earlier row is removed, so the Missing row really has none.
  QFile::remove(tool);
  if (c.tool) {
    // The script polls for the marker every 50 ms, then runs the row's own body.
    QByteArray script = "#!/bin/sh\nwhile [ ! -e '" + released.toUtf8() + "' ]; do sleep 0.05; done\n";
    ASSERT_TRUE(TestEnvironment::writeFile(tool, script + c.tool));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  LogCapture log;
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};

  delegate.applicationDidFinishLaunching();
  ASSERT_TRUE(TestEnvironment::writeFile(released, {}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QLatin1String(c.line)) > 0; }, Waits::kBound))
      << log.lines().join('\n').toStdString();
  EXPECT_EQ(log.errorLinesOf("applicationDidFinishLaunching(_:)").size(), c.error ? 1 : 0);
}

// Answers logs the version and its path with no error line; Fails and Missing each log their own
// line and one error line.
const VersionLogCase kVersionLogCases[] = {
    {"Answers", "echo 2099.01.01\n", "applicationDidFinishLaunching(_:): yt-dlp 2099.01.01 at ", false},
    {"Fails", "echo 'No module named yt_dlp' >&2\nexit 1\n", "youtube-dl --version gave no answer", true},
    {"Missing", nullptr, "applicationDidFinishLaunching(_:): yt-dlp not found", true},
};

// The row name becomes the test name's suffix, so it must stay a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Table, LaunchVersionLog, ::testing::ValuesIn(kVersionLogCases),
                         [](const auto& info) { return std::string(info.param.name); });
