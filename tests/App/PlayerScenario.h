#pragma once

// Shared by the player window's tests on the offscreen platform and on the X display: a real engine whose
// messages are counted on their way to the screen, a clip made by ffmpeg, and where pictures are saved.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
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
#include "Services/Support/Formatter.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

namespace PlayerScenario {

constexpr int kWait = 30000;

// What the engines told their screen, counted on the way.
struct Counts {
  int finishes = 0;
  qsizetype progressBeforeFinish = -1;  // how many positions came before the first end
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
      if (counts->finishes++ == 0) counts->progressBeforeFinish = counts->progress.size();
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

// A file to play to its end, and what the window shows while it plays.
struct Media {
  const char* name;  // names the pictures saved
  QString path;
  qint64 seconds;
  bool video;
};

inline Media fiveSecondVideo() {
  return {"mp4", clip(), 5, true};
}

// Sound alone: no picture, so no size is ever reported and the window keeps its first size.
inline Media threeSecondMp3() {
  const QString path = TestEnvironment::root() + "/clips/three.mp3";
  ClipMaker::Clip shape;
  shape.seconds = 3;
  shape.video = false;
  shape.container = "mp3";
  EXPECT_TRUE(ClipMaker::make(path, shape));
  return {"mp3", path, 3, false};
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

// The middle of a player window, between its title bar and its control bar: the video.
inline QRect middleOf(const QImage& shot) {
  return QRect(shot.width() / 3, shot.height() / 3, shot.width() / 3, shot.height() / 3);
}

// The grab of window once its middle shows the video (more than leastColours sampled colours there),
// waited for within the bound: the picture comes once the video output has drawn a frame, which a busy
// machine puts off past any moment a test could pick. The last grab when it never comes. A grab draws the
// window again, so they are taken at most every 100 ms.
inline QImage grabShowingVideo(QWidget* window, int leastColours = 8) {
  QImage shot;
  QElapsedTimer sinceGrab;
  // The caller reads what the last grab shows.
  static_cast<void>(QTest::qWaitFor(
      [&] {
        if (sinceGrab.isValid() && sinceGrab.elapsed() < 100) return false;
        sinceGrab.start();
        shot = window->grab().toImage();
        return sampledColours(shot, middleOf(shot)) > leastColours;
      },
      Waits::kBound));
  return shot;
}

// Plays media in the player window to its end, where the window is back at the start, ready to play again:
// the slider at 0, the time at 00:00:00 and the button offering to play. Saves a picture of the playing
// window as artifactName and one of its end with "-end" before the extension.
inline void playsAClipToItsEnd(const Media& media, const QString& artifactName) {
  SCOPED_TRACE(media.name);
  Player::setAudioOutput("null");
  Counts counts;
  PlayerViewController::setPlayerFactory(
      [&counts]() -> std::unique_ptr<Player> { return std::make_unique<CountingPlayer>(counts); });
  PlayerWindowController::showPlayerWindow(PlayerItemInfo{
      QUrl::fromLocalFile(media.path), QStringLiteral("Five &amp; alive"), media.seconds, 900, 506});
  auto* controller = PlayerWindowController::shared();
  ASSERT_NE(controller, nullptr);
  auto* screen = qobject_cast<PlayerViewController*>(controller->contentViewController());
  MainWindow* window = controller->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  EXPECT_EQ(window->windowTitle(), QString());

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return counts.progress.size() > 2 && counts.progress.last() > 20; }, kWait));
  EXPECT_EQ(screen->titleLabel->text(), "Five & alive");
  EXPECT_EQ(screen->mediaTimeLabel->text(), Formatter::knownDurationText(media.seconds)) << media.name;
  if (media.video) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.sizes.isEmpty(); }, kWait));
    EXPECT_EQ(counts.sizes, QList<QSize>{QSize(320, 240)});
    const QSize limit = window->screen()->availableGeometry().size() -
                        (window->frameGeometry().size() - window->geometry().size());
    EXPECT_EQ(window->size(), PlayerViewController::windowSizeForVideo(QSize(320, 240), limit));
  }
  const QImage shot = media.video ? grabShowingVideo(window) : window->grab().toImage();
  saveArtifact(shot, artifactName);
  if (media.video) {
    EXPECT_GT(sampledColours(shot, middleOf(shot)), 8) << "the grab does not show the video";
  }

  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.finishes >= 1; }, kWait));
  // Whatever the engine still had to say about the position on its way to the end has been said.
  QTest::qWait(500);
  EXPECT_EQ(counts.finishes, 1);
  EXPECT_TRUE(counts.sizes.isEmpty() != media.video);
  EXPECT_GE(*std::max_element(counts.progress.begin(), counts.progress.end()), 90);
  const auto beforeEnd = counts.progress.begin() + counts.progressBeforeFinish;
  EXPECT_TRUE(std::is_sorted(counts.progress.begin(), beforeEnd));
  EXPECT_EQ(screen->playTimeSlider->value(), 0);
  EXPECT_EQ(screen->currentTimeLabel->text().toStdString(), "00:00:00");
  EXPECT_EQ(screen->currentTime, 0);
  EXPECT_FALSE(screen->playButton->isChecked());
  EXPECT_EQ(screen->playStatus, PlayerViewController::playStatusEnums::finish);
  QString endName = artifactName;
  endName.insert(endName.lastIndexOf('.'), QStringLiteral("-end"));
  saveArtifact(window->grab().toImage(), endName);

  window->close();
  EXPECT_EQ(screen->player, nullptr);
  PlayerViewController::setPlayerFactory({});
}

}  // namespace PlayerScenario
