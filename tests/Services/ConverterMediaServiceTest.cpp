/*
 * Drives ConverterMediaService::addMedia over clips made with ffmpeg and checks what its callback
 * reports. A readable file gives a job named after the part of its file name before the first dot,
 * with a new entry at the end of FFmpegConvertService's converting list and the chosen format
 * applied. Any other file gives no job, a reason, and no entry. Every call goes through addMedia
 * below, which waits for the first report and then for the probe thread to drain, so a second
 * report would also be counted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <mutex>

#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Services/ConverterServices/ConverterMediaService.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

namespace {

// Milliseconds, as QTest::qWaitFor takes them, for a report or the draining barrier to arrive.
constexpr int kWait = 60000;

// Width and height -1 keep the source's frame size; the codec numbers are those
// ConverterMetaInfoTest calls kAAC and kH264, so jobs made with it target aac and h264.
const FormatDetail kMP4{"MP4", "Same as source", -1, -1, 86018, 27, ".mp4"};

QString clipFolder() {
  static const QString folder = TestEnvironment::makeFolder("probe clips");
  return folder;
}

QString clip(const QString& relative, const ClipMaker::Clip& shape = {}) {
  const QString path = clipFolder() + "/" + relative;
  // EXPECT_TRUE does not stop the test, so a clip that could not be made still returns its path
  // and its case fails on its own checks.
  EXPECT_TRUE(ClipMaker::make(path, shape)) << relative.toStdString();
  return path;
}

QString audioClip(const QString& relative) {
  ClipMaker::Clip shape;
  shape.video = false;
  shape.container = QFileInfo(relative).suffix();
  return clip(relative, shape);
}

QString stereoClip(const QString& relative) {
  ClipMaker::Clip shape;
  shape.audioChannels = 2;
  return clip(relative, shape);
}

// The same bytes under another name (the probe reads the content, the name gives the job's name).
QString copyAs(const QString& source, const QString& relative) {
  const QString path = clipFolder() + "/" + relative;
  // QFile::copy does not overwrite an existing file, so a copy left by an earlier call is removed
  // first.
  QFile::remove(path);
  EXPECT_TRUE(QFile::copy(source, path)) << relative.toStdString();
  return path;
}

struct Outcome {
  // How often the callback ran; every test expects exactly one.
  int calls = 0;
  std::shared_ptr<ConverterMetaInfo> job;
  bool notMedia = false;
  QString why;
};

// Fetchora's probe thread runs one probe after another; once a probe queued behind ours has reported, every
// report of ours has arrived and no second one can follow.
void drainProbeThread() {
  // The barrier is a conversion of a file that does not exist, whose callback only sets done; the
  // list checks in the tests count on it leaving no entry behind.
  std::atomic<bool> done{false};
  FFmpegConvertService::AddToConvertingList(
      ClipMaker::ffmpegPath(), QUrl::fromLocalFile("/nonexistent/barrier"),
      QUrl::fromLocalFile("/nonexistent/out"), MediaCodecID::none, MediaCodecID::none, "00:00:04",
      [&](bool, const QString&) { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWait));
}

Outcome addMedia(const QString& path, const QString& outputFolder, const FormatDetail& format = kMP4) {
  // The callback may run on the probe thread, so it holds the outcome and its mutex through shared
  // pointers and the test reads them only under the lock.
  auto outcome = std::make_shared<Outcome>();
  auto mutex = std::make_shared<std::mutex>();
  ConverterMediaService::addMedia(QUrl::fromLocalFile(path), QUrl::fromLocalFile(outputFolder),
                                  ClipMaker::ffmpegPath(), format,
                                  [outcome, mutex](ConverterMediaService::Added added) {
                                    const std::lock_guard lock(*mutex);
                                    ++outcome->calls;
                                    outcome->job = std::move(added.job);
                                    outcome->notMedia = added.notMedia;
                                    outcome->why = added.why;
                                  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::lock_guard lock(*mutex);
        return outcome->calls > 0;
      },
      kWait));
  // Waiting for the first report alone would miss a duplicate; after the drain any second call has
  // already raised calls.
  drainProbeThread();
  const std::lock_guard lock(*mutex);
  return *outcome;
}

}  // namespace

TEST(ConverterMediaService, AddedFilesBecomeJobsNamedAfterTheirFirstNamePiece) {
  const QString out = TestEnvironment::makeFolder("out");
  struct Case {
    QString path;
    QString name;
    QString identifier;
    QString mediaType;
    int channels;
  };
  // The first three share one clip's content, so only the name differs: holiday.2019.mp4 gives
  // holiday, and a leading dot is skipped, so .hidden.mov gives hidden.
  const Case cases[] = {
      {clip("clip.mov"), "clip", "9ti4hjNZJ9RvrTI8YDNdCQ==", "Video", 1},
      {copyAs(clip("clip.mov"), "holiday.2019.mp4"), "holiday", "edjjQIEvnbC7+lCL6zGd6g==", "Video", 1},
      {copyAs(clip("clip.mov"), ".hidden.mov"), "hidden", "Zi9wfVSR6bzoI4psC+khkA==", "Video", 1},
      {stereoClip("a b/stereo.mp4"), "stereo", ConverterMediaService::uniqueIdentifiedName("stereo"), "Video",
       2},
      {audioClip("sound.m4a"), "sound", ConverterMediaService::uniqueIdentifiedName("sound"), "Audio", 1},
      {clip("song.mp3", ClipMaker::mp3WithCover(2)), "song",
       ConverterMediaService::uniqueIdentifiedName("song"), "Audio", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const Outcome outcome = addMedia(c.path, out);
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_NE(outcome.job, nullptr);
    const ConverterMetaInfo& job = *outcome.job;
    EXPECT_EQ(job.name, c.name);
    EXPECT_EQ(job.uniqueIdentifiedName, c.identifier);
    EXPECT_EQ(job.originURL.toLocalFile(), c.path);
    EXPECT_EQ(job.targetURL().toLocalFile(), out + "/" + c.name + ".mp4");
    EXPECT_EQ(job.mediaType, c.mediaType);
    // soundTrack is the source's audio channel count: the default clip gives 1, stereoClip gives
    // 2.
    EXPECT_EQ(job.soundTrack, c.channels);
    EXPECT_EQ(job.convertStatus(), ConverterStatus::prepare);
    EXPECT_FALSE(job.fid().has_value());
    EXPECT_EQ(job.formatSetting().suffix, ".mp4");

    // The framework's new job is attached and the format applied to it.
    const auto info = job.converterInfo();
    ASSERT_NE(info, nullptr);
    // addMedia appends the job's framework entry, so once the barrier has gone through, that entry
    // is the list's last.
    EXPECT_EQ(info, FFmpegConvertService::ConvertingList().last());
    EXPECT_EQ(info->sourceMediaInfo().fileURL.toLocalFile(), c.path);
    EXPECT_EQ(info->targetMediaInfo().fileURL, job.targetURL());
    EXPECT_EQ(info->targetCodecInfo().audioCodec, MediaCodecID::aac);
    EXPECT_EQ(info->targetCodecInfo().videoCodec, MediaCodecID::h264);
    // kMP4 keeps the source's size, so a video clip's 320 pixel width carries over and an audio
    // clip's width stays -1.
    EXPECT_EQ(info->targetMediaInfo().width, c.mediaType == "Video" ? 320.0f : -1.0f);
  }
}

TEST(ConverterMediaService, SameNameInOneFolderSharesNameIdentifierAndTarget) {
  const QString out = TestEnvironment::makeFolder("same");
  const Outcome mov = addMedia(clip("twins/clip.mov"), out);
  const Outcome avi = addMedia(clip("twins/clip.avi"), out);
  ASSERT_NE(mov.job, nullptr);
  ASSERT_NE(avi.job, nullptr);
  // clip.mov and clip.avi both give the name clip, so in one output folder they share identifier
  // and target file, yet each gets its own framework job.
  EXPECT_EQ(mov.job->uniqueIdentifiedName, avi.job->uniqueIdentifiedName);
  EXPECT_EQ(mov.job->targetURL(), avi.job->targetURL());
  EXPECT_NE(mov.job->converterInfo(), avi.job->converterInfo());
}

// Each says why for the log, naming the file; only a file that was read and holds no media is said to be
// none, never one that could not be read (which may well be media).
TEST(ConverterMediaService, FilesThatGiveNoJobReportNoneOnceAndWhyAndAddNothing) {
  const QString out = TestEnvironment::makeFolder("none");
  const QString text = clipFolder() + "/notes.txt";
  ASSERT_TRUE(TestEnvironment::writeFile(text, "just some words\n"));
  const QString folder = clipFolder() + "/a folder.mp4";
  ASSERT_TRUE(QDir().mkpath(folder));
  FormatDetail unknownCodec = kMP4;
  // A video codec number that no codec Fetchora knows matches.
  unknownCodec.videoID = 987654321;

  struct Case {
    const char* what;
    QString path;
    FormatDetail format;
    bool notMedia;
  };
  // A name of dots only has no piece before its first dot, so a readable clip still gives no job;
  // only the text file, read and found to hold no media, is reported as not media.
  const Case cases[] = {
      {"text file", text, kMP4, true},
      {"missing file", clipFolder() + "/missing.mp4", kMP4, false},
      {"folder", folder, kMP4, false},
      {"name of dots only", copyAs(clip("clip.mov"), "..."), kMP4, false},
      {"codec Fetchora does not know", clip("clip.mov"), unknownCodec, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype before = FFmpegConvertService::ConvertingList().size();
    const Outcome outcome = addMedia(c.path, out, c.format);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.job, nullptr);
    EXPECT_EQ(outcome.notMedia, c.notMedia);
    EXPECT_TRUE(outcome.why.startsWith(c.path + ": ")) << outcome.why.toStdString();
    // The size taken before and after also spans the barrier that addMedia queues.
    EXPECT_EQ(FFmpegConvertService::ConvertingList().size(), before);
  }
}
