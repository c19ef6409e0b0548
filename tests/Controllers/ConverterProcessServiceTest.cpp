// The conversion job runner: how ffmpeg's outcome becomes the job's status, a stored row or nothing, and a
// usage event; output naming that never replaces a file; and every format of the catalogue through real
// ffmpeg.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <map>

#include "Controllers/Converter/ConvertingRowPresenter.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/DownloadFixture.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Platform/Dispatch.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/Format/ConverterFormatInfo.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/RecordWriter.h"
#include "Services/SQLService.h"
#include "Services/Support/Formatter.h"
#include "support/ChildOutcome.h"
#include "support/ConversionFixture.h"
#include "support/EventSink.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

using namespace ConversionFixture;

namespace {

// The converting screen as the runner sees it, noting each request for the next waiting job.
class RecordingTab : public ConvertingViewController {
 public:
  // Records each job the runner hands back when it asks for the next waiting job, so the finish
  // table can check there is exactly one request per run and that it names the job that ended.
  void startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& finished) override {
    nextWaiting.push_back(finished);
  }
  // Kept in request order; the finish table waits for one entry, then waits 50 ms more so that a
  // late second request would still be seen.
  std::vector<std::shared_ptr<ConverterMetaInfo>> nextWaiting;
};

// Counts converterDone calls; the tests compare the count with the rows each outcome should store,
// so zero means no record was reported written.
class CountingDelegate : public ConverterDoneProtocol {
 public:
  void converterDone() override { ++calls; }
  // Atomic because the tests read it in wait loops while converterDone may be called from the code
  // that writes the record apart from the run.
  std::atomic<int> calls{0};
};

// SHA-256 of the file's whole content, so a test can prove the source is unchanged byte for byte
// after a conversion that targeted it.
QByteArray digest(const QString& path) {
  return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// Builds a runner for the job that runs the given program as ffmpeg, then hands it to the job with
// setService before returning. The presenter comes from the tab only when a tab is given;
// otherwise it, the delegate and the table are passed empty. Calling this again on the same job
// gives the job the new runner.
std::shared_ptr<ConverterProcessService> attachRunner(const std::shared_ptr<ConverterMetaInfo>& job,
                                                      const QString& ffmpeg,
                                                      ConvertingViewController* tab = nullptr,
                                                      ConverterDoneProtocol* delegate = nullptr,
                                                      std::shared_ptr<ConvertedInfoTable> table = nullptr) {
  std::shared_ptr<ConverterJobPresenter> presenter;
  if (tab) presenter = tab->jobPresenter();
  auto runner = std::make_shared<ConverterProcessService>(ffmpeg, job, presenter, delegate, std::move(table));
  job->setService(runner);
  return runner;
}

// Polls isRunning until it turns false or kWait passes; it returns false on a timeout, so callers
// wrap it in ASSERT_TRUE instead of reading a job that is still running.
bool waitUntilEnded(const std::shared_ptr<ConverterProcessService>& runner) {
  return QTest::qWaitFor([&] { return !runner->isRunning(); }, kWait);
}

// A converted-files table of its own in a fresh data folder, on a connection of its own.
std::shared_ptr<ConvertedInfoTable> freshTable(const QString& data) {
  // Must come before the table is built, or the table would reuse the connection an earlier test
  // opened on another data folder.
  SQLService::forgetConnectionForTesting();
  return std::make_shared<ConvertedInfoTable>(QUrl::fromLocalFile(data), data);
}

// One outcome of the finish table, run in a child process so its usage events can be told apart.
[[noreturn]] void finishTable() {
  // Collects every expectation without stopping at the first failure; finish() ends the child
  // process, and the death test in the parent passes only if it exits with code 0.
  ChildOutcome out;
  EventSink events;
  // A missing sink is only recorded as a failure; the cases still run, so one run reports every
  // problem.
  out.expect(events.isReady(), "no event sink");
  // Counts are taken before and after each case, so only the lines a case logs itself are
  // compared.
  LogCapture log;
  const QString data = TestEnvironment::makeFolder("data");
  // One table serves all four cases, so stored rows are measured as the change from rowsBefore,
  // not as a total.
  auto table = freshTable(data);
  const QString source = clip("finish.mp4", shape(1));

  // script is the shell body the scripted converter runs, writing to $target; interrupt makes the
  // test interrupt it mid-write; status, targetKept, rows and events are what the outcome must
  // give.
  struct Case {
    const char* what;
    QByteArray script;
    bool interrupt;
    ConverterStatus status;
    bool targetKept;
    int rows;
    QStringList events;
  };
  // Exit 0 with a copy of a playable clip is converted, kept, one row, start and success events.
  // Exit 3, with or without output written, fails, removes the output, stores nothing and sends
  // start and failure. The interrupted script traps INT, writes five bytes and loops; after the
  // interrupt the job returns to prepare with no file, no row and only the start event.
  const Case cases[] = {
      {"0 with a playable output",
       "cp '" + source.toUtf8() + "' \"$target\"\nexit 0",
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
  // Numbers each case's output folder and scripted converter so no case sees another's files or
  // script.
  int n = 0;
  for (const Case& c : cases) {
    const QString what = QString::fromLatin1(c.what) + ": ";
    // A fresh folder per case lets the temporary-output check see only this case's files.
    const QString output = TestEnvironment::makeFolder(QStringLiteral("finish-%1").arg(++n));
    auto job = probedJob(source, output);
    out.expect(job && job->converterInfo(), what + "no job");
    // Without a job every later step would dereference null; the missing job is already recorded
    // as a failure.
    if (!job) continue;
    job->setFid(7);
    // A new tab and delegate per case make each case's request and call counts start from zero.
    RecordingTab tab;
    CountingDelegate delegate;
    auto runner =
        attachRunner(job, fakeConverter(QStringLiteral("fake-%1").arg(n), c.script), &tab, &delegate, table);
    const int rowsBefore = int(table->selectAll().size());
    events.clear();
    const int failLines = log.count("Convert fail with ");
    const int interruptLines = log.count("Interrupt: task canceled");

    // The target is read only after startConvert, because starting can move it to a free name, as
    // the onto-itself test shows.
    runner->startConvert();
    const QString target = job->targetURL().toLocalFile();
    if (c.interrupt) {
      // Five bytes is the length of "01234" the script prints, so this waits until the script has
      // written its whole partial output under the temporary name.
      out.expect(QTest::qWaitFor([&] { return QFileInfo(temporaryOutputOf(target)).size() == 5; }, kWait),
                 what + "no partial file");
      // While the run goes on, its output lives only under the temporary name; the target's own
      // name is never used for a partial file.
      out.expect(!QFileInfo::exists(target), what + "the partial file is under the target's name");
      // Interrupts through the job's converter info with an empty second argument; the script's
      // INT trap then makes it exit 255.
      FFmpegConvertService::InterruptTask(job->converterInfo(), {});
    }
    out.expect(waitUntilEnded(runner), what + "the run did not end");
    // The runner asks for the next waiting job once in every outcome, the interrupted one
    // included.
    out.expect(QTest::qWaitFor([&] { return tab.nextWaiting.size() == 1; }, kWait),
               what + "no next-job request");
    // Gives a second, unwanted request time to arrive before the count is checked as exactly one.
    QTest::qWait(50);
    out.expect(tab.nextWaiting.size() == 1 && tab.nextWaiting[0] == job,
               what + QStringLiteral("next-job requests: %1").arg(tab.nextWaiting.size()));
    // The message prints the status as a number, so a failure shows which status the job ended in.
    out.expect(job->convertStatus() == c.status,
               what + QStringLiteral("status %1").arg(int(job->convertStatus())));
    out.expect(QFileInfo::exists(target) == c.targetKept,
               what + "target kept: " + QString::number(!c.targetKept));
    // In every outcome the temporary output is gone once the run ends: renamed to the target on
    // success, removed otherwise.
    out.expect(temporaryOutputsIn(output).isEmpty(), what + "a temporary output is left");
    // The record is written apart from the run, which is over without waiting for it.
    out.expect(QTest::qWaitFor([&] { return delegate.calls == c.rows; }, kWait),
               what + "done told " + QString::number(delegate.calls));
    // With rows 1 only the exit-0 case must add a row; the other three leave the table as it was.
    out.expect(int(table->selectAll().size()) - rowsBefore == c.rows, what + "rows stored");
    // Each expected event is awaited by name before the full list is compared.
    for (const QString& name : c.events) out.expect(events.waitFor(name), what + "no " + name);
    // The pause lets any unexpected extra event arrive; both lists are sorted, so only the set of
    // names counts, not their order.
    QTest::qWait(200);
    QStringList sent = events.names();
    sent.sort();
    QStringList expected = c.events;
    expected.sort();
    out.expect(sent == expected, what + "events " + sent.join(','));
    // The success event carries the job's title ("finish", from finish.mp4), source and target
    // types, output format, quality starting with the size written with decimals, codecs and the
    // target path.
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
    // Only the two exit-3 cases log a failure line with the arguments, joined by ", " and with the
    // input as a file: path; the successful and interrupted runs log none.
    const bool argumentsLogged =
        std::string(c.what) == "3 without a target" || std::string(c.what) == "3 with a target";
    out.expect((log.count("Convert fail with -hide_banner, -nostdin, -n, -i, file:") - failLines) ==
                   (argumentsLogged ? 1 : 0),
               what + "failure line");
    // The interrupted case logs the cancel line exactly once; the others never do.
    out.expect(log.count("Interrupt: task canceled") - interruptLines == (c.interrupt ? 1 : 0),
               what + "interrupt line");
  }
  // Ends the child with the outcome of every expectation above.
  out.finish();
}

}  // namespace

// Only an entry that is exactly two numbers joined by x loses a ".0" on each side: "1920.0x1080.0"
// becomes "1920x1080", "-1.0x-1.0" becomes "-1x-1", "2.5x3.0" becomes "2.5x3". A path holding such
// text, three parts, a missing side, a bare "x" and an already whole size stay as they are.
TEST(ConverterProcessService, AFrameSizeWrittenWithDecimalsBecomesWholeAndNothingElseChanges) {
  const QStringList in{"1920.0x1080.0", "-1.0x-1.0", "libx264", "file:/t/a0.0x1.0/b", "1x2x3", "10.0x", "x",
                       "1280x720",      "2.5x3.0"};
  const QStringList expected{"1920x1080", "-1x-1",    "libx264", "file:/t/a0.0x1.0/b", "1x2x3", "10.0x",
                             "x",         "1280x720", "2.5x3"};
  EXPECT_EQ(ConverterProcessService::rewriteFrameSize(in), expected);
}

// A free path comes back unchanged; otherwise "-N" goes before the suffix, counting up from 1 past
// every entry in the way, whatever its kind.
TEST(ConverterProcessService, AFreeNameIsTakenWheneverAnythingIsInTheWay) {
  const QString dir = TestEnvironment::makeFolder("names");
  // In an empty folder the requested path itself is free.
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/a.mp4"), dir + "/a.mp4");
  TestEnvironment::writeFile(dir + "/a.mp4", "x");
  TestEnvironment::writeFile(dir + "/a-1.mp4", "x");
  QFile::link(dir + "/nowhere", dir + "/a-2.mp4");  // a dangling link is in the way too
  // A folder by the name is in the way as much as a file, so with -1 to -3 taken the answer is
  // a-4.mp4.
  QDir(dir).mkdir("a-3.mp4");
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/a.mp4"), dir + "/a-4.mp4");
  TestEnvironment::writeFile(dir + "/noext", "x");
  // Without a suffix the number goes at the end of the name.
  EXPECT_EQ(ConverterProcessService::freeTargetPath(dir + "/noext"), dir + "/noext-1");
}

// Output folder and source folder are the same, so the job's planned target is the source itself;
// the runner must pick a free name and leave the source alone.
TEST(ConverterProcessService, ConvertingAFileOntoItselfWritesBesideItAndNeverTouchesIt) {
  const QString dir = TestEnvironment::makeFolder("onto-itself");
  const QString source = dir + "/same.mp4";
  ASSERT_TRUE(ClipMaker::make(source, shape(1)));
  const QByteArray before = digest(source);

  auto job = probedJob(source, dir);
  ASSERT_TRUE(job && job->converterInfo());
  // Confirms the case really targets the source before the run, so the later -1 name must come
  // from the start of the run.
  ASSERT_EQ(job->targetURL().toLocalFile(), source);
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::converted);
  EXPECT_EQ(job->targetURL().toLocalFile(), dir + "/same-1.mp4");
  // The real ffmpeg wrote a playable H.264 and AAC file under the new name.
  EXPECT_EQ(describe(streamsOf(dir + "/same-1.mp4")), "h264 320x240 aac");
  EXPECT_EQ(digest(source), before);

  // Again, cancelled while the stand-in writes: its partial output goes, never having been "-2", and the
  // source and "-1" stay.
  auto hanging = attachRunner(
      job, fakeConverter("hang-onto-itself",
                         "trap 'exit 255' INT\nprintf 01234 > \"$target\"\nwhile :; do sleep 0.05; done"));
  // The same job gets a second runner; with same-1.mp4 now present, starting picks same-2.mp4 at
  // once.
  hanging->startConvert();
  ASSERT_EQ(job->targetURL().toLocalFile(), dir + "/same-2.mp4");
  // The script's five bytes appear under the temporary name of same-2.mp4, never under same-2.mp4.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QFileInfo(temporaryOutputOf(dir + "/same-2.mp4")).size() == 5; }, kWait));
  EXPECT_FALSE(QFileInfo::exists(dir + "/same-2.mp4"));
  // Cancelling through the runner ends the run as the interrupt in the finish table does: the job
  // goes back to prepare.
  hanging->cancelConvert();
  ASSERT_TRUE(waitUntilEnded(hanging));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::prepare);
  EXPECT_FALSE(QFileInfo::exists(dir + "/same-2.mp4"));
  // The partial output is removed, while the earlier same-1.mp4 and the source stay untouched.
  EXPECT_TRUE(temporaryOutputsIn(dir).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(dir + "/same-1.mp4"));
  EXPECT_EQ(digest(source), before);
}

TEST(ConverterProcessService, EachOutcomeOfARunGivesItsStatusFileRowAndEvent) {
  // The threadsafe style runs the child by executing the test binary afresh, so the child does not
  // inherit threads this process may already have from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern leaves stderr unchecked; only exit code 0, meaning every expectation held,
  // counts.
  EXPECT_EXIT(finishTable(), ::testing::ExitedWithCode(0), "");
}

TEST(ConverterProcessService, EveryCatalogueFormatConvertsToTheCodecsItNames) {
  // Maps each catalogue codec ID to the codec name the stream probe reports; at() throws for an ID
  // missing here, which fails the test.
  const std::map<qint64, QString> codecNames{
      {2, "mpeg2video"},    {12, "mpeg4"},    {18, "wmv2"},    {21, "flv1"},
      {27, "h264"},         {167, "vp9"},     {173, "hevc"},   {65536, "pcm_s16le"},
      {65537, "pcm_s16be"}, {86016, "mp2"},   {86017, "mp3"},  {86018, "aac"},
      {86021, "vorbis"},    {86024, "wmav2"}, {86028, "flac"}, {86076, "opus"}};
  // One format per distinct container and codec pair, as the catalogue lists them.
  std::map<std::tuple<QString, qint64, qint64>, FormatDetail> distinct;
  // Each word loads that part of the list into a fresh ConverterFormatInfo; emplace keeps the
  // first detail for each (suffix, video, audio) key, so a pair listed in several parts runs once.
  for (const QString& word : QStringList{"Video", "Audio", "Device"}) {
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats(word);
    for (const FormatDetail& f : info.formatDetailArray)
      distinct.emplace(std::tuple(f.suffix, f.videoID, f.audioID), f);
  }
  // The catalogue must give exactly 16 distinct pairs; a change to it stops the test here instead
  // of silently testing fewer.
  ASSERT_EQ(distinct.size(), 16u);

  const QString source = clip("catalogue.mp4", shape(1));
  struct Run {
    FormatDetail format;
    std::shared_ptr<ConverterMetaInfo> job;
    std::shared_ptr<ConverterProcessService> runner;
  };
  std::vector<Run> runs;
  int n = 0;
  for (const auto& [key, format] : distinct) {
    const QString output = TestEnvironment::makeFolder(QStringLiteral("catalogue-%1").arg(++n));
    auto job = probedJob(source, output, format);
    ASSERT_TRUE(job && job->converterInfo()) << format.displayName().toStdString();
    // Every conversion is started before any is awaited, so all 16 real ffmpeg runs go at once and
    // the test takes about as long as the slowest.
    runs.push_back({format, job, attachRunner(job, ClipMaker::ffmpegPath())});
    runs.back().runner->startConvert();
  }
  for (const Run& run : runs) {
    const std::string name = (run.format.displayName() + " " + run.format.suffix).toStdString();
    ASSERT_TRUE(waitUntilEnded(run.runner)) << name;
    EXPECT_EQ(run.job->convertStatus(), ConverterStatus::converted) << name;
    const std::vector<Stream> streams = streamsOf(run.job->targetURL().toLocalFile());
    QStringList expected;
    // A video ID of 0 marks a sound-only format, so no picture codec is expected; a sound codec
    // always is.
    if (run.format.videoID != 0) expected << codecNames.at(run.format.videoID);
    expected << codecNames.at(run.format.audioID);
    QStringList seen;
    for (const Stream& s : streams) seen << s.codec;
    // Both lists are sorted, so the stream order in the container does not matter.
    seen.sort();
    expected.sort();
    EXPECT_EQ(seen.join(' ').toStdString(), expected.join(' ').toStdString()) << name;
    for (const Stream& s : streams) {
      if (s.type != "video") continue;
      // A format with a fixed width sets the picture size; otherwise the source's 320x240 must
      // pass through unchanged.
      const QSize size =
          run.format.width > 0 ? QSize(int(run.format.width), int(run.format.height)) : QSize(320, 240);
      EXPECT_EQ(QSize(s.width, s.height), size) << name;
    }
  }
}

// A file without a picture has no frame size: its record stores none, as a downloaded audio file's record
// names no video quality, and reads back as no size at all; a video keeps the size it was written at.
TEST(ConverterProcessService, AFileWithoutAPictureHasNoFrameSizeInItsRecord) {
  // One table in a fresh folder for all four cases; each case finds its row by output path.
  const QString data = TestEnvironment::makeFolder("frame-data");
  auto table = freshTable(data);
  const struct {
    QString suffix;
    bool picture;
  } cases[] = {{".mp3", false}, {".flac", false}, {".ogg", false}, {".mkv", true}};
  // The Audio and Video parts of the catalogue are joined, and find_if takes the first format with
  // the case's suffix.
  ConverterFormatInfo catalogue("ConverterFormatList");
  catalogue.loadFormats("Audio");
  ConverterFormatInfo videos("ConverterFormatList");
  videos.loadFormats("Video");
  QList<FormatDetail> formats = catalogue.formatDetailArray;
  formats += videos.formatDetailArray;
  const QString source = clip("frame.mp4", shape(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix.toStdString());
    const auto format = std::find_if(formats.cbegin(), formats.cend(),
                                     [&](const FormatDetail& f) { return f.suffix == c.suffix; });
    ASSERT_NE(format, formats.cend());
    auto job = probedJob(source, TestEnvironment::makeFolder("frame" + c.suffix), *format);
    ASSERT_TRUE(job && job->converterInfo());
    auto runner = attachRunner(job, ClipMaker::ffmpegPath(), nullptr, nullptr, table);
    runner->startConvert();
    ASSERT_TRUE(waitUntilEnded(runner));
    ASSERT_EQ(job->convertStatus(), ConverterStatus::converted);
    const QString output = job->targetURL().toLocalFile();
    // The record is written apart from the run, so the test waits for a row naming this output
    // before reading the database.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const auto rows = table->selectAll();
          return std::any_of(rows.begin(), rows.end(),
                             [&](const auto& row) { return row->url.toLocalFile() == output; });
        },
        kWait));
    // Reads the column straight from the database file, read-only, to see what is stored rather
    // than what the table's reader makes of it.
    SQLite::Database raw((data + "/db.sqlite3").toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement stored(raw, "SELECT resolution FROM ConvertedInfo WHERE urlPath = ?");
    stored.bind(1, output.toStdString());
    ASSERT_TRUE(stored.executeStep());
    const Fetchora::MediaProbeResult written = Fetchora::MediaProbe::probe(output);
    ASSERT_EQ(written.hasVideo, c.picture);
    // A file without a picture must store no size and read back as 0 by 0; a video's expected size
    // comes from probing the written file.
    const qint64 width = c.picture ? written.width : 0;
    const qint64 height = c.picture ? written.height : 0;
    EXPECT_EQ(QString::fromStdString(stored.getColumn(0).getString()),
              c.picture ? QString::number(width) + QChar(0x00D7) + QString::number(height) : QString());
    // If several rows named this output, the last one would be checked.
    std::shared_ptr<ConvertedInfo> row;
    for (const auto& candidate : table->selectAll()) {
      if (candidate->url.toLocalFile() == output) row = candidate;
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(std::make_pair(row->width, row->height), std::make_pair(width, height));
  }
}

TEST(ConverterProcessService, AnOddSizedSourceConvertsToMP4AtTheNearestEvenSize) {
  // A 321x241 Matroska source; each side loses one to reach an even size, giving 320x240 in the
  // MP4.
  const QString source = clip("odd.mkv", shape(1, 321, 241, "mkv"));
  auto job = probedJob(source, TestEnvironment::makeFolder("odd"));
  ASSERT_TRUE(job && job->converterInfo());
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::converted);
  EXPECT_EQ(describe(streamsOf(job->targetURL().toLocalFile())), "h264 320x240 aac");
}

// A source of unknown length gives its run an unknown length, not one of none ("00:00:00"), until ffmpeg
// has written the file and it can be read.
TEST(ConverterProcessService, AnUnknownLengthStaysUnknownUntilTheOutputTellsIt) {
  auto job = probedJob(clip("unknown-length.mp4", shape(1)), TestEnvironment::makeFolder("unknown-length"));
  ASSERT_TRUE(job && job->converterInfo());
  const auto info = job->converterInfo();
  MediaFileInfo source = info->sourceMediaInfo();
  // The probed length is replaced with "N/A" before the runner is made, so the start of the run
  // sees a source of unknown length.
  source.durationText = "N/A";
  info->setSourceMediaInfo(source);
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  // Read right after startConvert, before the run can end: unknown shows as "--:--".
  EXPECT_EQ(info->targetMediaInfo().durationText, "--:--");
  ASSERT_TRUE(waitUntilEnded(runner));
  ASSERT_EQ(job->convertStatus(), ConverterStatus::converted);
  // After the run the one-second output supplies the length, so the text becomes "00:00:01".
  EXPECT_EQ(info->targetMediaInfo().durationText, "00:00:01");
}

TEST(ConverterProcessService, CancellingAJobThatIsNotConvertingDoesNothing) {
  const QString source = clip("idle.mp4", shape(1));
  auto job = probedJob(source, TestEnvironment::makeFolder("idle"));
  ASSERT_TRUE(job);
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  // The runner is never started, so each cancel arrives while not converting and must leave the
  // status as set.
  for (ConverterStatus status : {ConverterStatus::prepare, ConverterStatus::wating, ConverterStatus::fail}) {
    job->setConvertStatus(status);
    runner->cancelConvert();
    EXPECT_EQ(job->convertStatus(), status);
  }
  EXPECT_FALSE(runner->isRunning());
}

TEST(ConverterProcessService, AnOutputFolderThatCannotBeMadeFailsTheJobAndLeavesNothing) {
  // The output folder would lie under a regular file, so it cannot be created and the job must
  // fail.
  const QString blocked = TestEnvironment::makeFolder("blocked") + "/a file";
  TestEnvironment::writeFile(blocked, "in the way");
  auto job = probedJob(clip("blocked.mp4", shape(1)), blocked + "/Converted");
  ASSERT_TRUE(job && job->converterInfo());
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
  // The file in the way keeps its content; the failed job wrote nothing over it.
  EXPECT_EQ(readAll(blocked), "in the way");
}

// The record describes the file that was written, not the source: a truncated source gives a shorter file,
// an odd frame size an even one.
TEST(ConverterProcessService, TheRecordDescribesTheOutputAsWritten) {
  const QString data = TestEnvironment::makeFolder("described-data");
  auto table = freshTable(data);

  // A four-second clip, copied and then cut to a quarter of its size, so the source still probes
  // as four seconds while the output holds less.
  ClipMaker::Clip whole = shape(4);
  whole.extraArgs = {"-movflags", "+faststart"};  // the index first, so a cut file still reads as 4 s
  const QString truncated = TestEnvironment::makeFolder("described") + "/truncated.mp4";
  ASSERT_TRUE(QFile::copy(clip("whole.mp4", whole), truncated));
  ASSERT_TRUE(QFile::resize(truncated, QFileInfo(truncated).size() / 4));

  // A 321x241 Matroska clip whose MP4 output must come out at 320x240.
  ClipMaker::Clip odd = shape(1, 321, 241, "mkv");
  // The test picture comes in even sizes only, and 4:2:0 would round the size too.
  odd.extraArgs = {"-vf", "scale=321:241", "-pix_fmt", "yuv444p"};
  const struct {
    const char* what;
    QString source;
    qint64 width, height;
  } cases[] = {
      {"truncated", truncated, 320, 240},
      {"odd size", clip("odd-record.mkv", odd), 320, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = probedJob(c.source, TestEnvironment::makeFolder(QString("described-") + c.what));
    ASSERT_TRUE(job && job->converterInfo());
    const MediaFileInfo source = job->converterInfo()->sourceMediaInfo();
    auto runner = attachRunner(job, ClipMaker::ffmpegPath(), nullptr, nullptr, table);
    // The table is shared by both cases, so the new row is found as the one past the count before
    // the run.
    const int before = int(table->selectAll().size());
    runner->startConvert();
    ASSERT_TRUE(waitUntilEnded(runner));
    ASSERT_EQ(job->convertStatus(), ConverterStatus::converted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->selectAll().size() == before + 1; }, kWait));
    const auto rows = table->selectAll();
    // The last row is the one this run added, since the wait saw exactly one more.
    const ConvertedInfo& row = *rows.last();
    const QString output = job->targetURL().toLocalFile();
    const Fetchora::MediaProbeResult written = Fetchora::MediaProbe::probe(output);
    // The stored length must match the written output's probed length, not the source's; for the
    // cut file it must be under four seconds.
    EXPECT_EQ(row.duration, Formatter::seconds(written.durationText));
    EXPECT_EQ(row.width, c.width);
    EXPECT_EQ(row.height, c.height);
    // The stored size is the output file's size on disk.
    EXPECT_EQ(row.fileSize, QFileInfo(output).size());
    if (std::string(c.what) == "truncated") {
      EXPECT_EQ(Formatter::seconds(source.durationText), 4);
      EXPECT_LT(row.duration, 4);
    } else {
      EXPECT_EQ(QSize(int(source.width), int(source.height)), QSize(321, 241));
    }
  }
}

// The record says "Video" when the written file holds a picture stream and "Audio" when it holds sound
// alone (a cover is no picture), as the file tells it, whether its header tells all (MP4, Matroska) or not
// (MPEG-TS); a file with subtitles and nothing to play is refused and not recorded.
TEST(ConverterProcessService, TheRecordSaysVideoOrAudioAsTheWrittenFileHolds) {
  const QString data = TestEnvironment::makeFolder("kind-data");
  auto table = freshTable(data);
  const QString source = clip("kind.mp4", shape(1));
  ClipMaker::Clip sound = shape(1);
  // Sound alone in an M4A container, and below a Matroska picture without sound, give the "Audio"
  // and "Video" sides of the rule.
  sound.video = false;
  sound.container = "m4a";
  ClipMaker::Clip silent = shape(1, 320, 240, "mkv");
  silent.audio = false;
  const QString subtitles = TestEnvironment::makeFolder("kind-written") + "/subtitles.mkv";
  const QString subtitleText = TestEnvironment::makeFolder("kind-written") + "/subtitles.srt";
  TestEnvironment::writeFile(subtitleText, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
  // Builds a Matroska file holding one subtitle stream from a one-cue SRT, so its output has
  // nothing to play.
  ASSERT_TRUE(ClipMaker::runFfmpeg({"-i", subtitleText, "-c:s", "srt", subtitles}));
  const struct {
    const char* what;
    QString written;  // what the stand-in for ffmpeg writes as its output
    QString type;     // the record's; empty: refused, nothing recorded
  } cases[] = {
      {"video and sound", source, "Video"},
      {"a picture without sound", clip("kind-silent.mkv", silent), "Video"},
      {"sound alone", clip("kind-sound.m4a", sound), "Audio"},
      {"sound with a cover", clip("kind-cover.mp3", ClipMaker::mp3WithCover(1)), "Audio"},
      {"video without a header", clip("kind.ts", shape(1, 320, 240, "ts")), "Video"},
      {"subtitles alone", subtitles, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString output = TestEnvironment::makeFolder(QString("kind-%1").arg(++n));
    auto job = probedJob(source, output);
    ASSERT_TRUE(job && job->converterInfo());
    const int before = int(table->selectAll().size());
    // The scripted converter copies the prepared file into its output, so the record describes
    // exactly that file.
    auto runner = attachRunner(
        job, fakeConverter(QString("kind-%1").arg(n), "cat '" + c.written.toUtf8() + "' > \"$target\""),
        nullptr, nullptr, table);
    runner->startConvert();
    ASSERT_TRUE(waitUntilEnded(runner));
    // Only cases that should be recorded wait for a new row; the refused case is checked as soon
    // as the run ends.
    if (!c.type.isEmpty()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return table->selectAll().size() == before + 1; }, kWait));
    }
    const auto rows = table->selectAll();
    if (c.type.isEmpty()) {
      // Refused output fails the job with a fixed note and leaves the row count unchanged.
      EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
      EXPECT_EQ(job->statusNote(), "The converted file holds no readable audio or video");
      EXPECT_EQ(rows.size(), before);
      continue;
    }
    ASSERT_EQ(job->convertStatus(), ConverterStatus::converted);
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.last()->type, c.type);
    // A row typed Video stores the 320 width of the written picture; one typed Audio stores 0.
    EXPECT_EQ(rows.last()->width, c.type == "Video" ? 320 : 0);
  }
}

// An output with nothing to play is a failure: removed, not recorded, and the row's tooltip says why; as
// does ffmpeg's own last error line when it fails.
TEST(ConverterProcessService, AFailedRunKeepsWhyForTheRowAndLeavesNoFile) {
  const QString data = TestEnvironment::makeFolder("why-data");
  // One fresh table for both cases; it must still be empty at the end, so neither failure is
  // recorded.
  auto table = freshTable(data);
  const QString source = clip("why.mp4", shape(1));
  const struct {
    const char* what;
    QByteArray script;
    QString note;
  } cases[] = {
      {"unplayable output", "printf 0123456789 > \"$target\"\nexit 0",
       "The converted file holds no readable audio or video"},
      {"a full disk",
       "printf 01234 > \"$target\"\necho \"[mp4 @ 0x1] Error writing trailer: No space left on device\" >&2\n"
       "echo \"Error closing file $target: No space left on device\" >&2\necho \"Conversion failed!\" "
       ">&2\nexit 1",
       "Error closing file %1: No space left on device"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString output = TestEnvironment::makeFolder(QString("why-%1").arg(++n));
    auto job = probedJob(source, output);
    ASSERT_TRUE(job && job->converterInfo());
    auto runner =
        attachRunner(job, fakeConverter(QString("why-%1").arg(n), c.script), nullptr, nullptr, table);
    runner->startConvert();
    ASSERT_TRUE(waitUntilEnded(runner));
    EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
    const QString target = job->targetURL().toLocalFile();
    // ffmpeg's words name the target, not the hidden file it wrote.
    EXPECT_EQ(job->statusNote().toStdString(), QString(c.note).replace("%1", target).toStdString());
    // The output folder must hold no entry at all, hidden ones included: no target, temporary
    // output or leftover note.
    EXPECT_TRUE(QDir(output).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(table->selectAll().isEmpty());
  }
}

// The reason a failed run gives its row says what ended it: a signal by its number; an exit by ffmpeg's last
// line at error level, never one of the notices or warnings that follow it; nothing at error level, by the
// exit code. No pointer address is shown.
TEST(ConverterProcessService, AFailedRunSaysWhatEndedItNeverANotice) {
  const QString source = clip("ended.mp4", shape(1));
  // A warning line carrying a pointer address, added to most cases, so the note must skip it and
  // show no address.
  const QByteArray notice =
      "echo '[libvpx-vp9 @ 0x55d0c2a1e0c0] [warning] Neither bitrate nor constrained quality specified, "
      "using "
      "default CRF of 32' >&2\n";
  const struct {
    const char* what;
    QByteArray script;
    QString note;
    int signal = 0;  // what the row is told ended the run
  } cases[] = {
      {"killed by a signal", notice + "kill -9 $$", "ffmpeg was stopped by signal 9", 9},
      {"an error, then a notice",
       "echo '[libvpx-vp9 @ 0x55d0c2a1e0c0] [error] Failed to initialize encoder: Invalid parameter' >&2\n"
       "echo '[error] Error initializing output stream 0:0 -- Error while opening encoder' >&2\n" +
           notice + "echo '[info] Conversion failed!' >&2\nexit 1",
       "Error initializing output stream 0:0 -- Error while opening encoder"},
      {"an error of one part of ffmpeg",
       "echo '[libvpx-vp9 @ 0x55d0c2a1e0c0] [fatal] Failed to initialize encoder: Invalid parameter' >&2\n" +
           notice + "exit 1",
       "[libvpx-vp9] Failed to initialize encoder: Invalid parameter"},
      {"nothing at error level", notice + "exit 1", "ffmpeg exited with code 1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString output = TestEnvironment::makeFolder(QString("ended-%1").arg(++n));
    auto job = probedJob(source, output);
    ASSERT_TRUE(job && job->converterInfo());
    auto runner = attachRunner(job, fakeConverter(QString("ended-%1").arg(n), c.script));
    runner->startConvert();
    ASSERT_TRUE(waitUntilEnded(runner));
    EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
    EXPECT_EQ(job->statusNote().toStdString(), c.note.toStdString());
    EXPECT_EQ(job->stoppedBySignal(), c.signal);
    EXPECT_TRUE(QDir(output).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}

// The real ffmpeg killed while it converts to WebM, whose encoder has just written a notice: the row says
// that a signal stopped it.
TEST(ConverterProcessService, AConversionKilledBySignalNineSaysSo) {
  // A 20-second 640x480 clip keeps the real ffmpeg encoding long enough to be killed mid-run.
  const QString source = clip("killed.mp4", shape(20, 640, 480));
  FormatDetail webm;
  bool found = false;
  ConverterFormatInfo info("ConverterFormatList");
  info.loadFormats("Video");
  for (const FormatDetail& f : info.formatDetailArray) {
    // 167 is the video ID the catalogue test maps to vp9, so this picks WebM with VP9.
    if (f.suffix == ".webm" && f.videoID == 167) {
      webm = f;
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found) << "the catalogue names WebM with VP9";
  const QString output = TestEnvironment::makeFolder("killed");
  auto job = probedJob(source, output, webm);
  ASSERT_TRUE(job && job->converterInfo());
  auto runner = attachRunner(job, ClipMaker::ffmpegPath());
  runner->startConvert();
  pid_t ffmpeg = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Once it writes: the encoder has started and said its piece.
        if (QFileInfo(temporaryOutputOf(job->targetURL().toLocalFile())).size() == 0) return false;
        // Scans the test's descendant processes for a name starting with "ffmpeg"; if several
        // match, the last one found is killed.
        for (const auto& child : DownloadFixture::descendants()) {
          if (child.name.startsWith("ffmpeg")) ffmpeg = child.pid;
        }
        return ffmpeg != 0;
      },
      kWait));
  // The signal goes straight to ffmpeg, not through the runner, so the runner learns of it only
  // from the process's end.
  ASSERT_EQ(::kill(ffmpeg, SIGKILL), 0);
  ASSERT_TRUE(waitUntilEnded(runner));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::fail);
  EXPECT_EQ(job->statusNote().toStdString(), "ffmpeg was stopped by signal 9");
  EXPECT_EQ(job->stoppedBySignal(), 9);
  EXPECT_TRUE(QDir(output).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Another program holds the database while two conversions end, far longer than a record waits for it:
// each record is kept and tried again, its job says it waits, the second conversion runs meanwhile without
// waiting for the first one's record, and both are stored, once each, when the lock is let go; their notes
// and work folders go then, and only then.
TEST(ConverterProcessService, ARecordTheDatabaseRefusesWaitsForItAndTheNextJobDoesNot) {
  // A 300 ms busy timeout and 100 ms pause make many retries happen within the 1.5 s hold below.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(300));
  RecordWriter::setPauseForTesting(std::chrono::milliseconds(100));
  const QString data = TestEnvironment::makeFolder("held-data");
  auto table = freshTable(data);
  // A second connection takes an exclusive lock, so every insert by the table finds the database
  // busy until the rollback.
  SQLite::Database other((data + "/db.sqlite3").toStdString(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN EXCLUSIVE");
  LogCapture log;
  const QString output = TestEnvironment::makeFolder("held-out");
  CountingDelegate delegate;
  std::vector<std::shared_ptr<ConverterMetaInfo>> jobs;
  std::vector<std::shared_ptr<ConverterProcessService>> runners;
  for (const char* name : {"held-1.mp4", "held-2.mp4"}) {
    auto job = probedJob(clip(name, shape(1)), output);
    ASSERT_TRUE(job && job->converterInfo());
    // Both jobs share one output folder and one delegate, so the delegate's count totals the
    // records of both.
    runners.push_back(attachRunner(job, ClipMaker::ffmpegPath(), nullptr, &delegate, table));
    jobs.push_back(job);
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    // The second job starts while the first one's record still waits, showing that a waiting
    // record does not hold up the next run.
    runners[i]->startConvert();
    // The run is over as soon as ffmpeg is: the record waits apart from it.
    ASSERT_TRUE(waitUntilEnded(runners[i]));
    EXPECT_EQ(jobs[i]->convertStatus(), ConverterStatus::converted);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return jobs[i]->recordWait() == ConverterMetaInfo::RecordWait::databaseHeld; }, kWait));
    EXPECT_TRUE(QFileInfo::exists(jobs[i]->targetURL().toLocalFile()));
  }
  // Held past many waits: nothing is given up.
  QTest::qWait(1500);
  for (const auto& job : jobs) {
    EXPECT_EQ(job->recordWait(), ConverterMetaInfo::RecordWait::databaseHeld);
    EXPECT_FALSE(job->recordNotSaved());
  }
  // No record has been written yet, so the delegate has not been called.
  EXPECT_EQ(delegate.calls, 0);
  // The record still to write is noted beside each file.
  EXPECT_EQ(QDir(output).entryList({".fetchora-*"}, QDir::Dirs | QDir::Hidden).size(), 2);
  // Releasing the lock lets both waiting records go in; the delegate reaching 2 shows both were
  // stored.
  other.exec("ROLLBACK");
  ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.calls == 2; }, kWait));
  // The test settings go back to 0 before the remaining checks.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
  RecordWriter::setPauseForTesting(std::chrono::milliseconds(0));
  const auto rows = table->selectAll();
  ASSERT_EQ(rows.size(), 2);
  for (const auto& job : jobs) {
    EXPECT_EQ(job->recordWait(), ConverterMetaInfo::RecordWait::none);
    // Each target appears in exactly one row: retries never store a record twice.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const auto& row) { return row->url == job->targetURL(); }),
              1);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QDir(output).entryList({".fetchora-*"}, QDir::Dirs | QDir::Hidden).isEmpty(); }, kWait));
  // Busy refusals are retried quietly, never logged as an insert failure.
  EXPECT_EQ(log.count("Database insert fail"), 0);
}

// A record that fails for another reason than a busy database is not tried again: the file stays, the job
// says why for its row, and its note goes.
TEST(ConverterProcessService, ARecordThatCannotBeWrittenKeepsTheFileAndSaysSo) {
  const QString data = TestEnvironment::makeFolder("broken-data");
  auto table = freshTable(data);
  SQLite::Database other((data + "/db.sqlite3").toStdString(), SQLite::OPEN_READWRITE);
  // The table is replaced by one that has only id and a constrained title, so the insert cannot
  // succeed, and not because the database is busy.
  other.exec("DROP TABLE ConvertedInfo");
  other.exec("CREATE TABLE ConvertedInfo (id INTEGER PRIMARY KEY, title TEXT NOT NULL CHECK (title = ''))");
  LogCapture log;
  const QString output = TestEnvironment::makeFolder("broken-out");
  auto job = probedJob(clip("broken.mp4", shape(1)), output);
  ASSERT_TRUE(job && job->converterInfo());
  CountingDelegate delegate;
  auto runner = attachRunner(job, ClipMaker::ffmpegPath(), nullptr, &delegate, table);
  runner->startConvert();
  ASSERT_TRUE(waitUntilEnded(runner));
  // The job reports the record as not saved, yet stays converted with no record wait pending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return job->recordNotSaved(); }, kWait));
  EXPECT_EQ(job->convertStatus(), ConverterStatus::converted);
  EXPECT_EQ(job->recordWait(), ConverterMetaInfo::RecordWait::none);
  EXPECT_FALSE(job->statusNote().isEmpty());
  EXPECT_EQ(describe(streamsOf(job->targetURL().toLocalFile())), "h264 320x240 aac");
  // Exactly one failure line shows the insert was tried once and not retried.
  EXPECT_EQ(log.count("Database insert fail: "), 1);
  EXPECT_EQ(delegate.calls, 0);
  // The note folder beside the output goes even though the record was never stored.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QDir(output).entryList({".fetchora-*"}, QDir::Dirs | QDir::Hidden).isEmpty(); }, kWait));
}
