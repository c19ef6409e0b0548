// The windows of the shell on the X display that xvfb-run provides: the player with OpenGL, and pictures
// of the about, feedback and player windows for a person to look at.
#include <gtest/gtest.h>

#include <QOpenGLWidget>
#include <cstdlib>

#include "App/AboutWindowController.h"
#include "App/FeedbackWindowController.h"
#include "App/Support/SwitchLanguageUtil.h"
#include "CutTexts.h"
#include "Platform/NotificationCenter.h"
#include "PlayerScenario.h"
#include "support/ShellTestSupport.h"

namespace {

// The shared test main falls back to the offscreen platform when none is named; these tests are for the
// display. This runs before main() and leaves an explicit choice alone.
const bool kOnTheDisplay = [] {
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 0);
  return true;
}();

TEST(PlayerWindowDisplay, PlaysAClipToItsEndWithOpenGl) {
  ShellTestSupport::ShellResources resources;
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  PlayerScenario::playsAClipToItsEnd("player-window-xcb.png");
  auto* screen = PlayerWindowController::shared()->window();
  // 320 × 240 fits the screen: the window takes the smallest size.
  EXPECT_EQ(screen->size(), QSize(900, 506));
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
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      const QImage shot = window->grab().toImage();
      PlayerScenario::saveArtifact(shot, QStringLiteral("%1-window-%2.png").arg(name, code));
      EXPECT_GT(PlayerScenario::sampledColours(shot, shot.rect()), 4) << name;
      EXPECT_TRUE(CutTexts::noneIn(window)) << name << " " << code;
    }
  }
}

}  // namespace
