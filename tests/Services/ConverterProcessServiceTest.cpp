// The conversion job runner: how ffmpeg's outcome becomes the job's status, a stored row or nothing, and a
// usage event; output naming that never replaces a file; and every format of the catalogue through real
// ffmpeg.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <map>

#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/Converter/Format/ConverterFormatInfo.h"
#include "Fetchora/ConverterService.h"
#include "Fetchora/FFmpegConvertService.h"
#include "Models/ConvertedInfoTable.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/SQLService.h"
#include "support/ChildOutcome.h"
#include "support/ConversionFixture.h"
#include "support/EventSink.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

using namespace ConversionFixture;

namespace {

// The converting screen as the runner sees it, noting each request for the next waiting job.
class RecordingTab : public ConvertingViewController {
 public:
  // Records every fid the runner asks for, nullopt included. finishTable expects exactly one
  // request per run, carrying the job's fid 7.
  void startNextWaiting(std::optional<int> fid) override { nextWaiting.push_back(fid); }
  std::vector<std::optional<int>> nextWaiting;
};

// Counts converterDone calls. finishTable expects one call for each stored row: one for a
// successful run and none for a failed or interrupted one.
class CountingDelegate : public ConverterDoneProtocol {
 public:
  void converterDone() override { ++calls; }
  std::atomic<int> calls{0};
};

// SHA-256 of the whole file. Comparing it before and after a run proves the source's bytes were
// left untouched.
QByteArray digest(const QString& path) {
  return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// Builds the runner with the given ffmpeg path and the optional tab, delegate and table, then
// gives it to the job with setService. A later call on the same job replaces the runner the job
// holds, as the onto-itself test does.
std::shared_ptr<ConverterProcessService> attachRunner(const std::shared_ptr<ConverterMetaInfo>& job,
                                                      const QString& ffmpeg,
                                                      ConvertingViewController* tab = nullptr,
                                                      ConverterDoneProtocol* delegate = nullptr,
                                                      std::shared_ptr<ConvertedInfoTable> table = nullptr) {
  auto runner = std::make_shared<ConverterProcessService>(ffmpeg, job, tab, delegate, std::move(table));
  job->setService(runner);
  return runner;
}

// Polls isRunning until it turns false or kWait runs out. It returns false on timeout, so callers
// can ASSERT on it instead of hanging.
bool waitUntilEnded(const std::shared_ptr<ConverterProcessService>& runner) {
  return QTest::qWaitFor([&] { return !runner->isRunning(); }, kWait);
}

// One outcome of the finish table, run in a child process so its usage events can be told apart.
[[noreturn]] void finishTable() {
  // Collects expectations instead of aborting. out.finish() at the end closes the child, and the
  // parent test expects exit code 0.
  ChildOutcome out;
  EventSink events;
  // A missing sink is recorded as a failed expectation, so the remaining cases still run and
  // report.
  out.expect(events.isReady(), "no event sink");
  LogCapture log;
  // Called before the table is made, so the table below sets up its connection inside this child,
  // in this data folder.
  SQLService::forgetConnectionForTesting();
  const QString data = TestEnvironment::makeFolder("data");
  auto table = std::make_shared<ConvertedInfoTable>(QUrl::fromLocalFile(data), data);
  const QString source = clip("finish.mp4", shape(1));

  // script is the shell body run by fakeConverter, with $target as the output path. interrupt says
  // whether to interrupt mid-run. status, targetKept, rows and events are the expected outcome.
  struct Case {
    const char* what;
    QByteArray script;
    bool interrupt;
    ConverterStatus status;
    bool targetKept;
    int rows;
    QStringList events;
  };
  // Exit 0 with a written file gives converted, keeps the file and adds one row. Exit 3 gives fail
  // and removes the target whether or not one was written. The interrupted script traps INT,
  // writes five bytes and loops; it goes back to prepare, loses its partial file and sends only
  // StartConvert.
  const Case cases[] = {
      {"0 with a target",
       "printf 0123456789 > \"$target\"\nexit 0",
       false,
       ConverterStatus::converted,
       true,
       1,
       {"StartConvert", "ConvertSuccess"}},
      {"3 with a target",
       "printf 0123456789 > \"$target\"\nexit 3",
       false,
       ConverterStatus::fail,
       false,
       0,
       {"StartConvert", "ConvertFailed"}},
      {"3 without a target",
       "exit 3",
       false,
       ConverterStatus::fail,
       false,
       0,
       {"StartConvert", "ConvertFailed"}},
      {"-10 with a partial target",
       "trap 'exit 255' INT\nprintf 01234 > \"$target\"\nwhile :; do sleep 0.05; done",
       true,
       ConverterStatus::prepare,
       false,
       0,
       {"StartConvert"}},
  };
  // Numbers each case's output folder and script name, so no case sees another's target.
  int n = 0;
  for (const Case& c : cases) {
    const QString what = QString::fromLatin1(c.what) + ": ";
    const QString output = TestEnvironment::makeFolder(QStringLiteral("finish-%1").arg(++n));
    auto job = probedJob(source, output);
    out.expect(job && job->converterInfo(), what + "no job");
    // Without a job the case is already recorded as failed, so it is skipped rather than
    // dereferencing null.
    if (!job) continue;
    job->setFid(7);
    RecordingTab tab;
    CountingDelegate delegate;
    auto runner =
        attachRunner(job, fakeConverter(QStringLiteral("fake-%1").arg(n), c.script), &tab, &delegate, table);
    // The table is shared by all cases, so rows are judged as the difference from this count.
    const int rowsBefore = int(table->selectAll().size());
    // Events are cleared and log counts are taken here, so each check below sees only this case's
    // events and lines.
    events.clear();
    const int failLines = log.count("Convert fail with ");
    const int interruptLines = log.count("Interrupt: task canceled");

    runner->startConvert();
    // Read after startConvert, because starting picks the final target name (the onto-itself test
    // shows it moving to "-1").
    const QString target = job->targetURL().toLocalFile();
    if (c.interrupt) {
      // Five bytes means printf 01234 has finished, so the interrupt lands while a partial file
      // exists.
      out.expect(QTest::qWaitFor([&] { return QFileInfo(target).size() == 5; }, kWait),
                 what + "no partial file");
      FFmpegConvertService::InterruptTask(job->converterInfo(), {});
    }
    out.expect(waitUntilEnded(runner), what + "the run did not end");
    // First waits for the request. The extra 50 ms then gives a second, unwanted request time to
    // show up before the count is checked.
    out.expect(QTest::qWaitFor([&] { return tab.nextWaiting.size() == 1; }, kWait),
               what + "no next-job request");
    QTest::qWait(50);
    out.expect(tab.nextWaiting.size() == 1 && tab.nextWaiting[0] == 7,
               what + QStringLiteral("next-job requests: %1").arg(tab.nextWaiting.size()));
    out.expect(job->convertStatus() == c.status,
               what + QStringLiteral("status %1").arg(int(job->convertStatus())));
    out.expect(QFileInfo::exists(target) == c.targetKept,
               what + "target kept: " + QString::number(!c.targetKept));
    out.expect(int(table->selectAll().size()) - rowsBefore == c.rows, what + "rows stored");
    // The delegate is told only when a row is stored, so its count must equal the rows added.
    out.expect(delegate.calls == c.rows, what + "done told " + QString::number(delegate.calls));
    for (const QString& name : c.events) out.expect(events.waitFor(name), what + "no " + name);
    // The 200 ms pause lets any late extra event arrive. Both lists are then sorted, so only which
    // events were sent matters, not their order.
    QTest::qWait(200);
    QStringList sent = events.names();
    sent.sort();
    QStringList expected = c.events;
    expected.sort();
    out.expect(sent == expected, what + "events " + sent.join(','));
    // For the converted case, the success event names the job after its source's base name
    // ("finish" from finish.mp4). The quality field keeps the decimal frame size "320.0x240.0".
    if (c.status == ConverterStatus::converted) {
      const QJsonObject success = events.recordsNamed("ConvertSuccess").value(0);
      out.expect(success.value("eventInfo").toString() == "finish", what + "event names the job");
      out.expect(success.value("eventInfo1").toString() == "video" &&
                     success.value("eventInfo2").toString() == "video",
                 what + "event types");
      out.expect(success.value("eventInfo3").toString() == "mp4", what + "event format");
      out.expect(success.value("eventInfo4").toString().startsWith("320.0x240.0,"),
                 what + "event quality " + success.value("eventInfo4").toString());
      out.expect(success.value("eventInfo5").toString() == "H.264,AAC",
                 what + "event codecs " + success.value("eventInfo5").toString());
      out.expect(success.value("output").toString() == target, what + "event output");
    }
    // Only the two exit-3 cases log the argument line. A successful run and an interrupted one log
    // none.
    const bool argumentsLogged =
        std::string(c.what) == "3 without a target" || std::string(c.what) == "3 with a target";
    // The logged line starts with the arguments as run: -hide_banner, -nostdin, -n, -i and then
    // the file: input.
    out.expect((log.count("Convert fail with -hide_banner, -nostdin, -n, -i, file:") - failLines) ==
                   (argumentsLogged ? 1 : 0),
               what + "failure line");
    out.expect(log.count("Interrupt: task canceled") - interruptLines == (c.interrupt ? 1 : 0),
               what + "interrupt line");
  }
  out.finish();
}

}  // namespace

// Only a whole element of the form WxH loses a trailing ".0" on each side. So "1920.0x1080.0"
// becomes "1920x1080" and "2.5x3.0" becomes "2.5x3". "10.0x", "1x2x3" and a path that merely
// contains "0.0x1.0" stay as they are.
TEST(ConverterProcessService, AFrameSizeWrittenWithDecimalsBecomesWholeAndNothingElseChanges) {
  const QStringList in{"1920.0x1080.0", "-1.0x-1.0", "libx264", "file:/t/a0.0x1.0/b", "1x2x3", "10.0x", "x",
                       "1280x720",      "2.5x3.0"};
  const QStringList expected{"1920x1080", "-1x-1",    "libx264", "file:/t/a0.0x1.0/b", "1x2x3", "10.0x",
                             "x",         "1280x720", "2.5x3"};
  EXPECT_EQ(ConverterProcessService::rewriteFrameSize(in), expected);
}

// An unused path is returned as is. Otherwise -1, -2 and so on are tried before the extension. A
// file, a dangling link and a folder all count as taken, so with a, a-1, a-2 and a-3 present the
// answer is a-4. A name without an extension gets the number at its end.
TEST(ConverterProcessService, AFreeNameIsTakenWheneverAnythingIsInTheWay) {
  const QString dir = TestEnvironment::makeFolder("names");
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/a.mp4"), dir + "/a.mp4");
  TestEnvironment::writeFile(dir + "/a.mp4", "x");
  TestEnvironment::writeFile(dir + "/a-1.mp4", "x");
  QFile::link(dir + "/nowhere", dir + "/a-2.mp4");  // a dangling link is in the way too
  QDir(dir).mkdir("a-3.mp4");
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/a.mp4"), dir + "/a-4.mp4");
  TestEnvironment::writeFile(dir + "/noext", "x");
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/noext"), dir + "/noext-1");
}

// The output folder is the source's own folder, so the probed target equals the source. The runner
// must move to same-1.mp4 and never write the source.
TEST(ConverterProcessService, ConvertingAFileOntoItselfWritesBesideItAndNeverTouchesIt) {
  const QString dir = TestEnvironment::makeFolder("onto-itself");
  const QString source = dir + "/same.mp4";
  ASSERT_TRUE(ClipMaker::make(source, shape(1)));
  const QByteArray before = digest(source);

  auto job = probedJob(source, dir);
  ASSERT_TRUE(job && job->converterInfo());
  ASSERT_EQ(job->targetURL().toLocalFile(), source);
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::converted);
  EXPECT_EQ(job->targetURL().toLocalFile(), dir + "/same-1.mp4");
  EXPECT_EQ(describe(streamsOf(dir + "/same-1.mp4")), "h264 320x240 aac");
  EXPECT_EQ(digest(source), before);

  // Again, cancelled while the stand-in writes: its partial "-2" goes, the source and "-1" stay.
  auto hanging = attachRunner(
      job, fakeConverter("hang-onto-itself",
                         "trap 'exit 255' INT\nprintf 01234 > \"$target\"\nwhile :; do sleep 0.05; done"));
  // same-1.mp4 now exists, so this start picks "-2".
  hanging->startConvert();
  ASSERT_EQ(job->targetURL().toLocalFile(), dir + "/same-2.mp4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir + "/same-2.mp4"); }, kWait));
  // cancelConvert, unlike the direct InterruptTask in finishTable, goes through the runner. The
  // job returns to prepare and only its own partial target is removed.
  hanging->cancelConvert();
  ASSERT_TRUE(waitUntilEnded(hanging));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::prepare);
  EXPECT_FALSE(QFileInfo::exists(dir + "/same-2.mp4"));
  EXPECT_TRUE(QFileInfo::exists(dir + "/same-1.mp4"));
  EXPECT_EQ(digest(source), before);
}

TEST(ConverterProcessService, EachOutcomeOfARunGivesItsStatusFileRowAndEvent) {
  // The threadsafe style runs finishTable in a freshly started copy of this test program, so the
  // child's usage events and log lines are kept apart from the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finishTable(), ::testing::ExitedWithCode(0), "");
}

// Maps each catalogue codec ID to the codec name read back from the output. A videoID of 0 marks
// an audio-only format, as the check below shows.
TEST(ConverterProcessService, EveryCatalogueFormatConvertsToTheCodecsItNames) {
  const std::map<qint64, QString> codecNames{
      {2, "mpeg2video"},    {12, "mpeg4"},    {18, "wmv2"},    {21, "flv1"},
      {27, "h264"},         {167, "vp9"},     {173, "hevc"},   {65536, "pcm_s16le"},
      {65537, "pcm_s16be"}, {86016, "mp2"},   {86017, "mp3"},  {86018, "aac"},
      {86021, "vorbis"},    {86024, "wmav2"}, {86028, "flac"}, {86076, "opus"}};
  // One format per distinct container and codec pair, as the catalogue lists them.
  std::map<std::tuple<QString, qint64, qint64>, FormatDetail> distinct;
  // Formats from the three lists are merged by suffix and codec pair. emplace keeps the first
  // format seen for each key, and 16 distinct pairs are expected.
  for (const QString& word : QStringList{"Video", "Audio", "Device"}) {
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats(word);
    for (const FormatDetail& f : info.formatDetailArray)
      distinct.emplace(std::tuple(f.suffix, f.videoID, f.audioID), f);
  }
  ASSERT_EQ(distinct.size(), 16u);

  const QString source = clip("catalogue.mp4", shape(1));
  struct Run {
    FormatDetail format;
    std::shared_ptr<ConverterMetaInfo> job;
    std::shared_ptr<ConverterProcessService> runner;
  };
  std::vector<Run> runs;
  int n = 0;
  // All conversions are started before any is awaited, so they run at the same time, each in its
  // own folder.
  for (const auto& [key, format] : distinct) {
    const QString output = TestEnvironment::makeFolder(QStringLiteral("catalogue-%1").arg(++n));
    auto job = probedJob(source, output, format);
    ASSERT_TRUE(job && job->converterInfo()) << format.displayName().toStdString();
    runs.push_back({format, job, attachRunner(job, ClipMaker::ffmpegPath())});
    runs.back().runner->startConvert();
  }
  for (const Run& run : runs) {
    const std::string name = (run.format.displayName() + " " + run.format.suffix).toStdString();
    ASSERT_TRUE(waitUntilEnded(run.runner)) << name;
    EXPECT_EQ(run.job->convertStatus(), ConverterStatus::converted) << name;
    const std::vector<Stream> streams = streamsOf(run.job->targetURL().toLocalFile());
    QStringList expected;
    if (run.format.videoID != 0) expected << codecNames.at(run.format.videoID);
    expected << codecNames.at(run.format.audioID);
    QStringList seen;
    for (const Stream& s : streams) seen << s.codec;
    seen.sort();
    expected.sort();
    EXPECT_EQ(seen.join(' ').toStdString(), expected.join(' ').toStdString()) << name;
    for (const Stream& s : streams) {
      if (s.type != "video") continue;
      // A format with a positive width fixes the frame size. Otherwise the source's 320x240 must
      // come through unchanged.
      const QSize size =
          run.format.width > 0 ? QSize(int(run.format.width), int(run.format.height)) : QSize(320, 240);
      EXPECT_EQ(QSize(s.width, s.height), size) << name;
    }
  }
}

// A 321x241 source must come out as h264 at 320x240, each odd side taken down by one.
TEST(ConverterProcessService, AnOddSizedSourceConvertsToMP4AtTheNearestEvenSize) {
  const QString source = clip("odd.mkv", shape(1, 321, 241, "mkv"));
  auto job = probedJob(source, TestEnvironment::makeFolder("odd"));
  ASSERT_TRUE(job && job->converterInfo());
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::converted);
  EXPECT_EQ(describe(streamsOf(job->targetURL().toLocalFile())), "h264 320x240 aac");
}

// In prepare, wating and fail the runner has nothing to cancel. Each status must survive
// cancelConvert unchanged, and no run is started.
TEST(ConverterProcessService, CancellingAJobThatIsNotConvertingDoesNothing) {
  const QString source = clip("idle.mp4", shape(1));
  auto job = probedJob(source, TestEnvironment::makeFolder("idle"));
  ASSERT_TRUE(job);
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  for (ConverterStatus status : {ConverterStatus::prepare, ConverterStatus::wating, ConverterStatus::fail}) {
    job->setConvertStatus(status);
    runner->cancelConvert();
    EXPECT_EQ(job->convertStatus(), status);
  }
  EXPECT_FALSE(runner->isRunning());
}

// The output folder would have to be made inside a regular file, which cannot work. The job fails,
// and the file in the way keeps its content.
TEST(ConverterProcessService, AnOutputFolderThatCannotBeMadeFailsTheJobAndLeavesNothing) {
  const QString blocked = TestEnvironment::makeFolder("blocked") + "/a file";
  TestEnvironment::writeFile(blocked, "in the way");
  auto job = probedJob(clip("blocked.mp4", shape(1)), blocked + "/Converted");
  ASSERT_TRUE(job && job->converterInfo());
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
  EXPECT_EQ(readAll(blocked), "in the way");
}
