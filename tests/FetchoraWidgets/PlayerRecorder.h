#pragma once

// Shared by the software-rendered player tests and the OpenGL ones under a display: the same clip and the
// same expectations, whichever way the frames are drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "Fetchora/Player/PlayerProgress.h"
#include "FetchoraWidgets/Player.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Records every delegate call in order, and whether any came off the main thread.
class PlayerRecorder : public PlayerProgress {
 public:
  void showProgress(double percent) override {
    note();
    progress.push_back(percent);
  }
  void finish() override {
    note();
    if (finishes++ == 0) progressAtFirstFinish = progress.size();
  }
  void getVideoWidth(int width, int height) override {
    note();
    sizes.emplace_back(width, height);
  }
  void cannotPlay() override {
    note();
    ++cannotPlays;
  }

  double lastProgress() const { return progress.empty() ? -1 : progress.back(); }
  double highestProgressSince(size_t from) const {
    double best = -1;
    for (size_t i = from; i < progress.size(); ++i) best = std::max(best, progress[i]);
    return best;
  }
  // The lowest position from the index from on, up to the index to when one is given.
  double lowestProgressSince(size_t from, size_t to = size_t(-1)) const {
    double least = 1000;
    for (size_t i = from; i < std::min(to, progress.size()); ++i) least = std::min(least, progress[i]);
    return least;
  }

  std::vector<double> progress;
  std::vector<std::pair<int, int>> sizes;
  int finishes = 0;
  size_t progressAtFirstFinish = 0;  // how many positions came before the first end
  int cannotPlays = 0;
  int calls = 0;
  bool offMainThread = false;

 private:
  void note() {
    ++calls;
    offMainThread |= QThread::currentThread() != qApp->thread();
  }
};

namespace PlayerTestSupport {

constexpr int kWait = 30000;

inline QString clip() {
  const QString path = TestEnvironment::root() + "/clips/clip.mp4";
  EXPECT_TRUE(ClipMaker::make(path));  // 320x240 testsrc2 with a sine tone, 4 s
  return path;
}

// Grabs go where a person can open them after the run: $QUILLON_ARTIFACTS, else the build folder.
inline QString saveArtifact(const QImage& image, const QString& name) {
  QString folder = qEnvironmentVariable("QUILLON_ARTIFACTS");
  if (folder.isEmpty()) {
    folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../test-artifacts";
  }
  QDir().mkpath(folder);
  const QString path = QDir(folder).absoluteFilePath(name);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  std::cout << "[ artifact ] " << path.toStdString() << std::endl;
  return path;
}

// testsrc2 is a busy colour picture; a black or single-colour grab has one or two sampled colours.
inline int sampledColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb pixel = image.pixel(x * image.width() / 32, y * image.height() / 24);
      colours.insert(qRgb(qRed(pixel) & 0xf0, qGreen(pixel) & 0xf0, qBlue(pixel) & 0xf0));
    }
  }
  return int(colours.size());
}

// Waits, within the bound, for host to show the test picture. After an action (a start, a move to another
// window) the picture comes once the video output is ready and has drawn a frame, which a busy machine puts
// off past any moment a test could pick: a position reached says nothing of it. A grab draws the video
// again, so they are taken at most every 100 ms.
inline void expectShowsPicture(QWidget& host, const QString& artifactName) {
  QImage shot;
  QElapsedTimer sinceGrab;
  const bool shown = QTest::qWaitFor(
      [&] {
        if (sinceGrab.isValid() && sinceGrab.elapsed() < 100) return false;
        sinceGrab.start();
        shot = host.grab().toImage();
        return sampledColours(shot) > 20;
      },
      Waits::kBound);
  saveArtifact(shot, artifactName);
  EXPECT_TRUE(shown) << "the grab does not show the test picture";
}

inline std::unique_ptr<QWidget> shownHost() {
  auto host = std::make_unique<QWidget>();
  host->resize(480, 360);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get(), Waits::kBound));
  return host;
}

// Plays the clip to its end, restarts it with start_pause and plays it to the end again.
inline void playToTheEndAndRestart(const QString& artifactName) {
  auto host = shownHost();
  PlayerRecorder recorder;
  Player player;
  ASSERT_TRUE(player.initWithView(host.get(), clip(), &recorder));
  player.show(true);

  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() >= 30 || recorder.finishes; }, kWait));
  expectShowsPicture(*host, artifactName);

  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finishes >= 1; }, kWait));
  EXPECT_EQ(recorder.finishes, 1);
  EXPECT_GE(recorder.highestProgressSince(0), 95);
  // Back at the start, and paused there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() == 0; }, kWait))
      << "the position after the end is " << recorder.lastProgress();
  QTest::qWait(300);
  EXPECT_EQ(recorder.lastProgress(), 0) << "playing again after the end";

  const size_t restart = recorder.progress.size();
  player.start_pause();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finishes >= 2; }, kWait));
  EXPECT_LT(recorder.lowestProgressSince(restart), 10) << "start_pause at the end did not start from 0";
  EXPECT_GE(recorder.highestProgressSince(restart), 95);

  player.mpv_quit();
  player.mpv_quit();
  EXPECT_EQ(recorder.finishes, 2);
  EXPECT_EQ(recorder.sizes, (std::vector<std::pair<int, int>>{{320, 240}}));
  EXPECT_FALSE(recorder.offMainThread);
}

// Quits while frames and positions are flowing; the window may have dropped the host view first, as the
// player window does when it disappears. Nothing may reach the delegate afterwards.
inline void quitWhilePlaying(bool dropHostFirst) {
  auto host = shownHost();
  PlayerRecorder recorder;
  auto player = std::make_unique<Player>();
  ASSERT_TRUE(player->initWithView(host.get(), clip(), &recorder));
  player->show(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastProgress() >= 10; }, kWait));

  if (dropHostFirst) {
    host.reset();
  }
  player->mpv_quit();
  const int callsAtQuit = recorder.calls;
  player->mpv_quit();
  player->start_pause();
  player->seek(50);
  player->addVolume(-10);
  player->show(true);
  // Anything mpv had already queued would arrive within a few event-loop turns; give it ample time.
  QTest::qWait(500);
  EXPECT_EQ(recorder.calls, callsAtQuit);
  player.reset();
  QTest::qWait(50);
  EXPECT_EQ(recorder.calls, callsAtQuit);
}

}  // namespace PlayerTestSupport
