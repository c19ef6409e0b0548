/*
 * Checks that each application window behaves as one shared window. The first show creates it,
 * closing hides it, and a later show brings back the same controller, window and content widget,
 * centred again and painted the same. Each row of kWindows gives a show function, an accessor for
 * the shared controller, and the expected title-bar buttons, application-menu presence and release
 * of the native window while closed. Every test builds ShellTestSupport resources before any
 * window is shown. A second test checks that the Downloader and Converter windows take their title
 * from a resource setting.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <functional>

#include "App/AboutWindowController.h"
#include "App/AppDelegate.h"
#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/FeedbackWindowController.h"
#include "App/MainMenu.h"
#include "App/PlayerWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Others/PlayerViewController.h"
#include "FetchoraWidgets/Player.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

namespace {

// A player that does nothing: these tests look at the window, not at playback.
class SilentPlayer : public Player {
 public:
  // Returning true lets the player controller carry on as though a player was set up, while
  // nothing is drawn or played.
  bool initWithView(QWidget*, const QString&, PlayerProgress*) override { return true; }
  void show(bool) override {}
  void mpv_quit() override {}
};

// One row per window: close, miniaturize and zoom are the expected title-bar hint flags, and menu
// tells whether the application menu sits on the window's menu bar.
struct WindowCase {
  const char* name;
  std::function<void()> show;
  std::function<WindowController*()> shared;
  bool close, miniaturize, zoom;
  bool menu;
  bool releases;  // gives back its native window while closed
};

// The factory is installed before the window is shown, so any player the controller makes is a
// SilentPlayer; an empty PlayerItemInfo is enough for these checks.
void showPlayer() {
  PlayerViewController::setPlayerFactory(
      []() -> std::unique_ptr<Player> { return std::make_unique<SilentPlayer>(); });
  PlayerWindowController::showPlayerWindow(PlayerItemInfo{});
}

// In this table only About lacks a minimize button, and only Player has a zoom button and goes
// without the application menu.
const WindowCase kWindows[] = {
    {"Welcome", &WelcomeWindowController::show,
     [] { return (WindowController*)WelcomeWindowController::shared(); }, true, true, false, true, true},
    {"Downloader", &DownloaderWindowController::show,
     [] { return (WindowController*)DownloaderWindowController::shared(); }, true, true, false, true, true},
    {"Converter", &ConverterWindowController::show,
     [] { return (WindowController*)ConverterWindowController::shared(); }, true, true, false, true, true},
    {"About", &AboutWindowController::show, [] { return (WindowController*)AboutWindowController::shared(); },
     true, false, false, true, true},
    {"Feedback", &FeedbackWindowController::show,
     [] { return (WindowController*)FeedbackWindowController::shared(); }, true, true, false, true, true},
    {"Player", &showPlayer, [] { return (WindowController*)PlayerWindowController::shared(); }, true, true,
     true, false, true},
};

// Lets googletest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowControllers : public ::testing::TestWithParam<WindowCase> {};

// Showing twice gives the same window with the same screen, brought back to the middle of the screen;
// closing only hides it.
TEST_P(WindowControllers, OneWindowPerControllerKeptAcrossClosing) {
  const WindowCase& c = GetParam();
  ShellTestSupport::ShellResources resources;
  AppDelegate delegate;  // its menu rides on the windows
  // Quit requests from the delegate do nothing here, so the test application keeps running
  // whatever the windows do.
  delegate.environment().quitApplication = [] {};

  // The shared controller does not exist before the first show, so the show call must be what
  // creates it.
  EXPECT_EQ(c.shared(), nullptr);
  c.show();
  WindowController* controller = c.shared();
  ASSERT_NE(controller, nullptr);
  MainWindow* window = controller->window();
  ASSERT_NE(window, nullptr);
  // The content widget is kept so that the reshow can be shown not to build a new one.
  QWidget* screen = controller->contentViewController();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  EXPECT_TRUE(window->isVisible());

  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close);
  EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.miniaturize);
  EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.zoom);
  EXPECT_EQ(window->menuBar()->actions().contains(delegate.mainMenu()->applicationMenu()->menuAction()),
            c.menu);

  // The window is moved to the top-left of the usable area, so the centring after the reshow can
  // be seen.
  const QRect available = window->screen()->availableGeometry();
  window->move(available.topLeft());
  // Grabbed before closing, for comparison with the reshown window.
  const QImage before = window->grab().toImage();
  window->close();
  EXPECT_FALSE(window->isVisible());
  // Once the close has been carried out, a closed window holds no native window (and so no pixels) unless
  // it must keep it.
  if (c.releases) {
    // Polls until the native window is gone, failing after Waits::kBound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowHandle() == nullptr; }, Waits::kBound));
  } else {
    // A fixed short wait gives the close time to finish before the kept handle is checked.
    QTest::qWait(50);
    EXPECT_NE(window->windowHandle(), nullptr);
  }
  c.show();
  EXPECT_EQ(c.shared(), controller);
  EXPECT_EQ(controller->window(), window);
  EXPECT_EQ(controller->contentViewController(), screen);
  EXPECT_TRUE(window->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  // Up to 2 pixels of Manhattan distance allows for rounding when an odd size is centred.
  EXPECT_LE((window->frameGeometry().center() - available.center()).manhattanLength(), 2);
  EXPECT_EQ(window->grab().toImage(), before) << "the same screen after the reshow";

  // A show while the window is already visible must not add a second top-level widget.
  c.show();
  EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
}

// Names each instance after its window, so a failure reads as, for example,
// Each/WindowControllers.OneWindowPerControllerKeptAcrossClosing/Welcome.
INSTANTIATE_TEST_SUITE_P(Each, WindowControllers, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

// The resource override sets main_window_title; both windows show it unchanged.
TEST(WindowControllerTitles, DownloaderAndConverterTakeTheSetting) {
  ShellTestSupport::ShellResources resources({{"main_window_title", "Quillon Studio"}});
  DownloaderWindowController::show();
  ConverterWindowController::show();
  EXPECT_EQ(DownloaderWindowController::shared()->window()->windowTitle(), "Quillon Studio");
  EXPECT_EQ(ConverterWindowController::shared()->window()->windowTitle(), "Quillon Studio");
}

}  // namespace
