#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <future>

#include "DownloadFixture.h"
#include "Fetchora/Download/DownloadRun.h"
#include "Fetchora/Download/DownloadScheduler.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Process/ChildProcess.h"

using namespace DownloadFixture;

namespace {

// A share of a known total, or the bytes so far while nobody knows it.
const QRegularExpression kProgressLine(QStringLiteral(
    "^\\[download\\] ([ \\d]{3}\\.\\d%|[\\d.]+(B|KiB|MiB|GiB)) of \\S+ at (\\S+/s|Unknown B/s) ETA "
    "(\\d\\d:\\d\\d|\\d+:\\d\\d:\\d\\d|Unknown|Unknown \\(stalled\\))$"));

// Stands for the option sheet: the streams chosen, as the application writes them.
void choose(DownloaderInfo& info, const QString& codes, const QString& subtitleLanguage = {}) {
  info.formatCodes = codes;
  info.streamCount = static_cast<int>(codes.split(',').size());
  if (!subtitleLanguage.isEmpty()) {
    info.subtitleLanguage = subtitleLanguage;
    info.subtitleFormat = "vtt";
  }
}

bool allStopped() {
  const auto list = downloaders();
  return !list.empty() && std::all_of(list.begin(), list.end(), [](const auto& c) { return c.state == 'T'; });
}

bool noneStopped() {
  const auto list = downloaders();
  return !list.empty() &&
         std::none_of(list.begin(), list.end(), [](const auto& c) { return c.state == 'T'; });
}

class DownloaderRun : public DownloadTest {
 protected:
  // A copy of the clip that only this test uses, so that it may be removed or served slowly.
  QString ownClip(const QString& name) {
    const QString path = servedFolder() + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", path));
    return "/" + name;
  }

  bool isLive(const std::shared_ptr<DownloaderInfo>& info) {
    return DownloaderService::downloadingList().contains(info);
  }
};

struct StreamCase {
  const char* name;
  QString link;
  int playlistEntry;  // 0: the link as one video
  QString codes;
  QString subtitleLanguage;
  QStringList files;
};

const StreamCase kStreamCases[] = {
    {"DirectClip", "/clip.mp4", 0, "mp4", {}, {"stream-0.mp4"}},
    {"PageWithSubtitle", "/one.html", 0, "0", "en", {"stream-0.mp4", "stream-0.subtitle.vtt"}},
    {"DashVideoAndAudio", "/youtube/dash1/manifest.mpd", 0, "0,1", {}, {"stream-0.mp4", "stream-1.m4a"}},
    {"SecondEntryOfAPage", "/two.html", 2, "0", {}, {"stream-0.mp4"}},
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class DownloaderStreams : public DownloaderRun, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(DownloaderStreams, DownloadsTheChosenStreamsIntoTheWorkFolder) {
  const StreamCase& c = GetParam();
  std::shared_ptr<DownloaderInfo> info;
  if (c.playlistEntry == 0) {
    info = analyse(server->url(c.link));
  } else {
    const auto [positions, title] = analysePlaylist(server->url(c.link));
    ASSERT_GE(positions.size(), c.playlistEntry);
    info = DownloaderService::DownloaderingList().value(positions[c.playlistEntry - 1]);
  }
  ASSERT_TRUE(info);
  choose(*info, c.codes, c.subtitleLanguage);
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForFinish());

  EXPECT_EQ(recorder->finishes(), QList<bool>{true});
  for (const QString& line : recorder->lines()) {
    EXPECT_TRUE(kProgressLine.match(line).hasMatch()) << line.toStdString();
  }
  // One 100% line per stream: the job counts finished streams by them.
  EXPECT_EQ(recorder->linesContaining("100.0%").size(), info->streamCount.load());
  EXPECT_EQ(filesIn(workFolder(*info)), c.files);
  EXPECT_EQ(info->duration.load(), 4);  // read from the files when the page had none
  EXPECT_FALSE(isLive(info));
}

INSTANTIATE_TEST_SUITE_P(Streams, DownloaderStreams, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

// The two streams of a DASH page come as one task that shares the site's four connections by what remains
// to fetch: the video, the bigger stream, gets all four (it would otherwise end last, starved of one while
// the small audio held it), and the audio follows at once on them. The downloader's fixup of the DASH audio
// (a full remux into a plain m4a) is skipped only when the caller says it rewrites the streams itself; left
// to the file, the fixup is still made.
TEST_F(DownloaderRun, TheBiggestStreamTakesTheFourConnectionsFirstAndFixupsOnlyWhenNobodyRewrites) {
  const QString video = "/youtube/dash1s/chunk-stream0-";
  const QString audio = "/youtube/dash1s/chunk-stream1-";
  for (const bool rewritten : {true, false}) {
    SCOPED_TRACE(rewritten ? "rewritten by the caller" : "kept as fetched");
    const auto info = analyse(server->url("/youtube/dash1s/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "0,1");
    info->streamsRewritten = rewritten;
    auto recorder = TaskRecorder::bind(info);
    server->clearRequests();
    server->resetMostOpenAtOnce();
    // Slow enough that each fragment takes a second or more: the connections open at once show.
    server->setThrottle(20000);
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(recorder->waitForFinish());
    server->setThrottle(0);
    EXPECT_EQ(recorder->finishes(), QList<bool>{true});
    EXPECT_EQ(recorder->linesContaining("100.0%").size(), 2);

    QStringList order;
    for (const auto& request : server->requests()) {
      if (request.path.startsWith(video)) order << "video";
      if (request.path.startsWith(audio)) order << "audio";
    }
    ASSERT_TRUE(order.contains("video") && order.contains("audio")) << order.join(" ").toStdString();
    EXPECT_GT(order.indexOf("audio"), order.lastIndexOf("video"))
        << "the audio held a connection the video wanted: " << order.join(" ").toStdString();
    EXPECT_EQ(server->mostOpenAtOnce(), 4) << "the video's fragments four at a time, never more";

    const QByteArray m4a = readAll(workFolder(*info) + "/stream-1.m4a");
    ASSERT_FALSE(m4a.isEmpty());
    EXPECT_EQ(m4a.contains("moof"), rewritten) << "fragments stay as fetched only for a caller that remuxes";
  }
}

// A user may keep an older yt-dlp in the program's place: an option it lacks would fail every download, so
// it is given only when the version answered says the tool has it.
TEST_F(DownloaderRun, OptionsOfNewerReleasesGoOnlyToAToolThatHasThem) {
  struct Case {
    const char* version;
    bool delta;  // the progress lines are spaced out
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : {Case{"2023.03.04", false}, Case{"2026.10.26", true}}) {
    SCOPED_TRACE(c.version);
    // Answers as that release would: its version, and an option it does not know refused as yt-dlp refuses
    // it; the real tool does the rest.
    const QString tool = dir.filePath(QStringLiteral("yt-dlp-%1").arg(c.version));
    const QString calls = tool + ".calls";
    TestEnvironment::writeFile(
        tool, QStringLiteral("#!/bin/sh\n"
                             "[ \"$1\" = --version ] && { echo %1; exit 0; }\n"
                             "echo \"$@\" >> '%2'\n"
                             "for a in \"$@\"; do\n"
                             "  if [ %3 = old ] && [ \"$a\" = --progress-delta ]; then\n"
                             "    echo 'yt-dlp: error: no such option: --progress-delta' >&2; exit 2\n"
                             "  fi\n"
                             "done\n"
                             "exec '%4' \"$@\"\n")
                  .arg(c.version, calls, c.delta ? "new" : "old", ytDlpPath())
                  .toUtf8());
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DownloaderService::initService(tool);
    ASSERT_EQ(Fetchora::YtDlpTool::version(), c.version);

    const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "0,1");
    auto recorder = TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(recorder->waitForFinish());
    EXPECT_EQ(recorder->finishes(), QList<bool>{true}) << recorder->lines().join('\n').toStdString();
    EXPECT_EQ(filesIn(workFolder(*info)), (QStringList{"stream-0.mp4", "stream-1.m4a"}));
    const QString runs = QString::fromUtf8(readAll(calls));
    EXPECT_TRUE(runs.contains("--load-info-json"));
    EXPECT_EQ(runs.contains("--progress-delta"), c.delta) << runs.toStdString();
  }
  DownloaderService::initService(ytDlpPath());
}

// A tool that has told every stream finished may still take its time to exit, and may even exit badly. The
// task goes on at once when the tool rewrites nothing after "finished" (the caller's pass does the fixups)
// and it is the release the tests were run with, which renames each stream into place before it says so:
// its files are whole, and the tool's exit only makes a log line. Where the tool's own fixups may still
// rewrite a file, or another release may not have renamed it yet, the run waits for the exit and it counts.
TEST_F(DownloaderRun, ATaskGoesOnOnceItsStreamsAreInUnlessTheToolMayStillRewriteThem) {
  struct Case {
    const char* what;
    bool streamsRewritten;
    QString version;
    QList<bool> finishes;
    bool toolStillRunsAtFinish;
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString proven = Fetchora::YtDlpTool::provenVersion();
  ASSERT_FALSE(proven.isEmpty());
  for (const Case& c : {Case{"fixups left to the caller", true, proven, {true}, true},
                        Case{"fixups left to a release not proven", true, "2023.03.04", {false}, false},
                        Case{"the tool's own fixups", false, proven, {false}, false}}) {
    SCOPED_TRACE(c.what);
    // The real tool under that version, then a slow and failing exit of its own.
    const QString tool = dir.filePath(QStringLiteral("yt-dlp-slow-exit-%1").arg(c.version));
    TestEnvironment::writeFile(tool, QStringLiteral("#!/bin/sh\n"
                                                    "[ \"$1\" = --version ] && { echo %2; exit 0; }\n"
                                                    "'%1' \"$@\" || exit $?\n"
                                                    "sleep 3\n"
                                                    "exit 3\n")
                                         .arg(ytDlpPath(), c.version)
                                         .toUtf8());
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DownloaderService::initService(tool);
    ASSERT_EQ(Fetchora::YtDlpTool::version(), c.version);
    const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "0,1");
    info->streamsRewritten = c.streamsRewritten;
    auto recorder = TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(recorder->waitForFinish());
    EXPECT_EQ(!downloaders().empty(), c.toolStillRunsAtFinish);
    EXPECT_EQ(filesIn(workFolder(*info)), (QStringList{"stream-0.mp4", "stream-1.m4a"}));
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
    QTest::qWait(100);
    EXPECT_EQ(recorder->finishes(), c.finishes) << recorder->lines().join('\n').toStdString();
    EXPECT_EQ(recorder->linesContaining("ERROR").size(), c.finishes.front() ? 0 : 1)
        << recorder->lines().join('\n').toStdString();
  }
  DownloaderService::initService(ytDlpPath());
  Fetchora::YtDlpTool::version();
}

TEST_F(DownloaderRun, FetchedFileEqualsTheSource) {
  const auto info = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  EXPECT_EQ(info->state.load(), DownloaderTaskState::running);
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(readAll(workFolder(*info) + "/stream-0.mp4"), readAll(servedFolder() + "/clip.mp4"));

  // The download is over: there is nothing left to pause or resume.
  DownloaderService::suspentTask(info, recorder->answerer());
  DownloaderService::resumeTask(info, recorder->answerer());
  ASSERT_TRUE(recorder->waitForAnswers(2));
  const auto answers = recorder->answers();
  EXPECT_EQ(answers[0], std::make_pair(false, QString("no such task")));
  EXPECT_EQ(answers[1], std::make_pair(false, QString("no such task")));
}

TEST_F(DownloaderRun, RefusedConnectionRestartedFromTheOutputHandlerTwice) {
  // A refused DASH run writes four error lines (two per stream); each must not restart the task again.
  const std::pair<QString, QString> cases[] = {{"/clip.mp4", "mp4"}, {"/youtube/dash1/manifest.mpd", "0,1"}};
  for (const auto& [link, codes] : cases) {
    SCOPED_TRACE(link.toStdString());
    ASSERT_TRUE(server->start());
    const auto info = analyse(server->url(link));
    ASSERT_TRUE(info);
    choose(*info, codes);
    server->stop();
    auto recorder = TaskRecorder::bind(info);
    auto restarts = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<DownloaderInfo> weak = info;
    recorder->onLine = [restarts, weak](const QString& line) {
      if (line.contains("Connection refused") && restarts->load() < 2) {
        ++*restarts;
        DownloaderService::fileFormatDownload(weak.lock());
      }
    };
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(recorder->waitForFinish());
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));

    // Three runs, one error line each, and one finish: the superseded runs stay silent.
    const QStringList lines = recorder->lines();
    EXPECT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
    for (const QString& line : lines) {
      EXPECT_TRUE(line.startsWith("###[ERROR]### ERROR: ")) << line.toStdString();
      EXPECT_TRUE(line.contains("[Errno 111] Connection refused")) << line.toStdString();
      EXPECT_FALSE(line.contains("[download]")) << line.toStdString();
    }
    EXPECT_EQ(recorder->finishes(), QList<bool>{false});
  }
}

TEST_F(DownloaderRun, FileGoneAfterAnalysisGivesOne404Line) {
  const QString path = ownClip("gone.mp4");
  const auto info = analyse(server->url(path));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  QFile::remove(servedFolder() + path);
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->lines().size(), 1) << recorder->lines().join("\n").toStdString();
  EXPECT_EQ(recorder->waitings().value(0), "[download] Connecting 0") << "said from the start";
  EXPECT_EQ(recorder->linesContaining("###[ERROR]### ERROR: ").size(), 1);
  EXPECT_EQ(recorder->linesContaining("HTTP Error 404").size(), 1);
  EXPECT_EQ(recorder->finishes(), QList<bool>{false});
}

// A task's work folder removed from outside, before its download starts or while it runs: the task ends in
// words that say so, and nothing is made again at its path, where a folder made by path would be nobody's
// for good.
TEST_F(DownloaderRun, AWorkFolderRemovedFromOutsideEndsTheTaskInWords) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "while it downloads" : "before it starts");
    const auto info = analyse(server->url(ownClip(running ? "removed2.mp4" : "removed1.mp4")));
    ASSERT_TRUE(info);
    choose(*info, "mp4");
    const QString work = workFolder(*info);
    auto recorder = TaskRecorder::bind(info);
    if (running) {
      // Slow enough that the tool is still writing when the folder goes.
      server->setThrottle(10000);
      DownloaderService::fileFormatDownload(info);
      ASSERT_TRUE(recorder->waitForLine("[download]"));
      ASSERT_TRUE(QDir(work).removeRecursively());
    } else {
      ASSERT_TRUE(QDir(work).removeRecursively());
      DownloaderService::fileFormatDownload(info);
    }
    ASSERT_TRUE(recorder->waitForFinish());
    server->setThrottle(0);
    EXPECT_EQ(recorder->finishes(), QList<bool>{false});
    EXPECT_EQ(
        recorder->linesContaining("###[ERROR]### ERROR: " + QString(DownloaderService::kWorkFolderGoneMarker))
            .size(),
        1)
        << recorder->lines().join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}

TEST_F(DownloaderRun, MissingToolFailsTheDownload) {
  const auto info = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  DownloaderService::initService(TestEnvironment::root() + "/no-such-tool");
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->lines(), QStringList{"###[ERROR]### ERROR: yt-dlp not found"});
  EXPECT_EQ(recorder->finishes(), QList<bool>{false});
  EXPECT_FALSE(isLive(info));
}

TEST_F(DownloaderRun, SuspendStopsTheProcessAndResumeCompletesTheFile) {
  const QString path = ownClip("slow.mp4");
  const auto info = analyse(server->url(path));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  server->setThrottle(40000);
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForLine("[download]"));

  DownloaderService::suspentTask(info, recorder->answerer());
  ASSERT_TRUE(recorder->waitForAnswers(1));
  EXPECT_EQ(recorder->answers()[0], std::make_pair(true, QString("suspend")));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::suspended);
  EXPECT_FALSE(isLive(info));
  EXPECT_TRUE(QTest::qWaitFor(allStopped, kWait));
  EXPECT_EQ(filesIn(workFolder(*info)).filter(QRegularExpression("\\.part$")).size(), 1);
  EXPECT_TRUE(recorder->finishes().isEmpty());

  DownloaderService::resumeTask(info, recorder->answerer());
  ASSERT_TRUE(recorder->waitForAnswers(2));
  EXPECT_EQ(recorder->answers()[1], std::make_pair(true, QString("resume")));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::running);
  EXPECT_TRUE(QTest::qWaitFor(noneStopped, kWait) || recorder->finishes().size() == 1);
  server->setThrottle(0);  // the rest comes at once
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->finishes(), QList<bool>{true});
  EXPECT_EQ(recorder->linesContaining("100.0%").size(), 1);
  EXPECT_EQ(readAll(workFolder(*info) + "/stream-0.mp4"), readAll(servedFolder() + "/clip.mp4"));
}

TEST_F(DownloaderRun, InterruptGivesOneLineAndNoFinish) {
  for (const bool suspendedFirst : {false, true}) {
    SCOPED_TRACE(suspendedFirst ? "suspended first" : "running");
    const QString path = ownClip(suspendedFirst ? "stop2.mp4" : "stop1.mp4");
    const auto info = analyse(server->url(path));
    ASSERT_TRUE(info);
    choose(*info, "mp4");
    server->setThrottle(20000);
    auto recorder = TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(recorder->waitForLine("[download]"));
    if (suspendedFirst) {
      DownloaderService::suspentTask(info, recorder->answerer());
      ASSERT_TRUE(QTest::qWaitFor(allStopped, kWait));
    }
    DownloaderService::interruptTask(info);
    ASSERT_TRUE(recorder->waitForLine("Interrupted by user"));
    // The line comes after the process exited; a finish would have come in its place.
    EXPECT_TRUE(downloaders().empty());
    EXPECT_EQ(recorder->linesContaining("Interrupted by user"),
              QStringList{"###[ERROR]### ERROR: Interrupted by user"});
    EXPECT_TRUE(recorder->finishes().isEmpty());
    EXPECT_FALSE(isLive(info));
    // A second interrupt finds nothing to stop.
    DownloaderService::interruptTask(info);
    DownloaderService::resumeTask(info, recorder->answerer());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !recorder->answers().empty() && recorder->answers().back().first == false; }, kWait));
    EXPECT_EQ(recorder->answers().back().second, "no such task");
    EXPECT_EQ(recorder->linesContaining("Interrupted by user").size(), 1);
    server->setThrottle(0);
  }
}

TEST_F(DownloaderRun, RestartFromTheOutputHandlerSupersedesTheLiveRun) {
  const QString path = ownClip("restart.mp4");
  const auto info = analyse(server->url(path));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  server->setThrottle(60000);
  auto recorder = TaskRecorder::bind(info);
  auto restarted = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<DownloaderInfo> weak = info;
  LoopbackServer* served = server.get();
  recorder->onLine = [restarted, weak, served](const QString& line) {
    if (line.startsWith("[download]") && !line.contains("100.0%") && !restarted->exchange(true)) {
      DownloaderService::fileFormatDownload(weak.lock());
      served->setThrottle(0);
    }
  };
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForFinish());
  server->setThrottle(0);
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  EXPECT_TRUE(restarted->load());
  EXPECT_EQ(recorder->finishes(), QList<bool>{true});
  EXPECT_EQ(recorder->linesContaining("100.0%").size(), 1);
  EXPECT_TRUE(recorder->linesContaining("ERROR").isEmpty());
  EXPECT_EQ(readAll(workFolder(*info) + "/stream-0.mp4"), readAll(servedFolder() + "/clip.mp4"));
}

TEST_F(DownloaderRun, LimitOfOneQueuesAndSuspendFreesTheSlot) {
  DownloaderService::setMaxConcurrentDownloads(1);
  const auto a = analyse(server->url(ownClip("a.mp4")));
  const auto b = analyse(server->url(ownClip("b.mp4")));
  const auto c = analyse(server->url(ownClip("c.mp4")));
  ASSERT_TRUE(a && b && c);
  for (const auto& info : {a, b, c}) choose(*info, "mp4");
  server->setThrottle(40000);
  auto ra = TaskRecorder::bind(a);
  auto rb = TaskRecorder::bind(b);
  auto rc = TaskRecorder::bind(c);

  DownloaderService::fileFormatDownload(a);
  DownloaderService::fileFormatDownload(b);
  DownloaderService::fileFormatDownload(c);
  EXPECT_EQ(b->state.load(), DownloaderTaskState::waiting);
  EXPECT_EQ(DownloaderService::downloadingList(), (QList<std::shared_ptr<DownloaderInfo>>{a}));
  // A waiting task that is stopped just leaves the queue. Its description goes too, but not on the thread
  // that stops it (the main thread, in the program) and not under the queue's lock, which that thread waits
  // for: on the task's own thread, held up here until the stop has returned.
  const QString cDescription = Fetchora::InfoJsonStore::pathFor(c->taskID);
  ASSERT_TRUE(QFile::exists(cDescription));
  auto holdUp = std::make_shared<std::promise<void>>();
  Fetchora::runOn(Fetchora::DownloadScheduler::threadFor(c->taskID),
                  [held = holdUp->get_future().share()] { held.wait(); });
  DownloaderService::interruptTask(c);
  EXPECT_TRUE(QFile::exists(cDescription));
  holdUp->set_value();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(cDescription); }, kWait));
  ASSERT_TRUE(ra->waitForLine("[download]"));

  DownloaderService::suspentTask(a, ra->answerer());
  ASSERT_TRUE(ra->waitForAnswers(1));
  EXPECT_EQ(ra->answers()[0], std::make_pair(true, QString("suspend")));
  EXPECT_EQ(DownloaderService::downloadingList(), (QList<std::shared_ptr<DownloaderInfo>>{b}));
  EXPECT_EQ(b->state.load(), DownloaderTaskState::running);

  // No free slot: the answer comes twice, "resuming" now and "resume" once b has finished.
  auto bLiveAtResume = std::make_shared<std::atomic<int>>(-1);
  std::weak_ptr<DownloaderInfo> weakB = b;
  auto answers = ra->answerer();
  DownloaderService::resumeTask(a, [answers, bLiveAtResume, weakB](bool result, const QString& message) {
    if (message == "resume") {
      *bLiveAtResume = DownloaderService::downloadingList().contains(weakB.lock()) ? 1 : 0;
    }
    answers(result, message);
  });
  ASSERT_TRUE(ra->waitForAnswers(2));
  EXPECT_EQ(ra->answers()[1], std::make_pair(true, QString("resuming")));
  EXPECT_EQ(a->state.load(), DownloaderTaskState::resuming);
  server->setThrottle(0);
  ASSERT_TRUE(rb->waitForFinish());
  ASSERT_TRUE(ra->waitForAnswers(3));
  EXPECT_EQ(ra->answers()[2], std::make_pair(true, QString("resume")));
  EXPECT_EQ(bLiveAtResume->load(), 0);
  ASSERT_TRUE(ra->waitForFinish());
  EXPECT_EQ(ra->finishes(), QList<bool>{true});
  EXPECT_EQ(rb->finishes(), QList<bool>{true});
  EXPECT_TRUE(rc->lines().isEmpty());
  EXPECT_TRUE(rc->finishes().isEmpty());
  EXPECT_TRUE(filesIn(workFolder(*c)).isEmpty());
}

// Quitting ends every download and leaves no partial file. Fetchora::shutdown() is final for its process,
// so the scenario runs in a process of its own and reports through its exit code.
TEST_F(DownloaderRun, ShutdownEndsDownloadsAndRemovesTheirPartialFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto scenario = [this] {
    auto fail = [](const char* why) {
      std::fprintf(stderr, "%s\n", why);
      std::fflush(stderr);
      std::_Exit(1);
    };
    const auto info = analyse(server->url(ownClip("quit.mp4")));
    if (!info) fail("no task");
    choose(*info, "mp4");
    server->setThrottle(20000);
    auto recorder = TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    if (!recorder->waitForLine("[download]")) fail("no progress");
    if (filesIn(workFolder(*info)).filter(QRegularExpression("\\.part$")).isEmpty()) fail("no partial file");
    const int linesBefore = recorder->lines().size();
    Fetchora::shutdown();
    if (!downloaders().empty()) fail("a downloader survived");
    if (!filesIn(workFolder(*info)).isEmpty()) fail("files left in the work folder");
    if (!recorder->finishes().isEmpty()) fail("finish after shutdown");
    if (recorder->lines().size() != linesBefore) fail("lines after shutdown");
    std::fflush(stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DownloaderRun, UnknownTaskAnswersNoSuchTask) {
  auto info = std::make_shared<DownloaderInfo>();
  info->taskID = 1'000'000;
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::suspentTask(info, recorder->answerer());
  DownloaderService::resumeTask(info, recorder->answerer());
  DownloaderService::interruptTask(info);
  ASSERT_TRUE(recorder->waitForAnswers(2));
  EXPECT_EQ(recorder->answers()[0], std::make_pair(false, QString("no such task")));
  EXPECT_EQ(recorder->answers()[1], std::make_pair(false, QString("no such task")));
  EXPECT_TRUE(recorder->lines().isEmpty());
}

}  // namespace

namespace {

// The bytes a progress line of one stream says have come: its share of its total, or its bytes so far.
std::optional<double> shownBytes(const QString& line) {
  static const QRegularExpression form(QStringLiteral(
      "^\\[download\\] +(?:([\\d.]+)% of ~?([\\d.]+)(B|KiB|MiB)|([\\d.]+)(B|KiB|MiB) of Unknown) at "));
  const auto m = form.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const auto bytes = [](const QString& number, const QString& unit) {
    return number.toDouble() * (unit == "MiB" ? 1024.0 * 1024 : unit == "KiB" ? 1024.0 : 1.0);
  };
  if (m.hasCaptured(4)) return bytes(m.captured(4), m.captured(5));
  return m.captured(1).toDouble() / 100 * bytes(m.captured(2), m.captured(3));
}

qint64 partialBytes(const DownloaderInfo& info, const QString& id) {
  QHash<QString, qint64> bytes;
  QSet<QString> whole;
  Fetchora::DownloadRun::fetchedSoFar(info.workFolderURL.toLocalFile(), {id}, &bytes, &whole);
  return bytes.value(id);
}

}  // namespace

// A DASH stream fetched over four connections, paused and resumed: the tool tells little of the fragments
// under way, and nothing until one of them finishes; the lines after the resume show at least what the
// work folder held at the resume, and soon.
TEST_F(DownloaderRun, AfterAResumeTheLinesShowWhatIsOnDisk) {
  const auto info = analyse(server->url("/youtube/dash1s/manifest.mpd"));
  ASSERT_TRUE(info);
  choose(*info, "0");
  server->setThrottle(6000);
  auto recorder = TaskRecorder::bind(info);
  // Whatever fails, the rest comes at once and the downloader ends with the test.
  const std::shared_ptr<void> fullSpeed(nullptr, [this](void*) { server->setThrottle(0); });
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(QTest::qWaitFor([&] { return partialBytes(*info, "0") > 20000; }, kWait));

  DownloaderService::suspentTask(info, recorder->answerer());
  ASSERT_TRUE(recorder->waitForAnswers(1));
  ASSERT_TRUE(QTest::qWaitFor(allStopped, kWait));
  const qint64 onDisk = partialBytes(*info, "0");
  const int linesBefore = static_cast<int>(recorder->lines().size());
  // Slower than ever after the resume: no fragment finishes for a long while.
  server->setThrottle(200);
  DownloaderService::resumeTask(info, recorder->answerer());
  ASSERT_TRUE(recorder->waitForAnswers(2));
  std::optional<double> shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList lines = recorder->lines().mid(linesBefore);
        for (const QString& line : lines) {
          if (line.startsWith("[download]")) shown = shownBytes(line);
        }
        return shown.has_value();
      },
      kWait))
      << recorder->lines().mid(linesBefore).join(" | ").toStdString();
  EXPECT_GE(*shown, onDisk * 0.99) << "the row after the resume shows less than the disk held";

  server->setThrottle(0);
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->finishes(), QList<bool>{true});
}

// A server that stops sending in the middle of a download: the lines say the task is stalled (no time
// left) until bytes come again, and the download then ends whole.
TEST_F(DownloaderRun, AServerThatStopsSendingIsSaidToStall) {
  const QString path = ownClip("stall.mp4");
  const auto info = analyse(server->url(path));
  ASSERT_TRUE(info);
  choose(*info, "mp4");
  server->setThrottle(20000);
  auto recorder = TaskRecorder::bind(info);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(recorder->waitForLine("[download]"));
  server->setSendingStopped(true);
  ASSERT_TRUE(recorder->waitForLine(QString(Fetchora::ProgressSynthesizer::kStalledMarker)));
  const QString stalled = recorder->linesContaining(Fetchora::ProgressSynthesizer::kStalledMarker).first();
  EXPECT_TRUE(stalled.endsWith("ETA Unknown (stalled)")) << stalled.toStdString();
  const int stalledLines = static_cast<int>(recorder->lines().size());

  server->setSendingStopped(false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList after = recorder->lines().mid(stalledLines);
        return std::any_of(after.begin(), after.end(), [](const QString& line) {
          return line.startsWith("[download]") && !line.contains("(stalled)");
        });
      },
      kWait));
  server->setThrottle(0);
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->finishes(), QList<bool>{true});
  EXPECT_EQ(readAll(workFolder(*info) + "/stream-0.mp4"), readAll(servedFolder() + "/clip.mp4"));
}
