/*
 * Tests two things about SuperViewController subclasses. First, each live screen hears a
 * "changeLanguage" notification exactly once, and a destroyed screen stops observing. Second, in a
 * real MainWindow, show and close reach the screen's appearance hooks while minimise and restore
 * do not. CountingScreen only counts the hooks the base class calls. SpontaneousEvents watches the
 * screen for platform-sent hide and show events, so the test can wait until minimise and restore
 * have really been delivered before it reads the counters.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QTest>
#include <memory>

#include "Components/Window/MainWindow.h"
#include "Controllers/SuperViewController.h"
#include "Platform/NotificationCenter.h"
#include "support/Waits.h"

namespace {

// Counts the events minimising and restoring send: spontaneous ones, from the platform.
class SpontaneousEvents : public QObject {
 public:
  int hides = 0;
  int shows = 0;

 protected:
  // Returns false so every event still reaches the screen. Only spontaneous events count, so hides
  // and shows the program makes itself are ignored.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->spontaneous() && event->type() == QEvent::Hide) ++hides;
    if (event->spontaneous() && event->type() == QEvent::Show) ++shows;
    return false;
  }
};

// Counts what the base screen hands to a screen.
class CountingScreen : public SuperViewController {
 public:
  int languageChanges = 0;
  int appearances = 0;
  int willDisappear = 0;
  int didDisappear = 0;
  void languageDidChange() override { ++languageChanges; }

 protected:
  void viewWillAppear() override { ++appearances; }
  void viewWillDisappear() override { ++willDisappear; }
  void viewDidDisappear() override { ++didDisappear; }
};

void postLanguageChange() {
  // A static int gives the post a sender pointer that stays valid for every call.
  static const int sender = 0;
  NotificationCenter::defaultCenter().post(QStringLiteral("changeLanguage"), &sender);
}

TEST(SuperViewController, EveryLiveScreenHearsEachLanguageChangeOnce) {
  CountingScreen first;
  auto second = std::make_unique<CountingScreen>();
  postLanguageChange();
  EXPECT_EQ(first.languageChanges, 1);
  EXPECT_EQ(second->languageChanges, 1);

  // Destroying the second screen must end its observation: the next post reaches only the first,
  // and the centre is left with a single observer.
  second.reset();
  postLanguageChange();
  EXPECT_EQ(first.languageChanges, 2);
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(QStringLiteral("changeLanguage")), 1);
}

// Closing and showing the window are appearances; minimising and restoring are not, so a screen keeps
// what it holds while its window is in the dock.
TEST(SuperViewController, OnlyShowingAndClosingTheWindowAreAppearances) {
  MainWindow window;
  auto* screen = new CountingScreen;
  window.setCentralWidget(screen);
  window.resize(300, 200);

  window.show();
  // Waits until the window is exposed, so the first show has reached the screen before its single
  // appearance is counted.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  EXPECT_EQ(screen->appearances, 1);

  SpontaneousEvents platform;
  screen->installEventFilter(&platform);
  window.showMinimized();
  // Waits for the platform's own hide to reach the screen, so the counters below are read after
  // minimising has actually happened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.hides > 0; }, Waits::kBound));
  window.showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.shows > 0; }, Waits::kBound));
  EXPECT_EQ(screen->appearances, 1);
  EXPECT_EQ(screen->willDisappear, 0);
  EXPECT_EQ(screen->didDisappear, 0);

  // Closing runs both disappearance hooks once each, and they have already run when close()
  // returns.
  window.close();
  EXPECT_EQ(screen->willDisappear, 1);
  EXPECT_EQ(screen->didDisappear, 1);
  // Showing the window again after closing it is the screen's second appearance.
  window.show();
  EXPECT_EQ(screen->appearances, 2);
}

}  // namespace
