#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cmath>

#include "ConverterTestSupport.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Media/MediaProbe.h"
#include "support/LoopbackServer.h"

using namespace ConverterTestSupport;

namespace {

QString mp4Clip() {
  return clip("clip.mp4", {});
}

QString m4aClip() {
  ClipMaker::Clip shape;
  shape.video = false;
  shape.container = "m4a";
  return clip("sound.m4a", shape);
}

QString webmClip() {
  ClipMaker::Clip shape;
  shape.width = 160;
  shape.height = 120;
  shape.seconds = 2;
  shape.audioChannels = 2;
  shape.container = "webm";
  shape.extraArgs = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
  return clip("clip.webm", shape);
}

// Red for redSeconds, then blue: tells which moment a thumbnail shows.
QString redThenBlue(const QString& name, int redSeconds, int blueSeconds) {
  const QString path = clipFolder() + "/" + name;
  if (!QFileInfo::exists(path)) {
    EXPECT_TRUE(ClipMaker::runFfmpeg(
        {"-f", "lavfi", "-i", QString("color=c=red:s=64x48:r=25:d=%1").arg(redSeconds), "-f", "lavfi", "-i",
         QString("color=c=blue:s=64x48:r=25:d=%1").arg(blueSeconds), "-filter_complex",
         "[0:v][1:v]concat=n=2:v=1:a=0", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", path}));
  }
  return path;
}

// One long group of pictures with B-frames (a key frame only at the start) whose hue turns a full circle
// each second: every frame of a second looks different from the next.
QString turningHue(const QString& name) {
  const QString path = clipFolder() + "/" + name;
  if (!QFileInfo::exists(path)) {
    EXPECT_TRUE(ClipMaker::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=8,hue=H=2*PI*t",
                                      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "250", "-bf", "3",
                                      "-x264-params", "scenecut=0", path}));
  }
  return path;
}

QString textFile(const QString& name) {
  const QString path = clipFolder() + "/" + name;
  TestEnvironment::writeFile(path, "just some words\nand another line\n");
  return path;
}

struct ProbeCase {
  QString path;
  qint64 video;
  qint64 audio;
  int width;
  int height;
  int channels;
  const char* duration;
  bool thumbnail;
  bool audioRate;  // WebM keeps no per-stream rate
};

TEST(MediaProbeTest, ReadsCodecsLengthSizeAndChannels) {
  const ProbeCase cases[] = {
      {mp4Clip(), 27, 86018, 320, 240, 1, "00:00:04", true, true},
      {m4aClip(), 0, 86018, -1, -1, 1, "00:00:04", false, true},
      // The cover is a picture, not a video: no video codec, no frame size, no thumbnail.
      {clip("song with cover.mp3", ClipMaker::mp3WithCover()), 0, 86017, -1, -1, 1, "00:00:04", false, true},
      // The video's rate is what the file holds beyond the audio's.
      {webmClip(), 167, 86076, 160, 120, 2, "00:00:02", true, false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    Fetchora::MediaProbe::Options options;
    options.thumbnail = true;
    const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(c.path, options);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.videoCodec.rawValue(), c.video);
    EXPECT_EQ(r.audioCodec.rawValue(), c.audio);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.audioChannels, c.channels);
    EXPECT_EQ(r.durationText, QString(c.duration));
    EXPECT_EQ(r.fileSize, QFileInfo(c.path).size());
    EXPECT_EQ(r.audioBitRate > 0, c.audioRate);
    EXPECT_EQ(r.videoBitRate > 0, c.video != 0);
    EXPECT_EQ(!r.thumbnail.isNull(), c.thumbnail);
    if (c.thumbnail) {
      EXPECT_EQ(r.thumbnail.size(), QSize(c.width, c.height));
    }
  }
}

TEST(MediaProbeTest, RefusesWhatIsNotMedia) {
  for (const QString& path :
       {textFile("notes.txt"), textFile("looks like.mp4"), clipFolder() + "/missing.mp4", clipFolder()}) {
    const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(path);
    EXPECT_FALSE(r.ok) << path.toStdString();
    EXPECT_FALSE(r.errorText.isEmpty());
  }
}

// A file with subtitles and nothing else to play.
QString subtitlesOnly() {
  const QString path = clipFolder() + "/subtitles only.mkv";
  if (!QFileInfo::exists(path)) {
    const QString text = clipFolder() + "/subtitles only.srt";
    TestEnvironment::writeFile(text, "1\n00:00:00,000 --> 00:00:02,000\nHello\n\n");
    EXPECT_TRUE(ClipMaker::runFfmpeg({"-i", text, "-c:s", "srt", path}));
  }
  return path;
}

// A look at the header only, as for a file ffmpeg has just written, tells what a full look tells of every
// file: those whose header tells all (MP4, M4A, Matroska, WebM, MP3 with a cover, a picture without sound)
// and those whose header does not (MPEG-TS has none) alike; what holds nothing to play is still refused.
TEST(MediaProbeTest, AHeaderOnlyLookTellsWhatAFullOneDoes) {
  ClipMaker::Clip mkv;
  mkv.container = "mkv";
  mkv.audioChannels = 2;
  ClipMaker::Clip silent;
  silent.audio = false;
  ClipMaker::Clip ts;
  ts.container = "ts";
  const QString playable[] = {
      mp4Clip(),
      m4aClip(),
      webmClip(),
      clip("clip.mkv", mkv),
      clip("silent.mp4", silent),
      clip("clip.ts", ts),
      clip("song with cover.mp3", ClipMaker::mp3WithCover()),
  };
  Fetchora::MediaProbe::Options header;
  header.fromHeader = true;
  for (const QString& path : playable) {
    SCOPED_TRACE(path.toStdString());
    const Fetchora::MediaProbeResult full = Fetchora::MediaProbe::probe(path);
    const Fetchora::MediaProbeResult quick = Fetchora::MediaProbe::probe(path, header);
    ASSERT_TRUE(full.ok) << full.errorText.toStdString();
    ASSERT_TRUE(quick.ok) << quick.errorText.toStdString();
    EXPECT_EQ(quick.hasVideo, full.hasVideo);
    EXPECT_EQ(quick.hasAudio, full.hasAudio);
    EXPECT_EQ(quick.videoCodec.rawValue(), full.videoCodec.rawValue());
    EXPECT_EQ(quick.audioCodec.rawValue(), full.audioCodec.rawValue());
    EXPECT_EQ(quick.width, full.width);
    EXPECT_EQ(quick.height, full.height);
    EXPECT_EQ(quick.audioChannels, full.audioChannels);
    EXPECT_EQ(quick.durationText, full.durationText);
    EXPECT_EQ(quick.fileSize, full.fileSize);
  }
  for (const QString& path : {subtitlesOnly(), textFile("notes.txt"), textFile("looks like.mkv")}) {
    SCOPED_TRACE(path.toStdString());
    const Fetchora::MediaProbeResult quick = Fetchora::MediaProbe::probe(path, header);
    EXPECT_FALSE(quick.ok);
    EXPECT_FALSE(quick.hasVideo || quick.hasAudio);
    EXPECT_FALSE(quick.errorText.isEmpty());
  }
}

// Direct links are probed over HTTP for their height, length and whether they have video.
TEST(MediaProbeTest, ReadsLinksAndGivesUpOnSilentServers) {
  const QString video = mp4Clip();
  const QString sound = m4aClip();
  LoopbackServer server(clipFolder());
  ASSERT_TRUE(server.start());
  server.setRouteHold("/silent.mp4");

  Fetchora::MediaProbe::Options options;
  options.timeoutMs = 1000;
  const Fetchora::MediaProbeResult v = Fetchora::MediaProbe::probe(server.url("/clip.mp4"), options);
  ASSERT_TRUE(v.ok) << v.errorText.toStdString();
  EXPECT_TRUE(v.hasVideo);
  EXPECT_EQ(v.height, 240);
  EXPECT_NEAR(v.durationSeconds, 4, 0.1);
  EXPECT_EQ(v.fileSize, QFileInfo(video).size());

  const Fetchora::MediaProbeResult a = Fetchora::MediaProbe::probe(server.url("/sound.m4a"), options);
  ASSERT_TRUE(a.ok) << a.errorText.toStdString();
  EXPECT_FALSE(a.hasVideo);
  EXPECT_EQ(a.height, -1);
  EXPECT_GT(a.audioBitRate, 0);

  for (const char* path : {"/missing.mp4", "/silent.mp4"}) {
    const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(server.url(path), options);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_FALSE(r.errorText.isEmpty()) << path;
  }
  server.stop();
}

TEST(MediaProbeTest, ThumbnailIsTakenAtThePictureTimeOrFirstFrame) {
  struct Case {
    QString path;
    double pictureSeconds;
    QColor expected;
  };
  const Case cases[] = {
      {redThenBlue("six seconds.mp4", 3, 3), 4, Qt::blue},
      {redThenBlue("six seconds.mp4", 3, 3), 1, Qt::red},
      // Not longer than the picture time: the first frame, not the last one a seek would land on.
      {redThenBlue("three seconds.mp4", 1, 2), 4, Qt::red},
  };
  for (const Case& c : cases) {
    Fetchora::MediaProbe::Options options;
    options.thumbnail = true;
    options.pictureSeconds = c.pictureSeconds;
    const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(c.path, options);
    ASSERT_FALSE(r.thumbnail.isNull()) << c.path.toStdString();
    const QColor seen = r.thumbnail.pixelColor(r.thumbnail.width() / 2, r.thumbnail.height() / 2);
    EXPECT_NEAR(seen.red(), c.expected.red(), 40) << c.path.toStdString() << " at " << c.pictureSeconds;
    EXPECT_NEAR(seen.blue(), c.expected.blue(), 40) << c.path.toStdString() << " at " << c.pictureSeconds;
  }
}

// Far from the key frame, among frames that other frames do or do not refer to, the picture is still the
// first frame at or after the picture time: the one ffmpeg itself gives when asked to start there.
TEST(MediaProbeTest, ThumbnailIsTheFrameAtThePictureTimeDeepInAGroupOfPictures) {
  const QString path = turningHue("turning hue.mp4");
  // Between frame times (25 a second), so that no rounding decides which frame is meant.
  for (const double seconds : {3.85, 3.89, 3.93, 3.97, 4.01, 6.5}) {
    const QString reference = clipFolder() + QStringLiteral("/turning hue at %1.png").arg(seconds);
    ASSERT_TRUE(ClipMaker::runFfmpeg(
        {"-ss", QString::number(seconds), "-i", path, "-frames:v", "1", "-update", "1", reference}));
    const QColor expected = QImage(reference).pixelColor(32, 24);
    Fetchora::MediaProbe::Options options;
    options.thumbnail = true;
    options.pictureSeconds = seconds;
    const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(path, options);
    ASSERT_FALSE(r.thumbnail.isNull()) << seconds;
    const QColor seen = r.thumbnail.pixelColor(32, 24);
    const int off =
        std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                  std::abs(seen.blue() - expected.blue())});
    EXPECT_LE(off, 6) << "at " << seconds << " s: " << seen.name().toStdString() << ", ffmpeg's frame "
                      << expected.name().toStdString();
  }

  // A picture that ends before the picture time, its sound going on: the last frame of the picture.
  const QString shortPicture = clipFolder() + "/turning hue, then sound.mp4";
  ASSERT_TRUE(ClipMaker::runFfmpeg({"-i",           path,
                                    "-f",           "lavfi",
                                    "-i",           "sine=frequency=440:duration=6",
                                    "-t",           "6",
                                    "-map",         "0:v",
                                    "-map",         "1:a",
                                    "-c:v",         "libx264",
                                    "-g",           "250",
                                    "-bf",          "3",
                                    "-x264-params", "scenecut=0",
                                    "-vf",          "trim=duration=2.5",
                                    shortPicture}));
  const QString last = clipFolder() + "/turning hue, last frame.png";
  ASSERT_TRUE(ClipMaker::runFfmpeg({"-i", shortPicture, "-map", "0:v", "-update", "1", last}));
  Fetchora::MediaProbe::Options options;
  options.thumbnail = true;
  options.pictureSeconds = 4;
  const Fetchora::MediaProbeResult r = Fetchora::MediaProbe::probe(shortPicture, options);
  ASSERT_GT(r.durationSeconds, 4);
  ASSERT_FALSE(r.thumbnail.isNull());
  const QColor expected = QImage(last).pixelColor(32, 24);
  const QColor seen = r.thumbnail.pixelColor(32, 24);
  EXPECT_LE(std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                      std::abs(seen.blue() - expected.blue())}),
            6)
      << seen.name().toStdString() << ", the last frame " << expected.name().toStdString();
}

TEST(MediaProbeTest, DurationTextRoundsToTheSecond) {
  const std::pair<double, const char*> cases[] = {
      {4.0, "00:00:04"},     {4.49, "00:00:04"}, {4.5, "00:00:05"}, {3599.6, "01:00:00"},
      {360000, "100:00:00"}, {0, "N/A"},         {-3, "N/A"},       {std::nan(""), "N/A"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(Fetchora::MediaProbe::durationText(seconds), QString(text)) << seconds;
  }
}

// Probes arrive in order; each finish sees its own job already at the end of the list, and a refused file
// adds nothing.
TEST(MediaProbeTest, ConvertingListGrowsBeforeEachFinishInOrder) {
  const QString files[] = {mp4Clip(), textFile("not media.mp4"), m4aClip()};
  const auto before = FFmpegConvertService::ConvertingList();

  struct Seen {
    QUrl source;
    bool ok;
    std::shared_ptr<ConverterInfo> last;
    qsizetype size;
  };
  Recorder<Seen> seen;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (const QString& file : files) {
    const QUrl source = QUrl::fromLocalFile(file);
    FFmpegConvertService::AddToConvertingList(
        ffmpeg(), source, QUrl::fromLocalFile(clipFolder() + "/out/target.mp4"), MediaCodecID::aac,
        MediaCodecID::h264, "00:00:04", [&, source](bool ok, const QString&) {
          if (inside.fetch_add(1) != 0) {
            overlapped = true;
          }
          const auto list = FFmpegConvertService::ConvertingList();
          seen.add({source, ok, list.isEmpty() ? nullptr : list.last(), list.size()});
          inside.fetch_sub(1);
        });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, kWait));
  EXPECT_FALSE(overlapped.load());

  const auto results = seen.values();
  const bool expectedOk[] = {true, false, true};
  const qsizetype expectedSize[] = {before.size() + 1, before.size() + 1, before.size() + 2};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].source, QUrl::fromLocalFile(files[i]));
    EXPECT_EQ(results[i].ok, expectedOk[i]);
    EXPECT_EQ(results[i].size, expectedSize[i]);
    if (expectedOk[i]) {
      ASSERT_TRUE(results[i].last);
      EXPECT_EQ(results[i].last->sourceMediaInfo().fileURL, QUrl::fromLocalFile(files[i]));
    }
  }

  const auto video = results[0].last;
  const MediaFileInfo source = video->sourceMediaInfo();
  EXPECT_EQ(video->sourceCodecInfo().videoCodec, MediaCodecID::h264);
  EXPECT_EQ(video->sourceCodecInfo().audioCodec, MediaCodecID::aac);
  EXPECT_EQ(source.durationText, "00:00:04");
  EXPECT_EQ(source.width, 320);
  EXPECT_EQ(source.height, 240);
  EXPECT_EQ(source.fileSize, QFileInfo(files[0]).size());
  // The frame at its own proportions, only as large as the covers that show it need.
  EXPECT_EQ(source.thumbnail.size(), QSize(256, 192));
  EXPECT_GT(source.qualityValue1, 0);
  EXPECT_GT(source.qualityValue2, 0);
  EXPECT_EQ(video->targetCodecInfo().videoCodec, MediaCodecID::h264);
  EXPECT_EQ(video->targetMediaInfo().fileURL, QUrl::fromLocalFile(clipFolder() + "/out/target.mp4"));

  const auto audio = results[2].last;
  EXPECT_NE(audio->converterID(), video->converterID());
  EXPECT_EQ(audio->sourceCodecInfo().videoCodec, MediaCodecID::none);
  EXPECT_EQ(audio->sourceMediaInfo().width, -1);
  EXPECT_TRUE(audio->sourceMediaInfo().thumbnail.isNull());

  EXPECT_TRUE(FFmpegConvertService::removeFromConvertingList(video->converterID()));
  EXPECT_FALSE(FFmpegConvertService::removeFromConvertingList(video->converterID()));
  const auto after = FFmpegConvertService::ConvertingList();
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.last(), audio);
}

}  // namespace
