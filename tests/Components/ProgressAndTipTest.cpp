// The two progress bars and the tip dot, their animations driven by setting the animation time.
#include <gtest/gtest.h>

#include <QSequentialAnimationGroup>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <limits>

#include "Components/AnimateTipView.h"
#include "Components/IndetermineLinearProgressBar.h"
#include "Components/LinearProgressBar.h"
#include "Components/OvalLayer.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

class LinearProgressBarTest : public ::testing::Test {
 protected:
  LinearProgressBar bar;

  void SetUp() override {
    bar.resize(200, 12);
    bar.awakeFromNib();
  }

  // Moves the chosen indicator and lets its animation run to the end.
  void show(double fraction) {
    bar.setProgress(fraction);
    QTimeLine* animation = bar.isFirst() ? bar.progressBarAnimation() : bar.secondProgressBarAnimation();
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(250);
  }
  int firstWidth() const { return bar.progressBarIndicator()->width(); }
  int secondWidth() const { return bar.secondProgressBarIndicator()->width(); }
};

TEST_F(LinearProgressBarTest, MovesTheChosenStage) {
  EXPECT_TRUE(bar.isFirst());
  EXPECT_EQ(bar.progressBarIndicator()->size(), QSize(0, 12));
  show(0.5);
  EXPECT_EQ(bar.progressBarIndicator()->size(), QSize(100, 12));
  EXPECT_EQ(secondWidth(), 0);

  bar.setIsFirst(false);
  show(0.25);
  EXPECT_EQ(secondWidth(), 50);
  EXPECT_EQ(firstWidth(), 100);
  // The second stage lies above the first.
  EXPECT_GT(bar.children().indexOf(bar.secondProgressBarIndicator()),
            bar.children().indexOf(bar.progressBarIndicator()));

  show(1);
  EXPECT_EQ(secondWidth(), 200);
  show(0);
  EXPECT_EQ(secondWidth(), 0);
}

TEST_F(LinearProgressBarTest, AnimatesOverAQuarterSecond) {
  show(0.5);
  bar.setProgress(1);
  bar.progressBarAnimation()->setCurrentTime(0);
  EXPECT_EQ(firstWidth(), 100);
  bar.progressBarAnimation()->setCurrentTime(125);
  EXPECT_GT(firstWidth(), 100);
  EXPECT_LT(firstWidth(), 200);
  bar.progressBarAnimation()->setCurrentTime(250);
  EXPECT_EQ(firstWidth(), 200);
}

// A bar fed faster than it moves: a new value retargets the running move instead of starting it over, and
// the indicator takes a new width at most every 100 ms of the move, however often the animation ticks.
TEST_F(LinearProgressBarTest, AMoveWhileMovingRetargetsAndStepsAtMostEveryTenthOfASecond) {
  show(0.25);
  bar.setProgress(0.5);
  QTimeLine* animation = bar.progressBarAnimation();
  animation->setCurrentTime(100);
  EXPECT_GT(firstWidth(), 50);
  bar.setProgress(1);
  const int atHundred = firstWidth();
  EXPECT_EQ(bar.progressBarAnimation(), animation);
  EXPECT_EQ(animation->state(), QTimeLine::Running);
  EXPECT_EQ(animation->currentTime(), 100) << "the move started over";
  animation->setCurrentTime(150);
  EXPECT_EQ(firstWidth(), atHundred) << "a step within 100 ms of the last";
  animation->setCurrentTime(200);
  EXPECT_GT(firstWidth(), atHundred);
  animation->setCurrentTime(250);
  EXPECT_EQ(firstWidth(), 200) << "the move ends at the newest value";
}

// Left to run, a move wakes the main thread for its steps only, not at every frame of the screen, and still
// ends at the newest value.
TEST_F(LinearProgressBarTest, AMoveLeftToRunWakesOnlyForItsSteps) {
  bar.setProgress(0.25);
  QTimeLine* move = bar.progressBarAnimation();
  ASSERT_NE(move, nullptr);
  int wakes = 0;
  QObject::connect(move, &QTimeLine::valueChanged, [&] { ++wakes; });
  bar.setProgress(0.75);
  ASSERT_TRUE(QTest::qWaitFor([&] { return move->state() != QTimeLine::Running; }, Waits::kBound));
  EXPECT_EQ(firstWidth(), 150);
  EXPECT_GE(wakes, 1);
  EXPECT_LE(wakes, 3) << "a quarter-second move woke the main thread " << wakes << " times";
}

TEST_F(LinearProgressBarTest, OutOfRangeFractionsAreClamped) {
  const double cases[][2] = {{-0.5, 0},
                             {1.7, 200},
                             {std::numeric_limits<double>::quiet_NaN(), 0},
                             {std::numeric_limits<double>::infinity(), 200}};
  for (const auto& c : cases) {
    show(0.5);
    show(c[0]);
    EXPECT_EQ(firstWidth(), int(c[1])) << c[0];
  }
}

TEST_F(LinearProgressBarTest, ResetDuringAnAnimationLeavesBothEmpty) {
  show(0.5);
  bar.setIsFirst(false);
  bar.setProgress(0.9);
  bar.secondProgressBarAnimation()->setCurrentTime(100);
  ASSERT_GT(secondWidth(), 0);
  bar.resetIndicators();
  EXPECT_EQ(firstWidth(), 0);
  EXPECT_EQ(secondWidth(), 0);
  EXPECT_EQ(bar.secondProgressBarAnimation()->state(), QTimeLine::NotRunning);
  QTest::qWait(30);
  EXPECT_EQ(secondWidth(), 0);
}

TEST_F(LinearProgressBarTest, FollowsTheBarsSizeAfterLayout) {
  bar.show();
  show(0.5);
  bar.resize(300, 30);
  EXPECT_EQ(bar.progressBarIndicator()->size(), QSize(150, 30));
  // Drawn from the current height: the corner radius is a third of it (10), not of the old 12.
  const QImage image = renderTree(&bar);
  EXPECT_LT(image.pixelColor(2, 2).alpha(), 40);
  EXPECT_LT(image.pixelColor(297, 2).alpha(), 40);
  EXPECT_EQ(image.pixelColor(160, 15).rgb(), bar.backgroundProgressBarColor().rgb());
  EXPECT_EQ(image.pixelColor(75, 15).rgb(), bar.progressBarColor().rgb());

  // A bar never set up has nothing to move.
  LinearProgressBar bare;
  bare.setProgress(0.5);
  EXPECT_EQ(bare.progressBarIndicator(), nullptr);
}

TEST(IndetermineLinearProgressBar, SlidesBetweenTheEndsAndBack) {
  IndetermineLinearProgressBar bar;
  bar.resize(300, 8);
  bar.awakeFromNib();
  bar.startAnimation();
  ASSERT_EQ(bar.runCount(), 1);
  QSequentialAnimationGroup* slide = bar.animation(0);
  const std::pair<int, double> cases[] = {{0, 4},      {500, 100}, {1000, 196},
                                          {1500, 100}, {2000, 4},  {2500, 100}};
  for (const auto& [ms, x] : cases) {
    slide->setCurrentTime(ms);
    EXPECT_NEAR(bar.segmentX(0), x, 0.01) << ms;
  }
  EXPECT_EQ(slide->loopCount(), -1);

  // A second start stacks one more track and segment; clearing removes them all.
  bar.startAnimation();
  EXPECT_EQ(bar.runCount(), 2);
  bar.clearLayers();
  EXPECT_EQ(bar.runCount(), 0);
  EXPECT_EQ(countPixels(renderTree(&bar), [](const QColor& c) { return c.alpha() > 0; }), 0);
}

TEST(OvalLayer, GrowsFromAPointAndWobbles) {
  OvalLayer oval;
  EXPECT_EQ(oval.ovalRect(), QRectF(5, 5, 0, 0));
  EXPECT_EQ(oval.fillColor(), QColor(255, 45, 85));
  oval.expand();
  oval.expandAnimation()->setCurrentTime(150);
  EXPECT_EQ(oval.ovalRect(), QRectF(2.5, 2.5, 4, 4));
  oval.expandAnimation()->setCurrentTime(300);
  EXPECT_EQ(oval.ovalRect(), QRectF(0, 0, 8, 8));

  oval.wobble();
  ASSERT_EQ(oval.wobbleAnimations().size(), 1);
  QSequentialAnimationGroup* wobble = oval.wobbleAnimations().first();
  const std::pair<int, QRectF> steps[] = {{150, QRectF(0, 0.5, 8, 7.5)},
                                          {300, QRectF(0, 1, 8, 7)},
                                          {600, QRectF(1, 0, 7, 6)},
                                          {900, QRectF(0, 1, 8, 7)},
                                          {1350, QRectF(0, 0.5, 8, 7.5)}};
  for (const auto& [ms, rect] : steps) {
    wobble->setCurrentTime(ms);
    EXPECT_EQ(oval.ovalRect(), rect) << ms;
  }
  // Twice through, then the grown dot shows again.
  EXPECT_EQ(wobble->totalDuration(), 2400);
  wobble->setCurrentTime(2400);
  EXPECT_EQ(oval.ovalRect(), QRectF(0, 0, 8, 8));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(oval.wobbleAnimations().isEmpty());
}

TEST(AnimateTipView, DotSitsBottomLeftAndOneTimerWobblesIt) {
  QWidget home;
  home.resize(40, 40);
  auto* tip = new AnimateTipView(&home);
  tip->setGeometry(0, 0, 20, 20);
  home.show();
  tip->startAnimation();
  tip->ovalLayer()->expandAnimation()->setCurrentTime(300);
  const QImage image = renderTree(tip);
  // y-up layer coordinates: the 8-point dot fills the bottom-left corner of the view.
  EXPECT_EQ(image.pixelColor(4, 15).rgb(), QColor(255, 45, 85).rgb());
  EXPECT_EQ(image.pixelColor(4, 4).alpha(), 0);
  EXPECT_EQ(image.pixelColor(15, 15).alpha(), 0);

  tip->startAnimation();
  tip->startAnimation();
  EXPECT_EQ(tip->findChildren<QTimer*>().size(), 1);
  EXPECT_TRUE(tip->wobbleTimer()->isActive());
  EXPECT_EQ(tip->wobbleTimer()->interval(), 500);
  tip->wobbleOval();
  EXPECT_EQ(tip->ovalLayer()->wobbleAnimations().size(), 1);

  // Hiding the tip stops the wobbling; so does taking the dot away.
  tip->hide();
  EXPECT_FALSE(tip->wobbleTimer()->isActive());
  tip->show();
  tip->startAnimation();
  EXPECT_TRUE(tip->wobbleTimer()->isActive());
  tip->ovalLayer()->removeFromSuperlayer();
  const qsizetype wobbling = tip->ovalLayer()->wobbleAnimations().size();
  tip->wobbleOval();
  EXPECT_FALSE(tip->wobbleTimer()->isActive());
  EXPECT_LE(tip->ovalLayer()->wobbleAnimations().size(), wobbling);
}

}  // namespace
