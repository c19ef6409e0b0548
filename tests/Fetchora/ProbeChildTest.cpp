// The probe of a file in the helper process: what it reads is what the program reads in process, the files
// whose index is heavy go to it, and a helper that fails leaves the file "could not be probed", never "not
// media".
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>

#include "ConverterTestSupport.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Media/ProbeChild.h"
#include "Fetchora/Media/SampleCount.h"

using namespace ConverterTestSupport;
using Fetchora::MediaProbe;
using Fetchora::MediaProbeResult;
namespace ProbeChild = Fetchora::ProbeChild;

namespace {

void expectSame(const MediaProbeResult& seen, const MediaProbeResult& expected) {
  EXPECT_EQ(seen.ok, expected.ok);
  EXPECT_EQ(seen.notMedia, expected.notMedia);
  EXPECT_EQ(seen.errorText, expected.errorText);
  EXPECT_EQ(seen.formatName, expected.formatName);
  EXPECT_EQ(seen.videoCodec.rawValue(), expected.videoCodec.rawValue());
  EXPECT_EQ(seen.audioCodec.rawValue(), expected.audioCodec.rawValue());
  EXPECT_EQ(seen.hasVideo, expected.hasVideo);
  EXPECT_EQ(seen.hasAudio, expected.hasAudio);
  EXPECT_EQ(seen.durationSeconds, expected.durationSeconds);
  EXPECT_EQ(seen.durationText, expected.durationText);
  EXPECT_EQ(seen.width, expected.width);
  EXPECT_EQ(seen.height, expected.height);
  EXPECT_EQ(seen.videoBitRate, expected.videoBitRate);
  EXPECT_EQ(seen.audioBitRate, expected.audioBitRate);
  EXPECT_EQ(seen.audioChannels, expected.audioChannels);
  EXPECT_EQ(seen.subtitleStreams, expected.subtitleStreams);
  EXPECT_EQ(seen.fileSize, expected.fileSize);
  EXPECT_EQ(seen.thumbnail.isNull(), expected.thumbnail.isNull());
  EXPECT_TRUE(seen.thumbnail == expected.thumbnail) << "the thumbnails differ";
}

void expectUnprobed(const MediaProbeResult& r) {
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.notMedia) << "a failed helper tells nothing of the file";
  EXPECT_TRUE(r.errorText.contains(QStringLiteral("could not be probed"))) << r.errorText.toStdString();
}

// A sound of many minutes: some 290,000 frames of AAC, more than the program reads in process.
QString longSound() {
  const QString path = clipFolder() + "/long sound.m4a";
  if (!QFileInfo::exists(path)) {
    const QString minute = clipFolder() + "/a minute.m4a";
    EXPECT_TRUE(ClipMaker::runFfmpeg(
        {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "60", "-c:a", "aac", "-b:a", "8k", minute}));
    EXPECT_TRUE(ClipMaker::runFfmpeg({"-stream_loop", "111", "-i", minute, "-c", "copy", path}));
  }
  return path;
}

// The packets of every stream of a file, as ffprobe counts them by reading it through.
qint64 packetsOf(const QString& path) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                            "stream=nb_read_packets", "-of", "csv=p=0", path});
  if (!ffprobe.waitForFinished(kWait) || ffprobe.exitCode() != 0) return -1;
  qint64 packets = 0;
  for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
    if (!line.trimmed().isEmpty()) packets += line.trimmed().toLongLong();
  }
  return packets;
}

QString standIn(const QString& name, const QByteArray& body) {
  const QString path = TestEnvironment::makeFolder(name) + "/fetchora-probe";
  EXPECT_TRUE(TestEnvironment::writeFile(path, "#!/bin/sh\n" + body));
  QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

}  // namespace

TEST(ProbeChildTest, TheHelperReadsWhatTheProgramReads) {
  ASSERT_FALSE(ProbeChild::program().isEmpty()) << "the helper is built beside the modules";
  ClipMaker::Clip webm;
  webm.width = 160;
  webm.height = 120;
  webm.seconds = 2;
  webm.audioChannels = 2;
  webm.container = "webm";
  webm.extraArgs = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"};
  ClipMaker::Clip mkv;
  mkv.container = "mkv";
  mkv.audioChannels = 2;
  ClipMaker::Clip m4a;
  m4a.video = false;
  m4a.container = "m4a";
  const QString mp4 = clip("clip.mp4", {});
  // A name a shell or an option parser would take for something else: one argument, one path.
  const QString hostile = clipFolder() + "/--header; $(touch owned) 'it'\n.mp4";
  ASSERT_TRUE(QFile::copy(mp4, hostile));
  const QString notes = clipFolder() + "/notes.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(notes, "just some words\n"));
  const QString files[] = {
      mp4,
      hostile,
      clip("sound.m4a", m4a),
      clip("clip.webm", webm),
      clip("clip.mkv", mkv),
      clip("song with cover.mp3", ClipMaker::mp3WithCover()),
      notes,
      clipFolder() + "/missing.mp4",
  };
  MediaProbe::Options picture;
  picture.thumbnail = true;
  picture.pictureSeconds = 1;
  MediaProbe::Options header;
  header.fromHeader = true;
  for (const QString& file : files) {
    for (const MediaProbe::Options& options : {MediaProbe::Options{}, picture, header}) {
      SCOPED_TRACE(file.toStdString() + (options.thumbnail ? " with its picture" : "") +
                   (options.fromHeader ? " from its header" : ""));
      expectSame(ProbeChild::probe(file, options), MediaProbe::probeHere(file, options));
    }
  }
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("owned")));
  EXPECT_FALSE(QFileInfo::exists(clipFolder() + "/owned"));
}

// What decides: the samples and fragments the file lists, counted from its boxes as a reader counts them.
TEST(ProbeChildTest, AFileListingManySamplesIsProbedInTheHelper) {
  const QString small = clip("clip.mp4", {});
  const QString fragmented = clipFolder() + "/fragmented.mp4";
  ASSERT_TRUE(ClipMaker::runFfmpeg(
      {"-i", small, "-c", "copy", "-movflags", "frag_keyframe+empty_moov+default_base_moof", fragmented}));
  const QString sound = longSound();
  const QString matroska = clipFolder() + "/long sound.mka";
  ASSERT_TRUE(ClipMaker::runFfmpeg({"-i", sound, "-c", "copy", matroska}));

  const qint64 packets = packetsOf(small);
  ASSERT_GT(packets, 0);
  EXPECT_EQ(Fetchora::listedSamples(small, 1 << 30), packets);
  // Each fragment counts besides its samples.
  EXPECT_GT(Fetchora::listedSamples(fragmented, 1 << 30), packets);
  EXPECT_EQ(Fetchora::listedSamples(sound, 1 << 30), packetsOf(sound));

  EXPECT_FALSE(ProbeChild::wanted(small));
  EXPECT_FALSE(ProbeChild::wanted(fragmented));
  EXPECT_TRUE(ProbeChild::wanted(sound));
  // Matroska keeps one entry a cue point, whatever its length.
  EXPECT_FALSE(ProbeChild::wanted(matroska));

  const MediaProbeResult read = MediaProbe::probe(sound);
  ASSERT_TRUE(read.ok) << read.errorText.toStdString();
  expectSame(read, MediaProbe::probeHere(sound, {}));
}

// Missing, killed, failing, answering nonsense, or running past its bound: the file could not be probed,
// and no helper is left running.
TEST(ProbeChildTest, AHelperThatFailsLeavesTheFileUnprobed) {
  const QString file = clip("clip.mp4", {});
  const QString pidFile = TestEnvironment::makeFolder("helper pid") + "/pid";
  const QByteArray good = ProbeChild::encode(MediaProbe::probeHere(file, {}));
  struct Case {
    const char* what;
    QString helper;
  };
  const Case cases[] = {
      {"missing", TestEnvironment::makeFolder("no helper") + "/fetchora-probe"},
      {"not there at all", QString()},
      {"killed", standIn("killed", "kill -9 $$\n")},
      {"failing", standIn("failing", "echo 'cannot load the module' >&2\nexit 3\n")},
      {"answering nonsense", standIn("nonsense", "echo '{\"ok\": tru'\n")},
      {"answering out of range",
       standIn("out of range",
               "echo '" + QByteArray(good).replace("\"width\":320", "\"width\":0").trimmed() + "'\n")},
      {"hanging", standIn("hanging", "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 600\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MediaProbeResult r = ProbeChild::probe(file, {}, c.helper, std::chrono::seconds(2));
    expectUnprobed(r);
    // The log that takes the error names the helper, even one that is not there at all.
    EXPECT_TRUE(r.errorText.contains("/fetchora-probe")) << r.errorText.toStdString();
  }
  bool numbered = false;
  QFile pid(pidFile);
  ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
  const pid_t hung = pid.readAll().trimmed().toInt(&numbered);
  ASSERT_TRUE(numbered);
  EXPECT_NE(::kill(hung, 0), 0) << "the helper that ran past its bound was ended";
}

// Every field is checked where the answer enters; one out of range and the whole answer is refused.
TEST(ProbeChildTest, AnAnswerIsTakenOnlyWhenEveryFieldIsInRange) {
  MediaProbe::Options picture;
  picture.thumbnail = true;
  const MediaProbeResult read = MediaProbe::probeHere(clip("clip.mp4", {}), picture);
  ASSERT_TRUE(read.ok);
  const QJsonObject good = QJsonDocument::fromJson(ProbeChild::encode(read)).object();
  const std::optional<MediaProbeResult> back = ProbeChild::decode(ProbeChild::encode(read));
  ASSERT_TRUE(back);
  expectSame(*back, read);

  const std::pair<const char*, QJsonValue> changes[] = {
      {"ok", QJsonValue()},  // missing
      {"ok", 1},
      {"error", QStringLiteral("succeeded, and failed too")},
      {"notMedia", true},
      {"videoCodec", 999999999},
      {"audioCodec", -1},
      {"seconds", -1},
      {"seconds", 1e12},
      {"width", 0},
      {"height", 1 << 21},
      {"videoKbps", 1.5e7},
      {"channels", 100000},
      {"size", -1},
      {"subtitles", QStringLiteral("1")},
      {"thumbnail", QStringLiteral("not a picture")},
      {"thumbnail", QString::fromLatin1(QByteArray("GIF89a").toBase64())},
      {"format", QString(5000, QLatin1Char('x'))},
  };
  for (const auto& [key, value] : changes) {
    QJsonObject changed = good;
    if (value.isNull()) {
      changed.remove(QLatin1String(key));
    } else {
      changed.insert(QLatin1String(key), value);
    }
    QString why;
    EXPECT_FALSE(ProbeChild::decode(QJsonDocument(changed).toJson(), &why)) << key;
    EXPECT_FALSE(why.isEmpty()) << key;
  }
  EXPECT_FALSE(ProbeChild::decode("[]"));
  EXPECT_FALSE(ProbeChild::decode(""));
}
