/*
 * Tests the start window through a few helpers: showStart shows it and waits until it is on
 * screen, switchLanguage sets a language and posts the changeLanguage notification so open windows
 * change their texts, and titleColor reads the foreground of a widget's first styled run. The
 * tests check that each click on a tile or its button raises one event, shows the next window and
 * hides the start window. They also check that texts follow the language while shown, that the
 * link lights up under the pointer, and that a failing desktop opener ends in an alert and an
 * error line.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/BgHoverableView.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Welcome/PictureButton.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/StyledText.h"
#include "Platform/NotificationCenter.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/StandInOpener.h"
#include "support/Waits.h"

namespace {

// A timeout in the exposure wait only records a failure; the screen is still returned.
WelcomeViewController* showStart() {
  WelcomeWindowController::show();
  auto* screen =
      qobject_cast<WelcomeViewController*>(WelcomeWindowController::shared()->contentViewController());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(screen->window(), Waits::kBound));
  return screen;
}

void switchLanguage(const QString& code) {
  SwitchLanguageUtil::setLanguage(code);
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
}

// An invalid QColor when there is no styled text or it has no runs; it never compares equal to the
// colours the tests expect.
QColor titleColor(QWidget* button) {
  const auto styled = StyledTextChannel::read(button);
  return styled && !styled->runs.isEmpty() ? styled->runs.first().foreground.color() : QColor();
}

bool shown(WindowController* controller) {
  return controller && controller->window() && controller->window()->isVisible();
}

// A click on a tile, away from its button, or on the button itself: each is one choice, however often
// the start window has come and gone and whatever languages were picked meanwhile.
TEST(WelcomeViewController, EachClickIsOneChoiceAndLeadsOn) {
  ShellTestSupport::EventStub events;
  WelcomeViewController* screen = showStart();
  QWidget* start = screen->window();
  // Closing and showing the window again several times, and switching languages, checks that click
  // handlers are not added again each time, which would raise more than one event per click.
  for (int i = 0; i < 3; ++i) {
    start->close();
    WelcomeWindowController::show();
  }
  switchLanguage("ja");
  switchLanguage("en");

  const struct {
    const char* event;
    QWidget* target;
    QPoint point;
    std::function<WindowController*()> next;
  } clicks[] = {
      {"ChooseDownloader", screen->downloaderButtonView, QPoint(4, 4),
       [] { return (WindowController*)DownloaderWindowController::shared(); }},
      {"ChooseDownloader", screen->downloaderButton, screen->downloaderButton->rect().center(),
       [] { return (WindowController*)DownloaderWindowController::shared(); }},
      {"ChooseConverter", screen->converterButtonView, QPoint(4, 4),
       [] { return (WindowController*)ConverterWindowController::shared(); }},
  };
  for (const auto& click : clicks) {
    WelcomeWindowController::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(start, Waits::kBound));
    // Hiding the next window first means that shown() after the click proves the click showed it.
    if (click.next()) click.next()->window()->hide();
    // The stub keeps counting across clicks, so only the difference from this count belongs to
    // this click.
    const int before = events.count(click.event);

    // The tile views are clicked at (4, 4), a corner away from their buttons; the button itself is
    // clicked at its centre.
    QTest::mouseClick(click.target, Qt::LeftButton, {}, click.point);

    EXPECT_EQ(events.count(click.event) - before, 1) << click.event;
    EXPECT_TRUE(shown(click.next())) << click.event;
    EXPECT_FALSE(start->isVisible()) << click.event;
  }
}

TEST(WelcomeViewController, TextsFollowTheLanguageWhileShown) {
  ShellTestSupport::ShellResources resources;
  switchLanguage("en");
  WelcomeViewController* screen = showStart();
  EXPECT_EQ(screen->titleLabel->text(), "Quillon");
  EXPECT_EQ(screen->downloaderButton->text(), "Video Downloader");
  EXPECT_EQ(screen->linkLabel->text(), "https://quillon.example/");

  // The language changes while the window stays shown, so the texts must follow the notification
  // without the window being shown again.
  switchLanguage("ja");
  EXPECT_EQ(screen->downloaderButton->text(), "動画ダウンローダー");
  EXPECT_EQ(screen->converterButton->text(), "動画コンバーター");
  EXPECT_EQ(screen->linkLabel->text(), SwitchLanguageUtil::localizedString("home_page_url"));
  EXPECT_FALSE(screen->aboutButton->icon().isNull());
  EXPECT_FALSE(screen->feedbackButton->icon().isNull());
  EXPECT_FALSE(screen->downloaderButton->icon().isNull());
  EXPECT_FALSE(screen->converterButton->icon().isNull());
  // English is set back so later tests in the same process start from it.
  switchLanguage("en");
}

TEST(WelcomeViewController, TheLinkLightsUpUnderThePointer) {
  ShellTestSupport::ShellResources resources;
  WelcomeViewController* screen = showStart();
  // Shown twice: the hover handler must still be installed once only.
  screen->window()->close();
  showStart();
  // More than one tracking area would mean the hover handler was installed again on the second
  // show.
  EXPECT_EQ(screen->linkLabel->trackingAreas().size(), 1);
  const QColor resting = getColor("MainViewTextColor");
  const QColor lit = getColor("TextColor#3");
  EXPECT_EQ(titleColor(screen->linkLabel), resting);

  QTest::mouseMove(screen->linkLabel, screen->linkLabel->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return titleColor(screen->linkLabel) == lit; }, Waits::kBound));
  // The pointer moves to the top middle of the start view, off the label, which should go back to
  // its resting colour.
  QTest::mouseMove(screen, QPoint(screen->width() / 2, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return titleColor(screen->linkLabel) == resting; }, Waits::kBound));
}

// The home page link goes to the desktop's opener; a desktop that cannot open it, however late it says
// so, ends in an alert and an error line, never in silence.
TEST(WelcomeViewController, TheHomePageLinkTellsWhenNothingOpensIt) {
  WelcomeViewController* screen = showStart();
  const QString page = SwitchLanguageUtil::localizedString("home_page_url");
  const struct {
    const char* name;
    StandInOpener::Kind opener;
    const char* reason;  // empty: opened, nothing to tell
  } cases[] = {
      {"a browser opens it", StandInOpener::Kind::Succeeds, ""},
      {"no browser", StandInOpener::Kind::Fails,
       "xdg-open exited with status 3: xdg-open: no method available"},
      {"no browser, said seconds later", StandInOpener::Kind::FailsSlowly, "xdg-open exited with status 3"},
      {"no opener", StandInOpener::Kind::Missing, "xdg-open could not be started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StandInOpener opener(c.opener);
    LogCapture log;
    ShellTestSupport::AlertAnswerer answerer;
    QTest::mouseClick(screen->linkLabel, Qt::LeftButton);
    // Waiting until no reveal is under way covers the opener that fails slowly; the short wait
    // after it lets the alert and the log line arrive.
    ASSERT_TRUE(QTest::qWaitFor([] { return Workspace::revealsUnderWay() == 0; }, Waits::kBound));
    QTest::qWait(50);

    // Only error lines tagged linkButtonAction(_:) count, so errors from elsewhere do not fail the
    // case.
    const QStringList lines = log.errorLinesOf("linkButtonAction(_:)");
    if (QString(c.reason).isEmpty()) {
      EXPECT_TRUE(answerer.alerts().isEmpty());
      EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    } else {
      ASSERT_EQ(answerer.alerts().size(), 1);
      EXPECT_EQ(answerer.alerts().first().text, SwitchLanguageUtil::localizedString("error_title"));
      EXPECT_EQ(answerer.alerts().first().informativeText,
                SwitchLanguageUtil::localizedString("page_open_fail_label"));
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines.first().contains("Fail to open " + page)) << lines.first().toStdString();
      EXPECT_TRUE(lines.first().contains(c.reason)) << lines.first().toStdString();
    }
    // A missing opener is never run, so it records no call; every other kind receives the page's
    // URL exactly once.
    EXPECT_EQ(opener.calls(),
              c.opener == StandInOpener::Kind::Missing ? QStringList() : QStringList{QUrl(page).toString()});
  }
}

}  // namespace
