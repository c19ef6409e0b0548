// The base view's set-up sequence and appearance hook, the title-bar accessory's layout gate, and the
// window helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

#include "Components/View.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/CommonWindow.h"
#include "Components/Window/PlaylistSheetWindow.h"
#include "Components/Window/TitlebarAccessoryViewController.h"
#include "Components/Window/UntouchableMaskWindow.h"
#include "OrnUITools/OrnAppearance.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

// The hooks write to a list owned by the caller, so that list must outlive the view.
class RecordingView : public View {
 public:
  explicit RecordingView(QStringList* log) : log_(log) {}

 protected:
  void setupUI() override { *log_ << "setupUI"; }
  void setupLayout() override { *log_ << "setupLayout"; }
  void setupDataSource() override { *log_ << "setupDataSource"; }
  void setupHandlers() override { *log_ << "setupHandlers"; }
  void setupDefaults() override { *log_ << "setupDefaults"; }
  void setupAppearance(int appearance) override {
    *log_ << QStringLiteral("setupAppearance(%1)").arg(appearance);
  }

 private:
  QStringList* log_;
};

// The four set-up hooks go to the log, while setupLayoutDefaults is only counted, because it can
// run again on each layout request until the view first appears.
class RecordingAccessory : public TitlebarAccessoryViewController {
 public:
  QStringList log;
  int layoutDefaults = 0;

 protected:
  void setupUI() override { log << "setupUI"; }
  void setupLayout() override { log << "setupLayout"; }
  void setupHandlers() override { log << "setupHandlers"; }
  void setupDefaults() override { log << "setupDefaults"; }
  void setupLayoutDefaults() override { ++layoutDefaults; }
};

// Sends the event synchronously, so any setupLayoutDefaults it triggers has run before this
// returns.
void requestLayout(QWidget* view) {
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(view, &request);
}

// create runs the five hooks once, in this order. Each provider change reports the new appearance:
// true gives 2 and false gives 0. Only the first two entries are checked, so whatever resetting to
// an empty provider logs is left unchecked.
TEST(View, CreateRunsTheFiveHooksOnceInOrderAndAppearanceOnlyOnChange) {
  QStringList log;
  std::unique_ptr<RecordingView> view(View::create<RecordingView>(&log));
  EXPECT_EQ(log,
            QStringList({"setupUI", "setupLayout", "setupDataSource", "setupHandlers", "setupDefaults"}));

  log.clear();
  OrnAppearance::setProvider([] { return true; });
  OrnAppearance::setProvider([] { return false; });
  OrnAppearance::setProvider({});
  EXPECT_EQ(log.mid(0, 2), QStringList({"setupAppearance(2)", "setupAppearance(0)"}));
}

// The background is painted only while a colour is set, and nullopt makes it transparent again.
// isFlipped simply reports mIsFlipped.
TEST(View, PaintsItsBackgroundOnlyWhenSet) {
  std::unique_ptr<View> view(View::create());
  view->resize(20, 10);
  EXPECT_EQ(renderTree(view.get()).pixelColor(5, 5).alpha(), 0);
  view->setBackgroundColor(QColor(200, 30, 40));
  EXPECT_EQ(renderTree(view.get()).pixelColor(5, 5), QColor(200, 30, 40));
  view->setBackgroundColor(std::nullopt);
  EXPECT_EQ(renderTree(view.get()).pixelColor(5, 5).alpha(), 0);

  EXPECT_FALSE(view->isFlipped());
  view->mIsFlipped = true;
  EXPECT_TRUE(view->isFlipped());
}

// view() builds the content on its first call, running the four hooks once, and a later call runs
// none. Until the window is exposed, each layout request runs setupLayoutDefaults. After exposure
// layoutUntil is fulfilled, and further requests, resizes and window changes run it no more.
TEST(TitlebarAccessory, LayoutDefaultsRunUntilTheViewFirstAppears) {
  QWidget window;
  window.resize(300, 200);
  RecordingAccessory accessory;
  EXPECT_TRUE(accessory.log.isEmpty());  // nothing until the view is asked for
  QWidget* view = accessory.view();
  ASSERT_EQ(view, accessory.contentView());
  EXPECT_EQ(accessory.log, QStringList({"setupUI", "setupLayout", "setupHandlers", "setupDefaults"}));
  accessory.view();
  EXPECT_EQ(accessory.log.size(), 4);

  requestLayout(view);
  requestLayout(view);
  EXPECT_EQ(accessory.layoutDefaults, 2);
  EXPECT_FALSE(accessory.layoutUntil().isFulfilled());

  view->setGeometry(0, 0, 8, 8);
  addTitlebarAccessoryViewController(&window, &accessory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  EXPECT_TRUE(accessory.layoutUntil().isFulfilled());
  const int beforeShow = accessory.layoutDefaults;
  EXPECT_GE(beforeShow, 2);

  requestLayout(view);
  view->resize(10, 10);
  window.resize(400, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(accessory.layoutDefaults, beforeShow);
  EXPECT_EQ(view->parentWidget(), &window);
  // Once attached, the accessory's view lets mouse events pass through to the window beneath.
  EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
  accessory.setParent(nullptr);
  view->setParent(nullptr);
}

// The content is deleted with an accessory that no window has taken. Once added, the window
// becomes the accessory's parent, and the content is placed at (0,0) with size 8×8.
TEST(TitlebarAccessory, OwnsItsContentUntilAWindowTakesIt) {
  QPointer<QWidget> content;
  {
    TitlebarAccessoryViewController accessory;
    content = accessory.view();
    ASSERT_TRUE(content);
  }
  EXPECT_TRUE(content.isNull());

  QWidget window;
  auto* attached = new TitlebarAccessoryViewController;
  addTitlebarAccessoryViewController(&window, attached);
  EXPECT_EQ(attached->parent(), &window);
  EXPECT_EQ(attached->view()->geometry(), QRect(0, 0, 8, 8));
}

// The flags allow close and minimise but leave maximise out.
TEST(CommonWindow, OffersCloseAndMinimiseButNotMaximise) {
  CommonWindow window;
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  ASSERT_NE(window.titleBarAccessoryViewController(), nullptr);
  EXPECT_EQ(window.titleBarAccessoryViewController()->view()->parentWidget(), &window);
  // No buttons to reach: laying out leaves everything as it was.
  const QRect before = window.titleBarAccessoryViewController()->view()->geometry();
  window.layoutIfNeeded();
  EXPECT_EQ(window.titleBarAccessoryViewController()->view()->geometry(), before);
}

// Both sheet kinds become window-modal and frameless once given a root. Each is centred
// horizontally on the root at its top edge: x = 100 + (800−400)/2 = 300, y = 80. Each is rejected
// before the next one opens.
TEST(SheetWindows, ModalToTheirRootAndPlacedAtItsTopCentre) {
  QWidget root;
  root.setGeometry(100, 80, 800, 600);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root, Waits::kBound));
  ClipSheetWindow clip;
  PlaylistSheetWindow playlist;
  for (SheetWindow* sheet : {static_cast<SheetWindow*>(&clip), static_cast<SheetWindow*>(&playlist)}) {
    EXPECT_EQ(sheet->rootWindow(), nullptr);
    sheet->resize(400, 300);
    sheet->setRootWindow(&root);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->windowFlags() & Qt::FramelessWindowHint);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, Waits::kBound));
    EXPECT_EQ(sheet->pos(), QPoint(100 + 200, 80));
    // The root takes no input while its sheet is up.
    EXPECT_TRUE(QApplication::activeModalWidget() == sheet);
    sheet->reject();
  }
}

// The mask is a top-level window that is frameless, stays on top and is fully transparent (opacity
// 0).
TEST(UntouchableMaskWindow, IsAnInvisibleFloatingWindow) {
  UntouchableMaskWindow mask;
  EXPECT_TRUE(mask.isWindow());
  EXPECT_TRUE(mask.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(mask.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_DOUBLE_EQ(mask.windowOpacity(), 0);
}

}  // namespace
