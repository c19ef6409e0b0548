// The windows of the shell on the X display that xvfb-run provides: the player with OpenGL, and pictures
// of the about, feedback and player windows for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLWidget>
#include <cstdlib>
#include <mutex>

#include "App/AboutWindowController.h"
#include "App/FeedbackWindowController.h"
#include "Controllers/CutTexts.h"
#include "Controllers/Welcome/PictureButton.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Player/PlayerEngine.h"
#include "Platform/NotificationCenter.h"
#include "PlayerScenario.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

namespace {

// The shared test main falls back to the offscreen platform when none is named; these tests are for the
// display. This runs before main() and leaves an explicit choice alone.
const bool kOnTheDisplay = [] {
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 0);
  return true;
}();

// A video and a sound alone, each played to its end; the sound in both languages, for the pictures.
TEST(PlayerWindowDisplay, PlaysAClipToItsEndWithOpenGl) {
  ShellTestSupport::ShellResources resources;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  // Xvfb's OpenGL is drawn in software, where the player would choose its software renderer.
  Player::setVideoOutput("opengl");
  for (const auto& [media, language] :
       {std::pair{PlayerScenario::fiveSecondVideo(), "en"}, std::pair{PlayerScenario::threeSecondMp3(), "en"},
        std::pair{PlayerScenario::threeSecondMp3(), "ja"}}) {
    SCOPED_TRACE(language);
    SwitchLanguageUtil::setLanguage(language);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    PlayerScenario::playsAClipToItsEnd(
        media, QStringLiteral("player-window-xcb-%1-%2.png").arg(media.name, language));
    auto* screen = PlayerWindowController::shared()->window();
    // 320 × 240 fits the screen, and a sound has no size: the window takes the smallest size.
    EXPECT_EQ(screen->size(), QSize(900, 506));
  }
  SwitchLanguageUtil::setLanguage("en");
  Player::setVideoOutput(QString());
}

// Whether libmpv is mapped into this process.
bool mpvMapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libmpv");
}

// The player window closed while a file plays, or while it is paused: the player, its render context and
// libmpv itself go, and the next play shows its picture again; nothing is reported as an error. On Xvfb,
// whose OpenGL is drawn in software, the player chooses its software renderer.
TEST(PlayerWindowDisplay, ClosingGivesThePlayerBackAndTheNextPlayShowsItsPicture) {
  ShellTestSupport::ShellResources resources;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Player::setAudioOutput("null");
  std::mutex guard;
  QStringList errors;
  Fetchora::setLogHandler([&](Fetchora::LogLevel level, const QString& line) {
    const std::lock_guard lock(guard);
    if (level == Fetchora::LogLevel::Error) errors << line;
  });
  const QUrl clip = QUrl::fromLocalFile(PlayerScenario::clip());

  // Plays until a second of the clip has shown, pausing when asked; answers the picture in the window.
  const auto play = [&](bool pause) -> QImage {
    PlayerWindowController::showPlayerWindow(PlayerItemInfo{clip, QStringLiteral("Five"), 5, 900, 506});
    auto* controller = PlayerWindowController::shared();
    auto* screen = qobject_cast<PlayerViewController*>(controller->contentViewController());
    if (!screen || !QTest::qWaitForWindowExposed(controller->window(), Waits::kBound)) return {};
    if (!QTest::qWaitFor([&] { return screen->currentTime >= 1; }, PlayerScenario::kWait)) return {};
    EXPECT_EQ(controller->window()->findChild<QOpenGLWidget*>(), nullptr)
        << "a display without direct rendering draws the video in software";
    if (pause) {
      QTest::mouseClick(screen->playButton, Qt::LeftButton);
      EXPECT_FALSE(screen->playButton->isChecked());
      const double pausedAt = screen->currentTime;
      QTest::qWait(600);
      EXPECT_LT(screen->currentTime - pausedAt, 0.3) << "still playing after the pause";
    }
    return PlayerScenario::grabShowingVideo(controller->window());
  };
  const auto closeAndExpectAllGone = [&](const char* when) {
    SCOPED_TRACE(when);
    auto* controller = PlayerWindowController::shared();
    auto* screen = qobject_cast<PlayerViewController*>(controller->contentViewController());
    controller->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->player && !screen->playerItemInfo; }, Waits::kBound));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !Fetchora::loadedPlayerModule() && !mpvMapped(); }, Waits::kBound))
        << "libmpv stayed after the window closed";
  };

  struct Case {
    const char* name;
    bool pause;
  };
  for (const Case& c : {Case{"close during playback", false}, Case{"close when paused", true}}) {
    SCOPED_TRACE(c.name);
    const QImage shown = play(c.pause);
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(PlayerScenario::sampledColours(shown, PlayerScenario::middleOf(shown)), 8) << "no picture";
    closeAndExpectAllGone(c.name);
  }
  const QImage again = play(false);
  ASSERT_FALSE(again.isNull());
  PlayerScenario::saveArtifact(again, QStringLiteral("player-window-played-again.png"));
  EXPECT_GT(PlayerScenario::sampledColours(again, PlayerScenario::middleOf(again)), 8)
      << "no picture when played again after closing";
  closeAndExpectAllGone("after playing again");
  const std::lock_guard lock(guard);
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  Fetchora::setLogHandler({});
}

// A text file saved as .mp4, played in each language: the window says that it cannot be played, and the
// picture is kept for a person to look at.
TEST(PlayerWindowDisplay, SaysInWordsThatAFileCannotBePlayed) {
  ShellTestSupport::ShellResources resources;
  Player::setAudioOutput("null");
  const QString text = TestEnvironment::root() + "/clips/text.mp4";
  QDir().mkpath(QFileInfo(text).path());
  {
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Not a film, only a few words of text.\n");
  }
  for (const auto& [code, words] :
       {std::pair{"en", "This file cannot be played"}, std::pair{"ja", "このファイルは再生できません"}}) {
    SCOPED_TRACE(code);
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    PlayerWindowController::showPlayerWindow(
        PlayerItemInfo{QUrl::fromLocalFile(text), QStringLiteral("Notes"), 0, 900, 506});
    auto* controller = PlayerWindowController::shared();
    auto* screen = qobject_cast<PlayerViewController*>(controller->contentViewController());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window(), Waits::kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->unplayableLabel->isVisible(); }, PlayerScenario::kWait));
    EXPECT_EQ(screen->unplayableLabel->text(), words);
    EXPECT_FALSE(screen->playButton->isChecked());
    EXPECT_TRUE(CutTexts::noneIn(controller->window()));
    PlayerScenario::saveArtifact(controller->window()->grab().toImage(),
                                 QStringLiteral("player-window-unplayable-%1.png").arg(code));
    controller->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->player && !screen->playerItemInfo; }, Waits::kBound));
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST(PlayerWindowDisplay, AboutAndFeedbackWindowsInBothLanguages) {
  ShellTestSupport::ShellResources resources;
  for (const char* code : {"en", "ja"}) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    for (const auto& [name, show, shared] :
         {std::tuple{"about", &AboutWindowController::show,
                     +[] { return (WindowController*)AboutWindowController::shared(); }},
          std::tuple{"feedback", &FeedbackWindowController::show,
                     +[] { return (WindowController*)FeedbackWindowController::shared(); }}}) {
      show();
      QWidget* window = shared()->window();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
      const QImage shot = window->grab().toImage();
      PlayerScenario::saveArtifact(shot, QStringLiteral("%1-window-%2.png").arg(name, code));
      EXPECT_GT(PlayerScenario::sampledColours(shot, shot.rect()), 4) << name;
      EXPECT_TRUE(CutTexts::noneIn(window)) << name << " " << code;
    }
  }
}

}  // namespace
