#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <optional>

#include "Controllers/MainTabViewController.h"
#include "support/Waits.h"

namespace {

using Option = MainTabViewController::TransitionOption;

class MainTabViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tabs.addWidget(new QLabel(QStringLiteral("first")));
    tabs.addWidget(new QLabel(QStringLiteral("second")));
    tabs.resize(400, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs, Waits::kBound));
  }

  MainTabViewController tabs;
};

TEST_F(MainTabViewControllerTest, SlidesToTheTargetAndReportsOnlyOnceItIsShown) {
  for (const auto& [from, to, option] :
       {std::tuple{0, 1, Option::slideForward}, std::tuple{1, 0, Option::slideBackward},
        std::tuple{0, 1, Option::crossfade}, std::tuple{1, 0, Option::none}}) {
    std::optional<int> reported;
    int indexWhenReported = -1;
    tabs.transition(from, to, option, [&](int index) {
      reported = index;
      indexWhenReported = tabs.currentIndex();
    });
    EXPECT_EQ(tabs.currentIndex(), from) << "the shown tab changed before the movement ended";
    EXPECT_TRUE(tabs.isTransitioning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.has_value(); }, Waits::kBound));
    EXPECT_EQ(*reported, to);
    EXPECT_EQ(indexWhenReported, to);
    EXPECT_FALSE(tabs.isTransitioning());
    EXPECT_EQ(tabs.currentWidget()->pos(), QPoint(0, 0));
    EXPECT_TRUE(tabs.currentWidget()->isVisible());
    EXPECT_FALSE(tabs.widget(from)->isVisible());
  }
}

// A request naming no page, or asking to leave a page that is not on show, is stale: nothing moves and
// the callback never runs.
TEST_F(MainTabViewControllerTest, StaleRequestsDoNothing) {
  for (const auto& [from, to] : {std::pair{0, 2}, std::pair{-1, 1}, std::pair{1, 0}}) {
    bool called = false;
    tabs.transition(from, to, Option::slideForward, [&](int) { called = true; });
    EXPECT_FALSE(tabs.isTransitioning()) << from << " → " << to;
    // Nothing was started; one turn of the loop runs anything that was queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called) << from << " → " << to;
    EXPECT_EQ(tabs.currentIndex(), 0);
  }
}

// A second request while pages move finishes the first where it was going, then is judged on its own.
TEST_F(MainTabViewControllerTest, ASecondRequestCompletesTheFirstOne) {
  QList<int> reported;
  tabs.transition(0, 1, Option::slideForward, [&](int index) { reported << index; });
  tabs.transition(1, 0, Option::slideBackward, [&](int index) { reported << index; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }, Waits::kBound));
  EXPECT_EQ(reported, (QList<int>{1, 0}));
  EXPECT_EQ(tabs.currentIndex(), 0);
}

}  // namespace
