#pragma once

// Shared by the player window's tests on the offscreen platform and on the X display: a real engine whose
// messages are counted on their way to the screen, a clip made by ffmpeg, and where pictures are saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <memory>

#include "App/PlayerWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Others/PlayerViewController.h"
#include "FetchoraWidgets/Player.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

namespace PlayerScenario {

constexpr int kWait = 30000;

// What the engines told their screen, counted on the way.
struct Counts {
  int finishes = 0;
  int cannotPlays = 0;
  QList<double> progress;
  QList<QSize> sizes;
};

// The real engine, with its messages passing through a counter before they reach the screen.
class CountingPlayer : public Player {
 public:
  explicit CountingPlayer(Counts& counts) : counts_(counts) {}
  bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate) override {
    relay_.target = delegate;
    relay_.counts = &counts_;
    return Player::initWithView(view, fileName, &relay_);
  }

 private:
  struct Relay : PlayerProgress {
    PlayerProgress* target = nullptr;
    Counts* counts = nullptr;
    void showProgress(double percent) override {
      counts->progress << percent;
      target->showProgress(percent);
    }
    void finish() override {
      ++counts->finishes;
      target->finish();
    }
    void getVideoWidth(int width, int height) override {
      counts->sizes << QSize(width, height);
      target->getVideoWidth(width, height);
    }
    void cannotPlay() override {
      ++counts->cannotPlays;
      target->cannotPlay();
    }
  };
  Counts& counts_;
  Relay relay_;
};

inline QString clip() {
  const QString path = TestEnvironment::root() + "/clips/five.mp4";
  ClipMaker::Clip shape;
  shape.seconds = 5;
  EXPECT_TRUE(ClipMaker::make(path, shape));
  return path;
}

// Pictures go where a person can open them after the run: $QUILLON_ARTIFACTS, else the build folder.
inline QString saveArtifact(const QImage& image, const QString& name) {
  QString folder = qEnvironmentVariable("QUILLON_ARTIFACTS");
  if (folder.isEmpty()) folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../test-artifacts";
  QDir().mkpath(folder);
  const QString path = QDir(folder).absoluteFilePath(name);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  std::cout << "[ artifact ] " << path.toStdString() << std::endl;
  return path;
}

// The test picture is busy; a black or single-coloured grab has a handful of sampled colours.
inline int sampledColours(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb pixel = image.pixel(area.x() + x * area.width() / 32, area.y() + y * area.height() / 24);
      colours.insert(qRgb(qRed(pixel) & 0xf0, qGreen(pixel) & 0xf0, qBlue(pixel) & 0xf0));
    }
  }
  return int(colours.size());
}

// Plays the five-second clip in the player window to its end.
inline void playsAClipToItsEnd(const QString& artifactName) {
  Player::setAudioOutput("null");
  Counts counts;
  PlayerViewController::setPlayerFactory(
      [&counts]() -> std::unique_ptr<Player> { return std::make_unique<CountingPlayer>(counts); });
  PlayerWindowController::showPlayerWindow(
      PlayerItemInfo{QUrl::fromLocalFile(clip()), QStringLiteral("Five &amp; alive"), 5, 900, 506});
  auto* controller = PlayerWindowController::shared();
  ASSERT_NE(controller, nullptr);
  auto* screen = qobject_cast<PlayerViewController*>(controller->contentViewController());
  MainWindow* window = controller->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), QString());

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return counts.progress.size() > 2 && counts.progress.last() > 20; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.sizes.isEmpty(); }, kWait));
  EXPECT_EQ(counts.sizes, QList<QSize>{QSize(320, 240)});
  const QSize limit = window->screen()->availableGeometry().size() -
                      (window->frameGeometry().size() - window->geometry().size());
  EXPECT_EQ(window->size(), PlayerViewController::windowSizeForVideo(QSize(320, 240), limit));
  const QImage shot = window->grab().toImage();
  saveArtifact(shot, artifactName);
  // The middle of the window, between the title bar and the control bar, is the video.
  const QRect middle(shot.width() / 3, shot.height() / 3, shot.width() / 3, shot.height() / 3);
  EXPECT_GT(sampledColours(shot, middle), 8) << "the grab does not show the video";
  EXPECT_EQ(screen->titleLabel->text(), "Five & alive");
  EXPECT_EQ(screen->mediaTimeLabel->text(), "00:00:05");

  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.finishes >= 1; }, kWait));
  EXPECT_EQ(counts.finishes, 1);
  EXPECT_GE(*std::max_element(counts.progress.begin(), counts.progress.end()), 90);
  EXPECT_TRUE(std::is_sorted(counts.progress.begin(), counts.progress.end()));
  EXPECT_EQ(screen->playTimeSlider->value(), 0);
  EXPECT_EQ(screen->playStatus, PlayerViewController::playStatusEnums::finish);

  window->close();
  EXPECT_EQ(screen->player, nullptr);
  PlayerViewController::setPlayerFactory({});
}

}  // namespace PlayerScenario
