/*
 * Checks how a ConverterMetaInfo record turns a FormatDetail into the target of its attached
 * ConverterInfo framework job. applyFormatSetting takes the format's codec numbers as given and
 * fills a -1 width or height from the source. updateFormatSetting, used for a later choice, drops
 * any stream or frame size the source lacks. selectAudioTrack switches the target's audio between
 * none and the format's codec, and a new suffix renames the target file in both the record and the
 * framework job. The last test reads file sizes through URLFileSize.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/ConverterServices/URLFileSize.h"

namespace {

// Raw codec numbers as FormatDetail carries them, compared with MediaCodecID::rawValue(); a target
// without a stream holds 0.
constexpr qint64 kAAC = 86018;
constexpr qint64 kH264 = 27;
constexpr qint64 kMP3 = 86017;
constexpr qint64 kHEVC = 173;

FormatDetail format(qint64 width, qint64 height, qint64 audioID, qint64 videoID,
                    const QString& suffix = ".mp4") {
  // Field order is name, description, width, height, audio codec, video codec, suffix.
  return FormatDetail{"MP4", "Same as source", width, height, audioID, videoID, suffix};
}

// A framework job as the probe would list it, for a source with the given streams and frame size.
std::shared_ptr<ConverterInfo> frameworkJob(MediaCodecID sourceAudio, MediaCodecID sourceVideo, float width,
                                            float height) {
  auto info = std::make_shared<ConverterInfo>(1);
  info->setSourceCodecInfo(MediaCodecInfo{sourceAudio, sourceVideo});
  MediaFileInfo source;
  source.width = width;
  source.height = height;
  info->setSourceMediaInfo(source);
  // The target starts as a copy of the source, so before any format is applied it already has the
  // source's frame size.
  info->setTargetMediaInfo(source);
  return info;
}

std::shared_ptr<ConverterMetaInfo> job(const FormatDetail& chosen, std::shared_ptr<ConverterInfo> info) {
  // Every record is the same clip going from /in/clip.mov to /out/clip.mp4; only the chosen format
  // and the framework job, which may be null, differ.
  auto record = std::make_shared<ConverterMetaInfo>(
      "clip", "9ti4hjNZJ9RvrTI8YDNdCQ==", QUrl::fromLocalFile("/in/clip.mov"),
      QUrl::fromLocalFile("/out/clip.mp4"), 2, "Video", chosen);
  record->setConverterInfo(std::move(info));
  return record;
}

struct Target {
  qint64 audio;
  qint64 video;
  float width;
  float height;
};

// Precondition: the record has a framework job, since converterInfo() is dereferenced directly.
Target targetOf(const ConverterMetaInfo& record) {
  const auto info = record.converterInfo();
  const MediaCodecInfo codecs = info->targetCodecInfo();
  const MediaFileInfo media = info->targetMediaInfo();
  return {codecs.audioCodec.rawValue(), codecs.videoCodec.rawValue(), media.width, media.height};
}

void expectTarget(const ConverterMetaInfo& record, const Target& expected, const char* what) {
  const Target actual = targetOf(record);
  EXPECT_EQ(actual.audio, expected.audio) << what;
  EXPECT_EQ(actual.video, expected.video) << what;
  EXPECT_EQ(actual.width, expected.width) << what;
  EXPECT_EQ(actual.height, expected.height) << what;
}

}  // namespace

TEST(ConverterMetaInfo, ApplyingTheFormatTakesItsCodecsAsTheyAreAndTheSourceSizeForMinusOne) {
  struct Case {
    const char* what;
    FormatDetail format;
    MediaCodecID sourceAudio;
    Target expected;
  };
  // One side kept traces the rule: width -1 takes the source's 1280 and height 480 is the
  // format's, giving 1280 by 480; with video codec 0 the size is not filled and stays -1 by -1.
  const Case cases[] = {
      {"same as source", format(-1, -1, kAAC, kH264), MediaCodecID::aac, {kAAC, kH264, 1280, 720}},
      {"fixed size", format(640, 360, kAAC, kH264), MediaCodecID::aac, {kAAC, kH264, 640, 360}},
      {"one side kept", format(-1, 480, kAAC, kH264), MediaCodecID::aac, {kAAC, kH264, 1280, 480}},
      {"no video codec keeps the format's size",
       format(-1, -1, kMP3, 0),
       MediaCodecID::aac,
       {kMP3, 0, -1, -1}},
      // The first application does not look at the source's streams.
      {"audio codec on a silent source",
       format(-1, -1, kAAC, kH264),
       MediaCodecID::none,
       {kAAC, kH264, 1280, 720}},
  };
  for (const Case& c : cases) {
    auto record = job(c.format, frameworkJob(c.sourceAudio, MediaCodecID::h264, 1280, 720));
    record->applyFormatSetting();
    expectTarget(*record, c.expected, c.what);
  }
}

TEST(ConverterMetaInfo, ChoosingAFormatLaterNeverAddsAStreamTheSourceLacks) {
  struct Case {
    const char* what;
    MediaCodecID sourceAudio;
    MediaCodecID sourceVideo;
    float sourceWidth;
    FormatDetail chosen;
    Target expected;
  };
  // A source without audio gets audio 0 though the format asks for AAC. An audio-only source
  // ignores the format's 640 by 360 and keeps -1 by -1. A source width of -1 stays -1 while the
  // height is filled with 720.
  const Case cases[] = {
      {"video with audio",
       MediaCodecID::aac,
       MediaCodecID::h264,
       1280,
       format(-1, -1, kMP3, kHEVC, ".mkv"),
       {kMP3, kHEVC, 1280, 720}},
      {"source without audio",
       MediaCodecID::none,
       MediaCodecID::h264,
       1280,
       format(854, 480, kAAC, kH264),
       {0, kH264, 854, 480}},
      {"source without picture size",
       MediaCodecID::aac,
       MediaCodecID::h264,
       -1,
       format(-1, -1, kAAC, kH264),
       {kAAC, kH264, -1, 720}},
      {"audio-only source",
       MediaCodecID::aac,
       MediaCodecID::none,
       -1,
       format(640, 360, kAAC, kH264),
       {kAAC, 0, -1, -1}},
      {"audio-only format",
       MediaCodecID::aac,
       MediaCodecID::h264,
       1280,
       format(-1, -1, kAAC, 0),
       {kAAC, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    auto record =
        job(format(-1, -1, kAAC, kH264), frameworkJob(c.sourceAudio, c.sourceVideo, c.sourceWidth, 720));
    record->applyFormatSetting();
    record->updateFormatSetting(c.chosen);
    expectTarget(*record, c.expected, c.what);
    EXPECT_EQ(record->formatSetting().suffix, c.chosen.suffix) << c.what;
  }
  // Both sides unknown: the frame size is dropped too.
  auto sizeless =
      job(format(-1, -1, kAAC, kH264), frameworkJob(MediaCodecID::aac, MediaCodecID::h264, -1, -1));
  // updateFormatSetting runs here without applyFormatSetting first, on a source of unknown size.
  sizeless->updateFormatSetting(format(-1, -1, kAAC, kH264));
  expectTarget(*sizeless, {kAAC, kH264, -1, -1}, "width and height -1");
}

TEST(ConverterMetaInfo, AudioTrackMenuDropsAudioOnlyForExactlyNone) {
  auto record =
      job(format(-1, -1, kAAC, kH264), frameworkJob(MediaCodecID::aac, MediaCodecID::h264, 1280, 720));
  record->applyFormatSetting();
  // Run in order on one record, so each title acts on what the one before left: only exactly None
  // clears audio to 0; any other title, even none in lower case, restores the format's AAC.
  const std::pair<const char*, qint64> cases[] = {
      {"None", 0}, {"none", kAAC}, {"None", 0}, {"Track 1", kAAC}};
  for (const auto& [title, audio] : cases) {
    record->selectAudioTrack(title);
    EXPECT_EQ(targetOf(*record).audio, audio) << title;
    EXPECT_EQ(targetOf(*record).video, kH264) << title;
  }
}

TEST(ConverterMetaInfo, ANewSuffixRenamesOnlyTheTargetFile) {
  auto record =
      job(format(-1, -1, kAAC, kH264), frameworkJob(MediaCodecID::aac, MediaCodecID::h264, 1280, 720));
  record->updateFormatSetting(format(-1, -1, kAAC, kH264, ".mkv"));
  EXPECT_EQ(record->targetURL().toLocalFile(), "/out/clip.mkv");
  // The framework job's target file follows the record's.
  EXPECT_EQ(record->converterInfo()->targetMediaInfo().fileURL, record->targetURL());

  // Without a framework job only the target file changes.
  auto bare = job(format(-1, -1, kAAC, kH264, ".mov"), nullptr);
  bare->applyFormatSetting();
  EXPECT_EQ(bare->targetURL().toLocalFile(), "/out/clip.mov");
  bare->updateFormatSetting(format(-1, -1, kAAC, kH264, ".webm"));
  EXPECT_EQ(bare->targetURL().toLocalFile(), "/out/clip.webm");
  bare->selectAudioTrack("None");
  EXPECT_EQ(bare->convertStatus(), ConverterStatus::prepare);
  EXPECT_FALSE(bare->fid().has_value());
}

TEST(ConverterMetaInfo, UnknownCodecNumbersLeaveTheTargetCodecAsItWas) {
  constexpr qint64 kUnknown = 987654321;
  auto record =
      job(format(-1, -1, kAAC, kH264), frameworkJob(MediaCodecID::aac, MediaCodecID::h264, 1280, 720));
  record->applyFormatSetting();
  // Numbers that match no codec leave the target as it was: AAC, H.264, 1280 by 720.
  record->updateFormatSetting(format(-1, -1, kUnknown, kUnknown));
  expectTarget(*record, {kAAC, kH264, 1280, 720}, "update");
  record->selectAudioTrack("None");
  // After None cleared audio, Track 1 would restore the format's audio, but that is the unknown
  // number, so audio stays 0.
  record->selectAudioTrack("Track 1");
  EXPECT_EQ(targetOf(*record).audio, 0);
}

TEST(ConverterMetaInfo, FileSizeIsZeroForMissingAndEmptyFilesButOnlyTheMissingOneIsReported) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString empty = tmp.filePath("empty.mp4");
  const QString full = tmp.filePath("full.mp4");
  {
    // The scope closes both files before their sizes are read, so the 1000 bytes are on disk.
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    QFile f(full);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(QByteArray(1000, 'x')), 1000);
  }

  // Captured stdout shows the report: a missing file gives 0 and one line starting "FileAttribute
  // error: ", while an empty file gives 0 and prints nothing.
  testing::internal::CaptureStdout();
  const quint64 missingSize = URLFileSize::fileSize(QUrl::fromLocalFile(tmp.filePath("missing.mp4")));
  const QString missingOutput = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_EQ(missingSize, 0u);
  EXPECT_TRUE(missingOutput.startsWith("FileAttribute error: ")) << missingOutput.toStdString();
  EXPECT_EQ(missingOutput.count('\n'), 1);

  testing::internal::CaptureStdout();
  EXPECT_EQ(URLFileSize::fileSize(QUrl::fromLocalFile(empty)), 0u);
  EXPECT_EQ(URLFileSize::fileSize(QUrl::fromLocalFile(full)), 1000u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
