// The popup menu: sizing, placement beside its anchor, choosing a row, and the presses outside it that
// it swallows. Clicks go through the windows, as a user's do, so that they meet the popup's grab.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVariantAnimation>

#include "Components/LScroller.h"
#include "Components/PopupMenu.h"
#include "Components/PopupMenuCell.h"
#include "Components/PopupMenuWindow.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

// Recorder turns every delegate callback into a text entry, so a test can compare the exact order
// of choice, appear and disappear events with one string list.
class Recorder : public QObject, public PopupMenuDelegate {
 public:
  QStringList calls;
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu*) override {
    calls << QStringLiteral("selected(%1)").arg(index);
  }
  void popupMenuWillAppear() override { calls << "willAppear"; }
  void popupMenuDidAppear() override { calls << "didAppear"; }
  void popupMenuWillDisappear() override { calls << "willDisappear"; }
  void popupMenuDidDisappear() override { calls << "didDisappear"; }
};

// A delegate that answers only the choice.
class ChoiceOnly : public PopupMenuDelegate {
 public:
  // The indices passed to the choice callback, in order. ChoiceOnly overrides nothing else, which
  // shows that a delegate answering only the choice still receives it.
  QList<qint64> chosen;
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu*) override { chosen << index; }
};

// open() uses the first four titles. The sizing test uses all seven, so that five visible rows
// leave two to scroll.
const QStringList kSeven = {"Original", "2160p", "1440p", "1080p", "720p", "480p", "360p"};

// Menus free themselves through deferred deletion. Delivering the pending DeferredDelete events
// here lets the QPointer checks that follow tell whether a menu is gone.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The anchor sits at (20,20) and is 120×30, so a four-row menu below it spans x 20–220 and y
// 50–154 in the window. "under" at (400,300) therefore lies outside the menu, which is where the
// outside-press tests click.
class PopupMenuTest : public ::testing::Test {
 protected:
  QWidget window;
  QPushButton* anchor = new QPushButton("Quality", &window);
  QPushButton* under = new QPushButton("Under", &window);
  Recorder recorder;

  // Waiting for exposure gives mapToGlobal real screen positions and gives clicks a native window
  // to reach.
  void SetUp() override {
    window.setGeometry(40, 40, 600, 400);
    anchor->setGeometry(20, 20, 120, 30);
    under->setGeometry(400, 300, 120, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  }

  // Shows four rows, 200 wide and 26 high, with the recorder as the default delegate. The test's
  // own config runs after those defaults, so it can override them. The wait is skipped when show
  // made no window, which happens for empty titles or a null anchor.
  PopupMenu* open(const std::function<void(PopupMenu*)>& config = {}, PopupMenuDelegate* delegate = nullptr) {
    PopupMenu* menu = PopupMenu::show(anchor, kSeven.mid(0, 4), std::nullopt, delegate ? delegate : &recorder,
                                      200, [&](PopupMenu* m) {
                                        m->itemHeight = 26;
                                        m->backColor = QColor(30, 32, 38);
                                        if (config) config(m);
                                      });
    if (menu && menu->menuWindow()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(menu->menuWindow(), Waits::kBound));
    }
    return menu;
  }

  // A click at a point of a window, delivered as the platform would (so a popup's grab applies).
  static void clickIn(QWidget* target, const QPoint& at) {
    // The point is mapped from the target into its top-level window and sent to that window's
    // handle. A press on a widget under the menu therefore meets the popup's grab instead of going
    // straight to the widget.
    QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(target->window(), at));
  }

  static QPoint rowCentre(PopupMenu* menu, int row) {
    return QPoint(50, int(row * menu->itemHeight + menu->itemHeight / 2));
  }
};

// With maxVisibleCount 5 and 26-pixel rows, menuHeight is 5·26 = 130. All seven cells are still
// built, and the scroll range is the content height minus the visible height: 182 − 130 = 52.
TEST_F(PopupMenuTest, SizesForVisibleRowsAndScrollsTheRest) {
  PopupMenu* menu = PopupMenu::show(anchor, kSeven, std::nullopt, &recorder, 200, [](PopupMenu* m) {
    m->itemHeight = 26;
    m->maxVisibleCount = 5;
  });
  ASSERT_TRUE(menu->menuWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->menuWindow(), Waits::kBound));
  EXPECT_EQ(menu->menuHeight, 130);
  EXPECT_EQ(menu->menuWindow()->size(), QSize(200, 130));
  EXPECT_EQ(menu->cells().size(), 7);
  auto* scroller = qobject_cast<LScroller*>(menu->scrollView()->verticalScrollBar());
  ASSERT_NE(scroller, nullptr);
  EXPECT_TRUE(scroller->isVisible());
  EXPECT_EQ(scroller->maximum(), 7 * 26 - 130);
  EXPECT_FALSE(scroller->knobRect().isEmpty());
  EXPECT_EQ(menu->cells().at(6)->aTextField()->text(), "360p");
  // The tooltip is the title passed through convertFromPlainText, so it is rich text in which the
  // title's characters are escaped.
  EXPECT_EQ(menu->cells().at(6)->aTextField()->toolTip(), Qt::convertFromPlainText("360p"));
}

// A title from a page (a subtitle language code, say) is shown as written, in the row and its tooltip.
TEST_F(PopupMenuTest, TitlesThatLookLikeMarkupStayPlainText) {
  // The title contains tags. The tooltip must carry them escaped, and parsing the tooltip back as
  // HTML must give the exact title again.
  const QString title = "<b>en</b><img src=x>";
  PopupMenu* menu = PopupMenu::show(anchor, {title}, std::nullopt, &recorder, 200);
  ASSERT_EQ(menu->cells().size(), 1);
  QLabel* field = menu->cells().at(0)->aTextField();
  EXPECT_EQ(field->textFormat(), Qt::PlainText);
  const QString tip = field->toolTip();
  EXPECT_TRUE(tip.contains("&lt;b&gt;en&lt;/b&gt;")) << tip.toStdString();
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), title);
}

// With no titles, or with no anchor, show still returns a menu object but makes no window. No
// delegate call is made, no popup grabs input, and the object frees itself on the next
// deferred-delete pass.
TEST_F(PopupMenuTest, WithoutRowsOrWindowNothingOpens) {
  QPointer<PopupMenu> empty = PopupMenu::show(anchor, {}, std::nullopt, &recorder, 200);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->menuWindow(), nullptr);
  QPointer<PopupMenu> nowhere = PopupMenu::show(nullptr, kSeven, std::nullopt, &recorder, 200);
  EXPECT_EQ(nowhere->menuWindow(), nullptr);
  flushDeletes();
  EXPECT_TRUE(empty.isNull());
  EXPECT_TRUE(nowhere.isNull());
  EXPECT_TRUE(recorder.calls.isEmpty());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The screen is 1440×900 and the menu is 104 high. Below works when it fits: 400+30 = 430. From y
// 780, the menu would end at 810+104 = 914 > 900, so it flips above to 780−104 = 676. Above works
// from 114 (114−104 = 10). From 113 the top would be 9, so it flips below the anchor to 113+30 =
// 143.
TEST(PopupMenuPlacement, SidesAndFlipsOnTheScreen) {
  struct Case {
    PopupMenuPriorityDirection side;
    QRect anchor;
    QPoint expected;
    bool flipped;
  };
  const QRect screen(0, 0, 1440, 900);
  const Case cases[] = {
      {PopupMenuPriorityDirection::bottom, QRect(100, 400, 120, 30), QPoint(100, 430), false},
      {PopupMenuPriorityDirection::bottom, QRect(100, 780, 120, 30), QPoint(100, 676), true},
      {PopupMenuPriorityDirection::top, QRect(100, 114, 120, 30), QPoint(100, 10), false},
      {PopupMenuPriorityDirection::top, QRect(100, 113, 120, 30), QPoint(100, 143), true},
      {PopupMenuPriorityDirection::right, QRect(1000, 300, 120, 30), QPoint(1120, 300), false},
      {PopupMenuPriorityDirection::right, QRect(1300, 300, 120, 30), QPoint(1180, 300), true},
      {PopupMenuPriorityDirection::left, QRect(800, 300, 120, 30), QPoint(680, 300), false},
      {PopupMenuPriorityDirection::left, QRect(100, 300, 120, 30), QPoint(220, 300), true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh menu without a window, so no flip flag or point carries over from the
    // previous case into calculatePoint.
    std::unique_ptr<PopupMenu> menu(PopupMenu::create());
    menu->screenRect = screen;
    menu->relyRect = c.anchor;
    menu->menuHeight = 104;
    menu->itemWidth = 200;
    menu->priorityDirection = c.side;
    menu->calculatePoint();
    EXPECT_EQ(menu->point, c.expected) << int(c.side) << " at " << c.anchor.x() << "," << c.anchor.y();
    EXPECT_EQ(menu->isChangeDirection, c.flipped)
        << int(c.side) << " at " << c.anchor.x() << "," << c.anchor.y();
  }

  // The gap to the anchor counts on both sides; a menu at a point stays there.
  std::unique_ptr<PopupMenu> gap(PopupMenu::create());
  // The offset is added to the gap: 430 + 6 = 436.
  gap->screenRect = screen;
  gap->relyRect = QRect(100, 400, 120, 30);
  gap->menuHeight = 104;
  gap->offset = 6;
  gap->calculatePoint();
  EXPECT_EQ(gap->point, QPoint(100, 436));
  std::unique_ptr<PopupMenu> atPoint(PopupMenu::create());
  atPoint->point = QPoint(7, 9);
  atPoint->calculatePoint();
  EXPECT_EQ(atPoint->point, QPoint(7, 9));
}

// willAppear fires at show, but didAppear waits until the fade-in finishes. Setting the animation
// time to 250 ms ends it without waiting.
TEST_F(PopupMenuTest, OpensBelowTheAnchorAndReportsItsFadeIn) {
  PopupMenu* menu = open();
  const QPoint anchorBottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height()));
  EXPECT_EQ(menu->menuWindow()->geometry().topLeft(), anchorBottomLeft);
  EXPECT_EQ(QApplication::activePopupWidget(), menu->menuWindow());
  EXPECT_EQ(recorder.calls, QStringList{"willAppear"});
  menu->appearAnimation()->setCurrentTime(250);
  EXPECT_EQ(recorder.calls, QStringList({"willAppear", "didAppear"}));
  // The fade-out is finished by hand so the menu does not outlive the test.
  menu->dismiss();
  menu->disappearAnimation()->setCurrentTime(250);
}

// The click lands at (30,13), halfway down a 26-pixel row. The choice and willDisappear come at
// once, while didDisappear waits for the fade-out: at 100 ms there are still only two calls.
TEST_F(PopupMenuTest, ChoosingARowReportsItAndTearsDown) {
  QPointer<PopupMenu> menu = open();
  recorder.calls.clear();
  clickIn(menu->cells().at(2), QPoint(30, 13));
  EXPECT_EQ(recorder.calls, QStringList({"selected(2)", "willDisappear"}));
  ASSERT_TRUE(menu);
  menu->disappearAnimation()->setCurrentTime(100);
  EXPECT_EQ(recorder.calls.size(), 2);
  menu->disappearAnimation()->setCurrentTime(250);
  EXPECT_EQ(recorder.calls, QStringList({"selected(2)", "willDisappear", "didDisappear"}));
  flushDeletes();
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// With disappearOnSelected off, each click reports its row and no fade-out starts. The window
// stays up until it is closed, and closing it frees the menu.
TEST_F(PopupMenuTest, RowsStayWhenConfiguredOrWithoutDelegate) {
  QPointer<PopupMenu> staying = open([](PopupMenu* m) { m->disappearOnSelected = false; });
  recorder.calls.clear();
  clickIn(staying->cells().at(1), QPoint(30, 13));
  clickIn(staying->cells().at(3), QPoint(30, 13));
  EXPECT_EQ(recorder.calls, QStringList({"selected(1)", "selected(3)"}));
  EXPECT_FALSE(staying->disappearAnimation());
  EXPECT_TRUE(staying->menuWindow()->isVisible());
  staying->menuWindow()->close();
  flushDeletes();
  EXPECT_TRUE(staying.isNull());

  // A delegate that answers only the choice still gets it; one that is gone gets nothing.
  ChoiceOnly choiceOnly;
  QPointer<PopupMenu> plain = open({}, &choiceOnly);
  clickIn(plain->cells().at(0), QPoint(30, 13));
  EXPECT_EQ(choiceOnly.chosen, QList<qint64>{0});
  plain->disappearAnimation()->setCurrentTime(250);

  // The delegate is deleted before the click. The click then neither dismisses the menu nor starts
  // a fade-out, so the test closes the window itself.
  auto* shortLived = new Recorder;
  QPointer<PopupMenu> orphan = open({}, shortLived);
  delete shortLived;
  clickIn(orphan->cells().at(0), QPoint(30, 13));
  EXPECT_FALSE(orphan->disappearAnimation());
  orphan->menuWindow()->close();
}

// The first outside press starts the dismissal. The second, which comes while the fade-out runs,
// adds no second willDisappear. Neither press reaches the button below, whose click count stays 0.
TEST_F(PopupMenuTest, OutsidePressesAreSwallowedAndTearDownOnce) {
  QSignalSpy underClicks(under, &QPushButton::clicked);
  QPointer<PopupMenu> menu = open();
  recorder.calls.clear();
  clickIn(under, QPoint(60, 20));
  clickIn(under, QPoint(62, 20));
  EXPECT_EQ(recorder.calls, QStringList{"willDisappear"});
  ASSERT_TRUE(menu);
  menu->disappearAnimation()->setCurrentTime(250);
  flushDeletes();
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(recorder.calls, QStringList({"willDisappear", "didDisappear"}));
  EXPECT_EQ(underClicks.count(), 0);

  // Once the menu is gone, the button takes clicks again.
  clickIn(under, QPoint(60, 20));
  EXPECT_EQ(underClicks.count(), 1);
}

// With disappearOnClickOutside off, the press is still swallowed, but the menu stays, sends no
// callbacks and keeps the popup grab.
TEST_F(PopupMenuTest, OutsidePressesKeepAMenuThatStaysOnClickOutside) {
  QSignalSpy underClicks(under, &QPushButton::clicked);
  QPointer<PopupMenu> menu = open([](PopupMenu* m) { m->disappearOnClickOutside = false; });
  recorder.calls.clear();
  clickIn(under, QPoint(60, 20));
  EXPECT_TRUE(recorder.calls.isEmpty());
  EXPECT_EQ(underClicks.count(), 0);
  EXPECT_EQ(QApplication::activePopupWidget(), menu->menuWindow());
  menu->menuWindow()->close();
}

// Escape lets Qt close the popup window itself. The menu reports willDisappear and didDisappear
// together, without a fade, and then frees itself.
TEST_F(PopupMenuTest, ClosedByQtEndsLikeADismissal) {
  QPointer<PopupMenu> menu = open();
  recorder.calls.clear();
  QTest::keyClick(menu->menuWindow()->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(recorder.calls, QStringList({"willDisappear", "didDisappear"}));
  flushDeletes();
  EXPECT_TRUE(menu.isNull());
}

// The icon is 24×24 at x 10, centred in a 30-pixel row ((30−24)/2 = 3), and its text starts at
// 10+24+10 = 44. A row without an icon has no image view, and its text starts at 10. The content
// rests at 0.6 opacity and animates to 1.0 on hover and back on leave.
TEST_F(PopupMenuTest, RowsShowIconsWhereGivenAndBrightenOnHover) {
  QPointer<PopupMenu> menu = PopupMenu::show(anchor, {"Movies", "Downloads"}, QStringList{"AppIcon"},
                                             &recorder, 200, [](PopupMenu* m) { m->itemHeight = 30; });
  ASSERT_TRUE(menu && menu->menuWindow());
  PopupMenuCell* withIcon = menu->cells().at(0);
  PopupMenuCell* without = menu->cells().at(1);
  ASSERT_TRUE(withIcon->aImageView());
  EXPECT_EQ(withIcon->aImageView()->geometry(), QRect(10, 3, 24, 24));
  EXPECT_EQ(withIcon->aTextField()->x(), 44);
  EXPECT_EQ(without->aImageView(), nullptr);
  EXPECT_EQ(without->aTextField()->x(), 10);
  EXPECT_EQ(without->aTextField()->textFormat(), Qt::PlainText);

  EXPECT_DOUBLE_EQ(without->contentOpacity(), 0.6);
  sendEnter(without);
  EXPECT_EQ(without->cursor().shape(), Qt::PointingHandCursor);
  without->hoverAnimation()->setCurrentTime(250);
  EXPECT_DOUBLE_EQ(without->contentOpacity(), 1.0);
  sendLeave(without);
  without->hoverAnimation()->setCurrentTime(250);
  EXPECT_DOUBLE_EQ(without->contentOpacity(), 0.6);
  menu->menuWindow()->close();
}

}  // namespace
