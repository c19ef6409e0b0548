// The converter home (tabs, marker, done badge, back) and the merge sheet (offscreen).
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "App/WelcomeWindowController.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Components/Window/SheetWindow.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingMergeViewController.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/StyledText.h"
#include "Services/MergeProcessService.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/Waits.h"

namespace {

// Returns the foreground colour of the first styled run on the widget, or an invalid QColor when
// the widget carries no styled text or no runs. An invalid colour never equals a theme colour, so
// the checks below then fail instead of reading a missing run.
QColor titleColor(const QWidget* button) {
  const auto styled = StyledTextChannel::read(button);
  return styled && !styled->runs.isEmpty() ? styled->runs.first().foreground.color() : QColor();
}

// A window holding the home, as the converter window does.
struct HomeWindow {
  // The home sits in a zero-margin layout inside a shown 960x640 window, so its child geometries
  // are laid out and measurable. The window owns the home through the layout, and `home` stays
  // valid only while `window` lives.
  HomeWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    home = new ConverterViewController;
    layout->addWidget(home);
    window.resize(960, 640);
    window.show();
  }
  QWidget window;
  ConverterViewController* home = nullptr;
};

// Notes, as the window closes, whether the start window was already up.
class CloseWatcher : public QObject {
 public:
  // On the close event it records that the close happened and whether the shared start window
  // existed and was visible at that moment. It returns the base result, so the close still goes
  // through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      closed = true;
      auto* start = WelcomeWindowController::shared();
      startShownFirst = start && start->window() && start->window()->isVisible();
    }
    return QObject::eventFilter(watched, event);
  }
  bool closed = false;
  bool startShownFirst = false;
};

}  // namespace

// Starting state: the marker lies under the first tab (x 0, 140 wide), the converting title uses
// TextColor#3, the converted title uses TextColor#1, and the badge is hidden.
TEST(ConverterViewController, TheConvertedTabHidesTheBadgeAndTheMarkerSlidesUnderIt) {
  HomeWindow shown;
  ConverterViewController* home = shown.home;
  EXPECT_EQ(home->transitionView->geometry(), QRect(0, 0, 140, 30));
  EXPECT_EQ(titleColor(home->convertingTabButton), getColor("TextColor#3"));
  EXPECT_EQ(titleColor(home->convertedTabButton), getColor("TextColor#1"));
  EXPECT_TRUE(home->doneImageView->isHidden());

  // The converting tab shows the badge once a conversion has been recorded.
  home->convertingViewController()->converterDone();
  // The badge appears asynchronously after the recorded conversion, so the test waits for it
  // instead of checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->doneImageView->isHidden(); }, Waits::kBound));

  // Choosing the tab that is shown moves nothing.
  home->convertingTabButton->click();
  // Clicking the tab already shown starts no transition, and the badge it shows stays up.
  EXPECT_FALSE(home->tabViewController()->isTransitioning());
  EXPECT_FALSE(home->doneImageView->isHidden());

  home->convertedTabButton->click();
  // Leaving for the converted tab hides the badge at once, before any page movement finishes.
  EXPECT_TRUE(home->doneImageView->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->tabViewController()->currentIndex() == 1; }, Waits::kBound));
  // The marker ends one tab width over: x moves from 0 to 140, with the same 140x30 size.
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->transitionView->geometry() == QRect(140, 0, 140, 30); },
                              Waits::kBound));
  // The titles are restyled once the pages have moved.
  EXPECT_TRUE(QTest::qWaitFor([&] { return titleColor(home->convertedTabButton) == getColor("TextColor#3"); },
                              Waits::kBound));
  // By the time the converted title has taken TextColor#3, the converting title has already gone
  // back to TextColor#1.
  EXPECT_EQ(titleColor(home->convertingTabButton), getColor("TextColor#1"));

  home->convertingTabButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->tabViewController()->currentIndex() == 0; }, Waits::kBound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->transitionView->geometry() == QRect(0, 0, 140, 30); },
                              Waits::kBound));
  // Going back to the converting tab does not bring the badge back, because it was hidden on
  // leaving.
  EXPECT_TRUE(home->doneImageView->isHidden());
}

TEST(ConverterViewController, ReturningHidesTheBadgeAndBackShowsTheStartWindowBeforeClosing) {
  HomeWindow shown;
  ConverterViewController* home = shown.home;
  // The badge is forced up, and then a hide and show cycle of the window must hide it again.
  home->doneImageView->show();
  shown.window.hide();
  shown.window.show();
  EXPECT_TRUE(home->doneImageView->isHidden());
  EXPECT_EQ(home->titleLabel->text(), "Quillon");
  EXPECT_EQ(home->backButton->text(), SwitchLanguageUtil::localizedString("back_title"));

  // The watcher goes on the window before the back click so that it sees the close event itself.
  CloseWatcher watcher;
  shown.window.installEventFilter(&watcher);
  home->backButton->click();
  EXPECT_TRUE(watcher.closed);
  // The start window must already be visible while the close event is delivered, not only after
  // it.
  EXPECT_TRUE(watcher.startShownFirst);
  EXPECT_FALSE(shown.window.isVisible());
}

TEST(ConvertingMergeViewController, TheCancelButtonSwitchesBetweenReadyAndCancelling) {
  ConvertingMergeViewController sheet;
  sheet.show();
  // A fresh sheet offers ok_title on the button, with the merging title and the preparing state
  // followed by " ...".
  EXPECT_EQ(sheet.cancelButton->text(), SwitchLanguageUtil::localizedString("ok_title"));
  EXPECT_EQ(sheet.mergeTitle->text(), SwitchLanguageUtil::localizedString("merging_label"));
  EXPECT_EQ(sheet.mergeStateLabel->text(), SwitchLanguageUtil::localizedString("preparing_label") + " ...");
  // Disabling cancel switches the button to canceling_label and dims its title to TextColor#1.
  // Enabling it again switches the button to cancel_title.
  sheet.setCancelEnabled(false);
  EXPECT_EQ(sheet.cancelButton->text(), SwitchLanguageUtil::localizedString("canceling_label"));
  EXPECT_FALSE(sheet.cancelButton->isEnabled());
  EXPECT_EQ(titleColor(sheet.cancelButton), getColor("TextColor#1"));
  sheet.setCancelEnabled(true);
  EXPECT_EQ(sheet.cancelButton->text(), SwitchLanguageUtil::localizedString("cancel_title"));
  EXPECT_TRUE(sheet.cancelButton->isEnabled());
  // Without a merge the button does nothing.
  sheet.cancelButton->click();
  EXPECT_TRUE(sheet.isVisible());
}

TEST(ConvertingMergeViewController, CancellingWhileNoMergeRunsClosesTheSheet) {
  QWidget converter;
  converter.resize(600, 400);
  converter.show();
  SheetWindow sheetWindow;
  sheetWindow.setRootWindow(&converter);
  auto* sheet = new ConvertingMergeViewController(&sheetWindow);
  auto* layout = new QVBoxLayout(&sheetWindow);
  layout->addWidget(sheet);
  sheetWindow.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheetWindow.isVisible(); }, Waits::kBound));
  // A service bound to the sheet, with no merge started, makes cancel close the sheet window
  // instead of doing nothing.
  sheet->mergeService = std::make_shared<MergeProcessService>();
  sheet->mergeService->setProcessViewController(sheet, sheet);
  sheet->cancelButton->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !sheetWindow.isVisible(); }, Waits::kBound));
}
