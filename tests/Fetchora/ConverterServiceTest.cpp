/*
 * Runs ConverterService and FFmpegConvertService against a real ffmpeg. The argument builders
 * (merge, video, audio) hand their list to a callback; addToConvert runs that list for a
 * DownloaderInfo task and reports progress plus one (ok, message) finish, while convert runs a
 * probed ConverterInfo job and reports an int code. The tests check the streams of the output,
 * that no existing file is ever overwritten, that a temporary name is claimed before ffmpeg
 * writes, and what remains after an interrupt, a deleted task, a shutdown or a killed application.
 * Shutdown and kill run inside child copies of this test binary, which disabled tests provide.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "ConverterTestSupport.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegArguments.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Process/ChildRun.h"
#include "Fetchora/Process/LeftoverSweep.h"

using namespace ConverterTestSupport;

namespace {

// Two cues of two seconds each, together covering the four seconds of the default DASH clip.
const char kVtt[] =
    "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nHello\n\n00:00:02.000 --> 00:00:04.000\nWorld\n";

// Paths of the separate video, audio and subtitle files of one DASH download.
struct DashFiles {
  QString video;
  QString audio;
  QString subtitle;
};

// What yt-dlp leaves in a work folder for a DASH format pair with English subtitles.
DashFiles dashFiles(double seconds = 4) {
  // The folder is named by the duration: dashFiles() gives "dash-4" and dashFiles(1) gives
  // "dash-1", so clips of different lengths never share files.
  const QString folder = clipFolder() + QString("/dash-%1").arg(seconds);
  ClipMaker::Clip video;
  video.audio = false;
  video.seconds = seconds;
  ClipMaker::Clip audio;
  audio.video = false;
  audio.seconds = seconds;
  audio.container = "m4a";
  DashFiles files{clip(QString("dash-%1/0#clip.mp4").arg(seconds), video),
                  clip(QString("dash-%1/1#clip.m4a").arg(seconds), audio), folder + "/0#clip.en.vtt"};
  TestEnvironment::writeFile(files.subtitle, kVtt);
  return files;
}

// An empty path gives an empty QUrl, never QUrl::fromLocalFile on an empty string.
QUrl url(const QString& path) {
  return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// Everything one addToConvert run hands back: its progress values, each finish, and whether any
// finish arrived on the thread that started the run.
struct RunRecord {
  Recorder<double> progress;
  Recorder<std::pair<bool, QString>> finishes;
  // Atomic because the finish callback writes it from the run's thread while the test reads it.
  std::atomic<bool> onCallerThread{false};
};

// The callbacks capture record by reference, so callers keep it alive until the run has finished.
void addToConvert(const std::shared_ptr<DownloaderInfo>& task, const QStringList& arguments,
                  RunRecord& record, const std::optional<QString>& program = ffmpeg()) {
  // Captured before the call so the finish callback can compare threads; the tests expect every
  // finish to arrive on another thread.
  QThread* caller = QThread::currentThread();
  ConverterService::addToConvert(
      program, task, arguments, [&record](double p) { record.progress.add(p); },
      [&record, caller](bool ok, const QString& message) {
        if (QThread::currentThread() == caller) {
          record.onCallerThread = true;
        }
        record.finishes.add({ok, message});
      });
}

// Only the duration is set: the clip's length in seconds, or 60 for slowEncode's minute-long
// source.
std::shared_ptr<DownloaderInfo> taskOf(int seconds) {
  auto task = std::make_shared<DownloaderInfo>();
  task->duration = seconds;
  return task;
}

// If the file cannot be opened, readAll returns nothing, and the digest is that of empty data.
QByteArray digest(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// A run that goes on until it is stopped: ffmpeg's own test picture, read at its own pace (-re).
QStringList slowEncode(const QString& target) {
  // With -re, ffmpeg reads its input in real time, so 60 seconds of testsrc2 at 25 fps take about
  // a minute. That leaves time to interrupt, kill or shut down the run while it is writing.
  return Fetchora::FFmpegArguments::head() +
         QStringList{"-re",  "-f",      "lavfi",   "-i",       "testsrc2=size=160x120:rate=25:duration=60",
                     "-c:v", "libx264", "-preset", "ultrafast"} +
         Fetchora::FFmpegArguments::tail(target);
}

// Probes a file into a conversion job, as the converter does when a file is added.
std::shared_ptr<ConverterInfo> jobOf(const QString& source, const QString& target, MediaCodecID audio,
                                     MediaCodecID video) {
  // Atomic because the callback may run on another thread. The callback sets done after assigning
  // job, so job is filled in by the time the wait below sees done.
  std::atomic<bool> done{false};
  std::shared_ptr<ConverterInfo> job;
  FFmpegConvertService::AddToConvertingList(ffmpeg(), url(source), url(target), audio, video, "00:00:04",
                                            [&](bool ok, const QString&) {
                                              if (ok) {
                                                // Takes the list's last entry as the job just added.
                                                // This holds only if no other job is added
                                                // meanwhile, which is why the tests remove each job
                                                // when they are done with it.
                                                job = FFmpegConvertService::ConvertingList().last();
                                              }
                                              done = true;
                                            });
  // EXPECT, not ASSERT, because ASSERT cannot return a value. On timeout or failure, job stays
  // null and callers check it with ASSERT_TRUE.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWait));
  return job;
}

// convert reports an int code instead of ok and message. The tests below expect 0 on success, -10
// after an interrupt and -1 when ffmpeg cannot run.
struct ConvertRecord {
  Recorder<double> progress;
  Recorder<int> codes;
};

void convert(const std::shared_ptr<ConverterInfo>& job, const QStringList& arguments, ConvertRecord& record,
             const std::optional<QString>& program = ffmpeg()) {
  ConverterService::convert(
      program, job, arguments, [&record](double p) { record.progress.add(p); },
      [&record](int code) { record.codes.add(code); });
}

// The first round merges three streams into an MP4. The second round aims at the same target and
// must fail with "File exists", leaving the first file's digest unchanged.
TEST(ConverterServiceTest, MergesDashStreamsWithSubtitleThenNeverOverwrites) {
  const DashFiles dash = dashFiles();
  const QString target = TestEnvironment::makeFolder("merge") + "/clip 240p 65k.mp4";

  QStringList arguments;
  ConverterService::Download_GetFastMergeString(url(dash.video), url(dash.audio), url(dash.subtitle), "en",
                                                url(target), [&](const QStringList& a) { arguments = a; });
  ASSERT_FALSE(arguments.isEmpty()) << "the builder hands its arguments over before it returns";
  // -nostdin keeps ffmpeg off the terminal, and -n makes it refuse an existing output; the second
  // round depends on -n.
  EXPECT_EQ(arguments.mid(0, 3), QStringList({"-hide_banner", "-nostdin", "-n"}));
  // The "file:" prefix makes ffmpeg take the target as a plain path, so a colon in a name is not
  // read as a protocol.
  EXPECT_EQ(arguments.last(), "file:" + target);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Round 0 has no file yet; round 1 records the first output so it can be compared after the
    // refused run.
    const QByteArray before = round == 0 ? QByteArray() : digest(target);
    auto task = taskOf(4);
    RunRecord record;
    addToConvert(task, arguments, record);
    // Loaded atomically because the run's thread may replace the shared pointer.
    const auto handle = std::atomic_load(&task->converterTask);
    ASSERT_TRUE(handle);
    // Both markers start at 0; InterruptedMergeLeavesNoPartialFile sets both to -1 to mark a
    // deleted task.
    EXPECT_EQ(handle->cancelMarker.load(), 0);
    EXPECT_EQ(handle->resultMarker.load(), 0);
    // The run is registered in taskInfo under this number while it lives, and is gone once it has
    // finished.
    const qint64 number = task->converterProcessID.load();
    EXPECT_GT(number, 0);
    EXPECT_EQ(ConverterService::taskInfo().count(number), 1u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return record.finishes.size() == 1; }, kWait));
    // Lets the ffmpeg thread finish what follows the callback before the registry is checked.
    drainFfmpegThread();
    ASSERT_EQ(record.finishes.size(), 1u);
    EXPECT_FALSE(record.onCallerThread.load());
    EXPECT_EQ(ConverterService::taskInfo().count(number), 0u);
    const auto [ok, message] = record.finishes.values().front();
    const auto progress = record.progress.values();
    // Counts exact 1.0 reports: a successful merge reports completion exactly once, a refused one
    // never does.
    const auto ones = std::count(progress.begin(), progress.end(), 1.0);

    if (round == 0) {
      EXPECT_TRUE(ok) << message.toStdString();
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 1.0);
      EXPECT_EQ(ones, 1);
      for (double p : progress) {
        EXPECT_TRUE(p >= 0 && p <= 1) << p;
      }
      const auto streams = streamsOf(target);
      ASSERT_EQ(streams.size(), 3u) << describe(streams).toStdString();
      EXPECT_EQ(streams[0].codec, "h264");
      // 320 is the clip's own width, copied rather than scaled.
      EXPECT_EQ(streams[0].width, 320);
      EXPECT_EQ(streams[1].codec, "aac");
      EXPECT_EQ(streams[2].codec, "mov_text");
      // The builder was given "en", and the container stores it as "eng".
      EXPECT_EQ(streams[2].language, "eng");
    } else {
      // The same target again: the finished output may not take the name, and the first file stays as it
      // was.
      EXPECT_FALSE(ok);
      // Only the first line is compared, because ffmpeg may add lines after the error.
      EXPECT_EQ(message.section('\n', 0, 0), target + ": File exists") << message.toStdString();
      // The refused run leaves no temporary output beside the target.
      EXPECT_TRUE(temporaryOutputsIn(QFileInfo(target).path()).isEmpty());
      EXPECT_EQ(ones, 0);
      EXPECT_EQ(digest(target), before);
    }
  }
}

// One builder call, with the arguments it must produce and the streams ffmpeg must then write.
struct BuilderCase {
  const char* name;
  enum { Merge, Video, Audio } builder;
  const char* target;
  const char* language;
  int bitRate;
  // Matched as one contiguous run in the space-joined list. For example, "-c:a copy -progress"
  // proves that nothing, such as -b:a, sits between the audio copy and -progress.
  QStringList expectedArguments;  // a run of them, in order
  QStringList expectedStreams;    // "type:codec[:language]"
  // The default lets every case except the HLS one leave it out.
  QString source = {};            // the video builder's input; empty: an MP4 with its sound
};

// Streams the container takes are copied, the others re-encoded with its own codec; subtitles become the
// container's text format.
TEST(ConverterServiceTest, BuildersCopyWhatTheContainerTakes) {
  const DashFiles dash = dashFiles(1);
  ClipMaker::Clip withSound;
  withSound.seconds = 1;
  const QString muxed = clip("one second.mp4", withSound);
  // What an HLS download leaves when the downloader does not remux it: MPEG-TS under an ".mp4" name.
  ClipMaker::Clip transportStream = withSound;
  // MPEG-TS inside a file whose name says MP4, as the comment above describes.
  transportStream.extraArgs = {"-c:v", "libx264", "-c:a", "aac", "-f", "mpegts"};
  const QString hls = clip("hls one second.mp4", transportStream);

  const BuilderCase cases[] = {
      {"mkv merge",
       BuilderCase::Merge,
       "merged.mkv",
       "ja",
       0,
       {"-c:v", "copy", "-c:a", "copy", "-c:s", "srt", "-metadata:s:s:0", "language=jpn"},
       {"video:h264", "audio:aac", "subtitle:subrip:jpn"}},
      {"webm merge",
       BuilderCase::Merge,
       "merged.webm",
       "en-US",
       0,
       {"-c:v", "libvpx-vp9", "-c:a", "libopus", "-c:s", "webvtt"},
       {"video:vp9", "audio:opus", "subtitle:webvtt:eng"}},
      {"video with its sound into mkv",
       BuilderCase::Video,
       "video.mkv",
       "en",
       0,
       {"-map", "0:v:0", "-map", "0:a:0?", "-map", "1:s:0", "-c:v", "copy", "-c:a", "copy"},
       {"video:h264", "audio:aac", "subtitle:subrip:eng"}},
      {"video into a container without text subtitles",
       BuilderCase::Video,
       "video.avi",
       "en",
       0,
       {"-c:v", "copy", "-c:a", "copy", "-progress"},
       {"video:h264", "audio:aac"}},
      {"audio re-encoded at the chosen rate",
       BuilderCase::Audio,
       "sound.mp3",
       "",
       96,
       {"-map", "0:a:0", "-c:a", "libmp3lame", "-b:a", "96k"},
       {"audio:mp3"}},
      {"audio copied, rate unused",
       BuilderCase::Audio,
       "sound.m4a",
       "",
       96,
       {"-c:a", "copy", "-progress"},
       {"audio:aac"}},
      // The one pass does what the downloader's fixup would have done: AAC out of MPEG-TS loses its ADTS
      // headers.
      {"HLS download into mp4",
       BuilderCase::Video,
       "hls.mp4",
       "en",
       0,
       {"-c:v", "copy", "-c:a", "copy", "-bsf:a", "aac_adtstoasc", "-c:s", "mov_text"},
       {"video:h264", "audio:aac", "subtitle:mov_text:eng"},
       hls},
  };
  const QString folder = TestEnvironment::makeFolder("builders");
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = folder + "/" + c.target;
    QStringList arguments;
    auto take = [&](const QStringList& a) { arguments = a; };
    switch (c.builder) {
      case BuilderCase::Merge:
        ConverterService::Download_GetFastMergeString(url(dash.video), url(dash.audio), url(dash.subtitle),
                                                      c.language, url(target), take);
        break;
      case BuilderCase::Video:
        ConverterService::Download_GetFastConvertVideoString(
            url(c.source.isEmpty() ? muxed : c.source), url(dash.subtitle), c.language, url(target), take);
        break;
      case BuilderCase::Audio:
        ConverterService::Download_GetFastConvertAudioString(url(dash.audio), url(target), c.bitRate, take);
        break;
    }
    const QString joined = arguments.join(' ');
    // Checks order and adjacency, not positions in the list.
    EXPECT_TRUE(joined.contains(c.expectedArguments.join(' '))) << joined.toStdString();
    // A bit rate was given but the audio is copied, so -b:a must not appear; a copied stream keeps
    // its own rate.
    if (c.bitRate > 0 && c.expectedArguments.contains("copy")) {
      EXPECT_FALSE(arguments.contains("-b:a")) << joined.toStdString();
    }
    // Only the HLS case expects the filter, so every other builder must leave it out.
    if (!c.expectedArguments.contains("-bsf:a")) {
      EXPECT_FALSE(arguments.contains("-bsf:a")) << "only AAC out of MPEG-TS needs the filter";
    }

    RunRecord record;
    addToConvert(taskOf(1), arguments, record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.finishes.size() == 1; }, kWait));
    EXPECT_TRUE(record.finishes.values().front().first)
        << record.finishes.values().front().second.toStdString();
    QStringList seen;
    for (const Stream& s : streamsOf(target)) {
      // Subtitles are compared with their language; other streams by type and codec only.
      seen << (s.type == "subtitle" ? s.type + ":" + s.codec + ":" + s.language : s.type + ":" + s.codec);
    }
    EXPECT_EQ(seen, c.expectedStreams);
  }
}

TEST(ConverterServiceTest, WithoutFfmpegNothingRuns) {
  const QString notAProgram = clipFolder() + "/not-a-program";
  TestEnvironment::writeFile(notAProgram, "no program at all\n");
  QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Each entry gives a program and whether the exact "ffmpeg not found" message is expected. No
  // value, an empty path, a missing file and a folder all count as missing. The text file exists
  // but cannot be executed, so its failure only needs some message.
  const std::pair<std::optional<QString>, bool> programs[] = {{std::nullopt, true},
                                                              {QString(), true},
                                                              {clipFolder() + "/no-such-ffmpeg", true},
                                                              {clipFolder(), true},
                                                              // There, but the system cannot run it.
                                                              {notAProgram, false}};
  const DashFiles dash = dashFiles(1);
  const QString target = TestEnvironment::makeFolder("no-ffmpeg") + "/out.mp4";
  for (const auto& [program, missing] : programs) {
    SCOPED_TRACE(program.value_or("none").toStdString());
    QStringList arguments;
    ConverterService::Download_GetFastConvertAudioString(url(dash.audio), url(target), 0,
                                                         [&](const QStringList& a) { arguments = a; });
    RunRecord record;
    addToConvert(taskOf(1), arguments, record, program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.finishes.size() == 1; }, kWait));
    const auto [ok, message] = record.finishes.values().front();
    EXPECT_FALSE(ok);
    if (missing) {
      EXPECT_EQ(message, "ffmpeg not found");
    } else {
      EXPECT_FALSE(message.isEmpty());
    }
    // Even a failure found before anything runs is reported off the caller's thread.
    EXPECT_FALSE(record.onCallerThread.load());

    ConvertRecord converted;
    // A job built directly, never added through AddToConvertingList.
    auto job = std::make_shared<ConverterInfo>(-1);
    convert(job, arguments, converted, program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return converted.codes.size() == 1; }, kWait));
    drainFfmpegThread();
    // convert reports -1 when the program cannot be run, and no output is written.
    EXPECT_EQ(converted.codes.values(), std::vector<int>{-1});
    EXPECT_FALSE(QFileInfo::exists(target));
  }
}

// ffmpeg writes only under a name the run's list on disk claims: a file a kill would leave there unclaimed
// would stay in the user's folder for good. Without the claim nothing runs, and the end says why.
TEST(ConverterServiceTest, NoMergeRunsWithoutItsTemporaryNameClaimed) {
  const DashFiles dash = dashFiles(1);
  const QString target = TestEnvironment::makeFolder("unclaimed") + "/out.mp4";
  QStringList arguments;
  ConverterService::Download_GetFastConvertAudioString(url(dash.audio), url(target), 0,
                                                       [&](const QStringList& a) { arguments = a; });
  RunRecord record;
  {
    // While blocked lives, the run's claim on its temporary name cannot be recorded. The run must
    // therefore end without starting ffmpeg, and the finish arrives inside this scope.
    ClaimsListBlocked blocked;
    addToConvert(taskOf(1), arguments, record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.finishes.size() == 1; }, kWait));
  }
  drainFfmpegThread();
  const auto [ok, message] = record.finishes.values().front();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(message.contains(target)) << message.toStdString();
  // The folder is left with no entries at all, hidden temporary files included.
  EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

// An interrupt through taskInfo() without the task's markers is a failure; a deleted task (cancelMarker -1)
// hears nothing. Both leave no partial file.
TEST(ConverterServiceTest, InterruptedMergeLeavesNoPartialFile) {
  // The same slow run twice: a plain interrupt reports a failure, while a deleted task (both
  // markers -1) receives no finish.
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "task deleted" : "interrupted");
    const QString target = TestEnvironment::makeFolder(deleted ? "deleted" : "interrupted") + "/partial.mp4";
    auto task = taskOf(60);
    RunRecord record;
    addToConvert(task, slowEncode(target), record);
    // Waits for progress and a temporary output, so the interrupt lands while ffmpeg is writing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return record.progress.size() > 0 && !temporaryOutputOf(target).isEmpty(); }, kWait));

    // runs is a copy, so the iterator and run->first stay valid after the live registry drops the
    // entry.
    const auto runs = ConverterService::taskInfo();
    const auto run = runs.find(task->converterProcessID.load());
    ASSERT_NE(run, runs.end());
    if (deleted) {
      // Set before the interrupt, so the run already sees the task as deleted when it ends.
      std::atomic_load(&task->converterTask)->cancelMarker = -1;
      std::atomic_load(&task->converterTask)->resultMarker = -1;
    }
    const size_t progressAtInterrupt = record.progress.size();
    run->second->interrupt();

    if (deleted) {
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return ConverterService::taskInfo().count(run->first) == 0; }, kWait));
      drainFfmpegThread();
      EXPECT_EQ(record.finishes.size(), 0u);
      // At most one progress report, one already on its way, may arrive after the interrupt.
      EXPECT_LE(record.progress.size(), progressAtInterrupt + 1);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return record.finishes.size() == 1; }, kWait));
      EXPECT_FALSE(record.finishes.values().front().first);
      const auto progress = record.progress.values();
      // An interrupted merge never reports completion.
      EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(temporaryOutputsIn(QFileInfo(target).path()).isEmpty());
    // No process still has the target on its command line.
    EXPECT_EQ(processesNaming(target), 0);
  }
}

// video and audio are raw MediaCodecID values; width and height go into the target's media info.
// In the cases below, -1 for both keeps the source's size.
struct ConvertCase {
  const char* name;
  QString source;
  const char* target;
  qint64 video;
  qint64 audio;
  float width;
  float height;
  QStringList expectedStreams;  // "type:codec[:WxH]"
};

TEST(ConverterServiceTest, ConvertsToTheTargetCodecsAndSize) {
  ClipMaker::Clip tenSeconds;
  tenSeconds.seconds = 10;
  const QString source = clip("ten seconds.mp4", tenSeconds);
  // An MP3 whose cover picture must not count as video: the MP4 gets only sound, even though a
  // video codec and a 64x64 size are asked for.
  const QString cover = clip("song with cover.mp3", ClipMaker::mp3WithCover());
  const ConvertCase cases[] = {
      {"smaller",
       source,
       "deeper/folder/small.mp4",
       27,
       86018,
       160,
       120,
       {"video:h264:160x120", "audio:aac"}},
      {"odd size made even", source, "odd.mp4", 27, 86018, 161.7f, 121, {"video:h264:160x120", "audio:aac"}},
      {"sound only", source, "sound.mp3", 0, 86017, -1, -1, {"audio:mp3"}},
      {"picture only, own size", source, "silent.avi", 12, 0, -1, -1, {"video:mpeg4:320x240"}},
      {"a cover is no video", cover, "cover.mp4", 27, 86018, 64, 64, {"audio:aac"}},
  };
  const QString folder = TestEnvironment::makeFolder("converted");
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = folder + "/" + c.target;
    auto job =
        jobOf(c.source, target, *MediaCodecID::fromRawValue(c.audio), *MediaCodecID::fromRawValue(c.video));
    ASSERT_TRUE(job);
    // The size is set after probing and before the arguments are built from the job.
    job->updateTargetMediaInfo([&](MediaFileInfo& info) {
      info.width = c.width;
      info.height = c.height;
    });
    const QStringList arguments = ConverterService::Convert_GetConvertString(job, 10);
    // No -t cut-off, so the whole source is converted.
    EXPECT_FALSE(arguments.contains("-t"));
    ConvertRecord record;
    convert(job, arguments, record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.codes.size() == 1; }, kWait));
    drainFfmpegThread();
    EXPECT_EQ(record.codes.values(), std::vector<int>{0}) << arguments.join(' ').toStdString();
    const auto progress = record.progress.values();
    EXPECT_FALSE(progress.empty());
    for (double p : progress) {
      // Strictly below 1, unlike a merge, whose last report is exactly 1.0.
      EXPECT_TRUE(p >= 0 && p < 1) << p;
    }
    QStringList seen;
    for (const Stream& s : streamsOf(target)) {
      seen << (s.type == "video" ? QString("%1:%2:%3x%4").arg(s.type, s.codec).arg(s.width).arg(s.height)
                                 : s.type + ":" + s.codec);
    }
    EXPECT_EQ(seen, c.expectedStreams) << arguments.join(' ').toStdString();
    // Removing the job keeps jobOf's "last entry" pick correct for the next case.
    FFmpegConvertService::removeFromConvertingList(job->converterID());
  }
}

TEST(ConverterServiceTest, ConvertNeverReplacesAFile) {
  const QString target = TestEnvironment::makeFolder("occupied") + "/taken.mp4";
  // The user's own file already sits at the target, so the conversion must fail rather than
  // replace it.
  TestEnvironment::writeFile(target, "the user's own file");
  auto job = jobOf(clip("clip.mp4", {}), target, MediaCodecID::aac, MediaCodecID::h264);
  ASSERT_TRUE(job);
  ConvertRecord record;
  convert(job, ConverterService::Convert_GetConvertString(job, 4), record);
  ASSERT_TRUE(QTest::qWaitFor([&] { return record.codes.size() == 1; }, kWait));
  const int code = record.codes.values().front();
  EXPECT_NE(code, 0);
  // Not 0 and not -10: the run failed, and was not interrupted.
  EXPECT_NE(code, -10);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "the user's own file");
  FFmpegConvertService::removeFromConvertingList(job->converterID());
}

TEST(ConverterServiceTest, InterruptTaskEndsTheRunThenReportsMinusTen) {
  const QString target = TestEnvironment::makeFolder("stopped") + "/long.mp4";
  auto job = jobOf(clip("clip.mp4", {}), target, MediaCodecID::aac, MediaCodecID::h264);
  ASSERT_TRUE(job);

  // Not converting: the interrupt-done function runs at once.
  bool ranAtOnce = false;
  // A job that is not converting gets its interrupt-done function called at once, before
  // InterruptTask returns.
  FFmpegConvertService::InterruptTask(job, [&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);

  ConvertRecord record;
  Recorder<QString> order;
  // Stays -1 unless the interrupt-done function runs.
  std::atomic<int> writersAtDone{-1};
  ConverterService::convert(
      ffmpeg(), job, slowEncode(target), [&](double p) { record.progress.add(p); },
      [&](int code) {
        order.add(QString("finish %1").arg(code));
        record.codes.add(code);
      });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return record.progress.size() > 0 && !temporaryOutputOf(target).isEmpty(); }, kWait));
  FFmpegConvertService::InterruptTask(job, [&] {
    writersAtDone = processesNaming(target);
    order.add("interrupted");
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return record.codes.size() == 1; }, kWait));
  drainFfmpegThread();
  // The interrupt-done function runs before the finish, which reports -10.
  EXPECT_EQ(order.values(), (std::vector<QString>{"interrupted", "finish -10"}));
  EXPECT_EQ(writersAtDone.load(), 0) << "the interrupt-done function runs after ffmpeg exited";
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(temporaryOutputsIn(QFileInfo(target).path()).isEmpty());
  FFmpegConvertService::removeFromConvertingList(job->converterID());
}

// An ffmpeg that ignores SIGINT is still stopped, within the escalation's bounds, and the next conversion
// runs: a stuck tool never holds the queue.
TEST(ConverterServiceTest, AnFfmpegThatIgnoresTheInterruptIsStillStopped) {
  // Ignores SIGINT and loops forever, so only the stop's later escalation can end it.
  const QString standIn = TestEnvironment::makeFolder("deaf-ffmpeg") + "/ffmpeg";
  TestEnvironment::writeFile(standIn, "#!/bin/sh\ntrap '' INT\nwhile :; do sleep 0.1; done\n");
  QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString target = TestEnvironment::makeFolder("deaf") + "/never.mp4";
  auto job = jobOf(clip("clip.mp4", {}), target, MediaCodecID::aac, MediaCodecID::h264);
  ASSERT_TRUE(job);
  ConvertRecord record;
  ConverterService::convert(
      standIn, job, slowEncode(target), [&](double p) { record.progress.add(p); },
      [&](int code) { record.codes.add(code); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return processesNaming(target) > 0; }, kWait));
  QElapsedTimer timer;
  timer.start();
  FFmpegConvertService::InterruptTask(job, {});
  // Both escalation delays plus three seconds of slack.
  const auto bound =
      Fetchora::ChildRun::kTermAfter + Fetchora::ChildRun::kKillAfter + std::chrono::seconds(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return record.codes.size() == 1; }, int(bound.count())));
  EXPECT_LT(timer.elapsed(), bound.count());
  EXPECT_EQ(record.codes.values().front(), -10);
  EXPECT_EQ(processesNaming(target), 0);
  FFmpegConvertService::removeFromConvertingList(job->converterID());

  const QString next = TestEnvironment::makeFolder("after-deaf") + "/next.mp4";
  auto nextJob = jobOf(clip("clip.mp4", {}), next, MediaCodecID::aac, MediaCodecID::h264);
  ASSERT_TRUE(nextJob);
  ConvertRecord nextRecord;
  // A null progress callback is accepted.
  ConverterService::convert(ffmpeg(), nextJob, ConverterService::Convert_GetConvertString(nextJob, 4),
                            nullptr, [&](int code) { nextRecord.codes.add(code); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return nextRecord.codes.size() == 1; }, kWait));
  EXPECT_EQ(nextRecord.codes.values().front(), 0);
  EXPECT_TRUE(QFileInfo::exists(next));
  FFmpegConvertService::removeFromConvertingList(nextJob->converterID());
}

// shutdown() ends the whole process's Fetchora for good, so it runs in a child test process.
TEST(ConverterServiceTest, ShutdownEndsFfmpegAndRemovesThePartialTarget) {
  const QString target = TestEnvironment::makeFolder("shutdown") + "/partial.mp4";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("FETCHORA_SHUTDOWN_TARGET", target);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Runs this same binary, filtered to the child test. The disabled-tests flag is needed because
  // the child's name starts with DISABLED_.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=ConverterShutdownChild.*"});
  ASSERT_TRUE(child.waitForFinished(kWait));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 alone would also follow a filter that matched nothing; the OK line proves the
  // child test ran and passed.
  EXPECT_TRUE(output.contains("[       OK ] ConverterShutdownChild")) << output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(temporaryOutputsIn(QFileInfo(target).path()).isEmpty());
  EXPECT_EQ(processesNaming(target), 0);
}

// Disabled so that CTest lists only the parent; the parent runs it in its own process.
TEST(ConverterShutdownChild, DISABLED_ShutdownDuringAConversion) {
  // Only the parent sets this variable, so a standalone run skips.
  const QString target = qEnvironmentVariable("FETCHORA_SHUTDOWN_TARGET");
  if (target.isEmpty()) {
    GTEST_SKIP() << "runs inside ShutdownEndsFfmpegAndRemovesThePartialTarget";
  }
  auto job = jobOf(clip("clip.mp4", {}), target, MediaCodecID::aac, MediaCodecID::h264);
  ASSERT_TRUE(job);
  ConvertRecord record;
  convert(job, slowEncode(target), record);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return record.progress.size() > 0 && !temporaryOutputOf(target).isEmpty(); }, kWait));
  ASSERT_EQ(processesNaming(target), 1);
  // Shutdown must have ended ffmpeg and removed the target by the time it returns.
  Fetchora::shutdown();
  EXPECT_EQ(processesNaming(target), 0);
  EXPECT_FALSE(QFileInfo::exists(target));
  drainFfmpegThread();
  // After shutdown, no code is reported, even once the ffmpeg thread is drained.
  EXPECT_EQ(record.codes.size(), 0u) << "no callback once the application quits";
  EXPECT_FALSE(QFileInfo::exists(target));
}

// A killed application cannot tidy up: whatever it was writing must not look like a finished file, and the
// next launch removes it. The run goes on in a child process that the test kills outright.
TEST(ConverterServiceTest, AKilledApplicationLeavesNoFileUnderTheTargetsName) {
  for (const QString mode : {"conversion", "merge"}) {
    SCOPED_TRACE(mode.toStdString());
    const QString folder = TestEnvironment::makeFolder("killed-" + mode);
    const QString target = folder + "/big.mp4";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FETCHORA_KILLED_TARGET", target);
    environment.insert("FETCHORA_KILLED_MODE", mode);
    // A later launch of the same user finds the killed run's claims in the data folder they share.
    environment.insert("FETCHORA_KILLED_DATA", Fetchora::InfoJsonStore::dataFolder());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=ConverterKilledChild.*"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Reads the child's output in short waits. The loop ends on the marker or on an early
          // exit, and the next assert tells the two apart.
          child.waitForReadyRead(10);
          return child.readAllStandardOutput().contains("WRITING") || child.state() == QProcess::NotRunning;
        },
        kWait));
    // If the child ended early, its error output shows why.
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    // QProcess::kill sends SIGKILL, so the child gets no chance to tidy up.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(kWait));
    // Waits until no process names the target, so nothing is still writing in the folder when it
    // is inspected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return processesNaming(target) == 0; }, kWait));

    EXPECT_FALSE(QFileInfo::exists(target));
    const QStringList left = temporaryOutputsIn(folder);
    ASSERT_EQ(left.size(), 1);
    // The leftover starts with a dot and the target's file name, so it is hidden and never looks
    // like big.mp4 itself.
    EXPECT_TRUE(left.first().startsWith(".big.mp4.quillon-")) << left.first().toStdString();
    // The sweep reports this leftover among the files it removed, and the folder is empty
    // afterwards.
    EXPECT_TRUE(Fetchora::LeftoverSweep::removeLeftovers({}).removed.contains(folder + "/" + left.first()));
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}

// Disabled so that CTest lists only the parent; the parent runs it in its own process and kills it.
TEST(ConverterKilledChild, DISABLED_RunUntilKilled) {
  const QString target = qEnvironmentVariable("FETCHORA_KILLED_TARGET");
  if (target.isEmpty()) {
    GTEST_SKIP() << "runs inside AKilledApplicationLeavesNoFileUnderTheTargetsName";
  }
  // Uses the same data folder the parent will sweep from.
  Fetchora::InfoJsonStore::setDataFolder(qEnvironmentVariable("FETCHORA_KILLED_DATA"));
  RunRecord merged;
  ConvertRecord converted;
  std::shared_ptr<ConverterInfo> job;
  if (qEnvironmentVariable("FETCHORA_KILLED_MODE") == "merge") {
    // Merge mode goes through addToConvert with a 60-second task; conversion mode goes through
    // convert on a probed job.
    addToConvert(taskOf(60), slowEncode(target), merged);
  } else {
    job = jobOf(clip("clip.mp4", {}), target, MediaCodecID::aac, MediaCodecID::h264);
    ASSERT_TRUE(job);
    convert(job, slowEncode(target), converted);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return merged.progress.size() + converted.progress.size() > 0 && !temporaryOutputOf(target).isEmpty();
      },
      kWait));
  // The marker the parent waits for. It is flushed because stdout is a pipe and would otherwise
  // stay buffered.
  std::printf("WRITING\n");
  std::fflush(stdout);
  // Waits for the parent's kill; reaching the failure below means the kill never came.
  QTest::qWait(kWait);
  ADD_FAILURE() << "not killed";
}

}  // namespace
