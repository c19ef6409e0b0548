#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Player/AudioService.h"
#include "Fetchora/Player/PlayerEngine.h"
#include "PlayerRecorder.h"
#include "support/LoopbackServer.h"

using namespace PlayerTestSupport;

namespace {

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Player::setAudioOutput("null"); }
};

TEST_F(PlayerTest, OffscreenPlaysThroughTheSoftwareRenderer) {
  playToTheEndAndRestart("player-software.png");
}

TEST_F(PlayerTest, OffscreenNeverMakesAnOpenGlWidget) {
  auto host = shownHost();
  PlayerRecorder recorder;
  Player player;
  ASSERT_TRUE(player.initWithView(host.get(), clip(), &recorder));
  EXPECT_EQ(host->findChild<QOpenGLWidget*>(), nullptr);
}

TEST_F(PlayerTest, QuitWhilePlayingIsSilent) {
  quitWhilePlaying(false);
}

TEST_F(PlayerTest, QuitAfterTheHostViewWentIsSilent) {
  quitWhilePlaying(true);
}

// Each seek happens while playing; after it the position must carry on from the target, never from an
// earlier keyframe (the clip has one, at the start), until the end, which must come once.
TEST_F(PlayerTest, SeekJumpsToAnAbsolutePercent) {
  for (double target : {60.0, 100.0}) {
    SCOPED_TRACE(target);
    auto host = shownHost();
    PlayerRecorder recorder;
    Player player;
    ASSERT_TRUE(player.initWithView(host.get(), clip(), &recorder));
    player.show(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() >= 5; }, kWait));
    const size_t before = recorder.progress.size();
    player.seek(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finishes >= 1; }, kWait));
    size_t arrived = before;
    while (arrived < recorder.progress.size() && std::abs(recorder.progress[arrived] - target) > 2) ++arrived;
    ASSERT_LT(arrived, recorder.progress.size()) << "no position near the target was reported";
    EXPECT_GE(recorder.lowestProgressSince(arrived, recorder.progressAtFirstFinish), target - 2);
    EXPECT_EQ(recorder.finishes, 1);
  }
}

// The player window reads the volume once per item and then sends relative steps to the same player.
TEST_F(PlayerTest, AudioServiceReadsTheNewestLivePlayer) {
  EXPECT_DOUBLE_EQ(AudioService::getVolume(), 1.0);
  auto host = shownHost();
  PlayerRecorder recorder;
  Player first;
  ASSERT_TRUE(first.initWithView(host.get(), clip(), &recorder));
  EXPECT_DOUBLE_EQ(AudioService::getVolume(), 1.0);
  first.addVolume(-40);
  ASSERT_TRUE(QTest::qWaitFor([] { return std::abs(AudioService::getVolume() - 0.6) < 1e-9; }, kWait));
  {
    Player second;
    ASSERT_TRUE(second.initWithView(host.get(), clip(), &recorder));
    EXPECT_DOUBLE_EQ(AudioService::getVolume(), 1.0);
    second.addVolume(15);
    second.addVolume(-35);
    ASSERT_TRUE(QTest::qWaitFor([] { return std::abs(AudioService::getVolume() - 0.8) < 1e-9; }, kWait));
  }
  EXPECT_NEAR(AudioService::getVolume(), 0.6, 1e-9);
  first.mpv_quit();
  EXPECT_DOUBLE_EQ(AudioService::getVolume(), 1.0);
}

TEST_F(PlayerTest, InitialisesOnlyOnce) {
  auto host = shownHost();
  PlayerRecorder recorder;
  Player player;
  EXPECT_FALSE(player.initWithView(nullptr, clip(), &recorder));
  EXPECT_TRUE(player.initWithView(host.get(), clip(), &recorder));
  EXPECT_FALSE(player.initWithView(host.get(), clip(), &recorder));
}

// A file made from the clip: its first `keep` bytes (the whole of it when negative), or the given text.
QString fileOf(const QString& name, const QByteArray& text, const QString& source = {}, double keep = -1) {
  const QString path = TestEnvironment::root() + "/clips/" + name;
  QDir().mkpath(QFileInfo(path).path());
  QByteArray bytes = text;
  if (!source.isEmpty()) {
    QFile whole(source);
    EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
    bytes = whole.readAll();
    if (keep >= 0) bytes.truncate(qsizetype(bytes.size() * keep));
  }
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// The clip with its index at the front, which plays as far as its bytes go when cut short.
QString indexFirstClip() {
  const QString path = TestEnvironment::root() + "/clips/index-first.mp4";
  ClipMaker::Clip shape;
  shape.extraArgs = {"-movflags", "+faststart"};
  EXPECT_TRUE(ClipMaker::make(path, shape));
  return path;
}

// What the delegate hears of files that are not whole media files: either that the file cannot be played,
// or, for a file that plays and ends early, its end and nothing more.
TEST_F(PlayerTest, AFileThatCannotBePlayedIsReportedOnce) {
  struct Case {
    const char* name;
    QString file;
    bool playable;
  };
  const Case cases[] = {
      {"text saved as .mp4", fileOf("text.mp4", "Not a film, only a few words of text.\n"), false},
      {"empty file", fileOf("empty.mp4", {}), false},
      {"cut before its index", fileOf("cut-index-last.mp4", {}, clip(), 0.5), false},
      {"cut after its index: ends early", fileOf("cut-index-first.mp4", {}, indexFirstClip(), 0.5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = shownHost();
    PlayerRecorder recorder;
    Player player;
    ASSERT_TRUE(player.initWithView(host.get(), c.file, &recorder));
    player.show(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.cannotPlays || recorder.finishes; }, kWait));
    // Anything else mpv had to say about the file would come within a few turns of the event loop.
    QTest::qWait(500);
    EXPECT_EQ(recorder.cannotPlays, c.playable ? 0 : 1);
    EXPECT_EQ(recorder.finishes, c.playable ? 1 : 0);
    if (c.playable) {
      EXPECT_GT(recorder.highestProgressSince(0), 20) << "it played before it ended";
    }
    EXPECT_FALSE(recorder.offMainThread);
  }
}

// Whether libmpv is mapped into this process.
bool mpvMapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libmpv");
}

// The volume may be asked from any thread: the player module stays while it answers, though its last player
// goes meanwhile and the module's unload is asked for.
TEST_F(PlayerTest, TheVolumeIsAskedFromAnyThreadWhileTheLastPlayerGoes) {
  auto host = shownHost();
  PlayerRecorder recorder;
  auto player = std::make_unique<Player>();
  ASSERT_TRUE(player->initWithView(host.get(), clip(), &recorder));
  std::atomic<bool> asking{false};
  Fetchora::setVolumeStepForTesting([&asking] {
    asking = true;
    // Gives the unload every chance to come first; it cannot while the answer is under way.
    const QDeadlineTimer deadline(2000);
    while (mpvMapped() && !deadline.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  std::atomic<bool> answered{false};
  double volume = -1;
  std::thread reader([&] {
    volume = AudioService::getVolume();
    answered = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return asking.load(); }, kWait));
  player.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, kWait));
  reader.join();
  Fetchora::setVolumeStepForTesting({});
  EXPECT_DOUBLE_EQ(volume, 1.0);
  EXPECT_TRUE(QTest::qWaitFor([] { return !Fetchora::loadedPlayerModule() && !mpvMapped(); }, kWait));
}

// Plays a file until it shows a picture or is found unplayable, then quits.
void playBriefly(const QString& file) {
  auto host = shownHost();
  PlayerRecorder recorder;
  Player player;
  ASSERT_TRUE(player.initWithView(host.get(), file, &recorder));
  player.show(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() >= 10 || recorder.cannotPlays; }, kWait));
  player.mpv_quit();
}

// libmpv's libraries register themselves with the libav* that the probes keep loaded: a play, a failed
// play and the unload of the player that follows them must leave every later probe working, a failing one
// (which logs through libav*) included.
TEST_F(PlayerTest, ProbesAfterThePlayerWentStillWork) {
  const QString good = clip();
  const QString text = fileOf("text.mp4", "Not a film, only a few words of text.\n");
  // The probe's libraries are loaded before the player's, as in the program, where the lists probe first.
  ASSERT_TRUE(Fetchora::MediaProbe::probe(good).ok);
  playBriefly(good);
  playBriefly(text);
  ASSERT_TRUE(QTest::qWaitFor([] { return !Fetchora::loadedPlayerModule() && !mpvMapped(); }, kWait));
  Fetchora::MediaProbe::Options withPicture;
  withPicture.thumbnail = true;
  const Fetchora::MediaProbeResult read = Fetchora::MediaProbe::probe(good, withPicture);
  EXPECT_TRUE(read.ok) << read.errorText.toStdString();
  EXPECT_FALSE(read.thumbnail.isNull());
  EXPECT_FALSE(Fetchora::MediaProbe::probe(text).ok);
  // And the player comes back after its unload.
  playBriefly(good);
}

// A probe inside libav* while the last player goes keeps the player's libraries loaded until it is out.
TEST_F(PlayerTest, ThePlayerGoesOnlyOnceNoProbeIsUnderWay) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  server.setRouteHold("/held");
  std::atomic<bool> probed{false};
  std::thread probe([&] {
    Fetchora::MediaProbe::probe(server.url("/held"));
    probed = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/held") >= 1; }, kWait));
  playBriefly(clip());
  // The unload is asked for at once; give it many turns of the event loop to do what it should not.
  QTest::qWait(1500);
  EXPECT_TRUE(mpvMapped()) << "libmpv went while a probe was inside libav*";
  server.releaseHeld();
  ASSERT_TRUE(QTest::qWaitFor([&] { return probed.load(); }, kWait));
  probe.join();
  EXPECT_TRUE(QTest::qWaitFor([] { return !Fetchora::loadedPlayerModule() && !mpvMapped(); }, kWait))
      << "the player stayed after the probe ended";
}

}  // namespace
