#include <QOpenGLWidget>

#include "Fetchora/AudioService.h"
#include "PlayerRecorder.h"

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
// earlier keyframe (the clip has one, at the start), and the end must come once.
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
    EXPECT_GE(recorder.lowestProgressSince(arrived), target - 2);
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

}  // namespace
