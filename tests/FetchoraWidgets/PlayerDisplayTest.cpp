#include <QOpenGLWidget>
#include <algorithm>
#include <cstdlib>

#include "PlayerRecorder.h"

using namespace PlayerTestSupport;

namespace {

// These tests exist to run on the X display that xvfb-run provides; the shared test main falls back to
// the offscreen platform when none is named, which would quietly test the software path instead. This runs
// before main() and leaves an explicit choice alone.
const bool kOnTheDisplay = [] {
  if (std::getenv("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 0);
  }
  return true;
}();

// Xvfb's OpenGL is drawn in software, where a player left to choose takes mpv's software renderer: these
// tests ask for OpenGL, to test that path.
class PlayerDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Player::setAudioOutput("null");
    Player::setVideoOutput("opengl");
  }
  void TearDown() override { Player::setVideoOutput(QString()); }
};

TEST_F(PlayerDisplayTest, PlaysThroughOpenGl) {
  {
    auto host = shownHost();
    PlayerRecorder recorder;
    Player player;
    ASSERT_TRUE(player.initWithView(host.get(), clip(), &recorder));
    ASSERT_NE(host->findChild<QOpenGLWidget*>(), nullptr) << "a display with OpenGL must use the GL renderer";
  }
  playToTheEndAndRestart("player-opengl.png");
}

TEST_F(PlayerDisplayTest, QuitWhilePlayingIsSilent) {
  quitWhilePlaying(false);
}

TEST_F(PlayerDisplayTest, QuitAfterTheHostViewWentIsSilent) {
  quitWhilePlaying(true);
}

// Moving the video into another window gives it a new GL context, so the render context is made twice, and
// mpv drops the video track with the first. Moved early or just before its end, the clip shows its picture
// again and plays on to its one end: the sound that ran on alone to the end while the picture was made again
// never paused there, and so never ended.
TEST_F(PlayerDisplayTest, KeepsPlayingWhenMovedToAnotherWindow) {
  for (const double movedAt : {10.0, 95.0}) {
    SCOPED_TRACE(movedAt);
    auto first = shownHost();
    auto host = new QWidget(first.get());
    host->setGeometry(first->rect());
    host->show();
    PlayerRecorder recorder;
    Player player;
    ASSERT_TRUE(player.initWithView(host, clip(), &recorder));
    player.show(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() >= movedAt; }, kWait));

    auto second = shownHost();
    host->setParent(second.get());
    host->setGeometry(second->rect());
    host->show();
    first.reset();
    const size_t moved = recorder.progress.size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.highestProgressSince(moved) >= std::max(50.0, movedAt) || recorder.finishes; },
        kWait));
    expectShowsPicture(*second, QStringLiteral("player-opengl-moved-at-%1.png").arg(movedAt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finishes >= 1; }, kWait));
    player.mpv_quit();
    EXPECT_EQ(recorder.finishes, 1);
    EXPECT_EQ(recorder.sizes, (std::vector<std::pair<int, int>>{{320, 240}}));
  }
}

}  // namespace
