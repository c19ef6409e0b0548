// What the download job, the conversion runner and the feedback form rely on, driven the way they drive
// it: from a worker thread, every change posted to the main queue.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>

#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Components/ProgressBarIndicatorView.h"
#include "Components/ViewHelpers.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/StyledText.h"
#include "Platform/Dispatch.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

// Runs work on a worker thread, which posts it to the main queue, and waits until it has run there.
void postFromWorker(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::atomic<bool> ranOnMain = false;
  Dispatch::global().async([&] {
    Dispatch::main().async([&, work] {
      ranOnMain = Dispatch::isMainThread();
      work();
      done = true;
    });
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, Waits::kBound));
  EXPECT_TRUE(ranOnMain.load());
}

QColor titleColor(const QAbstractButton* button) {
  const std::optional<StyledText> styled = StyledTextChannel::read(button);
  if (!styled || styled->runs.isEmpty()) return {};
  return styled->runs.first().foreground.color();
}

TEST(WidgetContract, JobsDriveTheRowFromAWorkerThread) {
  QWidget row;
  row.resize(400, 60);
  auto* pauseButton = new KTButton("Pause", &row);
  pauseButton->setGeometry(300, 10, 90, 30);
  auto* bar = new LinearProgressBar(&row);
  bar->setGeometry(10, 20, 200, 12);
  bar->awakeFromNib();

  postFromWorker([&] { pauseButton->setup(5); });
  EXPECT_EQ(pauseButton->backgroundColor(), getColor("KTButtonNormalColor"));
  EXPECT_EQ(titleColor(pauseButton), getColor("KTButtonHoverColor"));

  // A pause answer pending: the button refuses the hover look until the answer arrives.
  postFromWorker([&] { pauseButton->setStatus(false); });
  sendEnter(pauseButton);
  EXPECT_EQ(pauseButton->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(titleColor(pauseButton), getColor("KTButtonHoverColor"));
  sendLeave(pauseButton);
  postFromWorker([&] { pauseButton->setStatus(true); });
  sendEnter(pauseButton);
  EXPECT_EQ(pauseButton->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(titleColor(pauseButton), getColor("KTButtonNormalColor"));

  postFromWorker([&] {
    bar->setProgress(0.5);
    bar->setProgressValue(0.5);
  });
  ASSERT_NE(bar->progressBarAnimation(), nullptr);
  bar->progressBarAnimation()->setCurrentTime(250);
  EXPECT_EQ(bar->progressBarIndicator()->size(), QSize(100, 12));
  EXPECT_DOUBLE_EQ(bar->progressValue(), 0.5);

  // The processing stage ends while the second indicator is still moving: the reset wins.
  postFromWorker([&] {
    bar->setIsFirst(false);
    bar->setProgress(0.9);
  });
  bar->secondProgressBarAnimation()->setCurrentTime(100);
  postFromWorker([&] {
    bar->resetIndicators();
    bar->setIsFirst(true);
  });
  EXPECT_NE(bar->secondProgressBarAnimation()->state(), QTimeLine::Running);
  QTest::qWait(20);
  EXPECT_EQ(bar->progressBarIndicator()->width(), 0);
  EXPECT_EQ(bar->secondProgressBarIndicator()->width(), 0);
  EXPECT_EQ(bar->secondProgressBarIndicator()->height(), 12);
}

TEST(WidgetContract, FeedbackSpinnerTintedWhite) {
  QWidget form;
  form.resize(32, 32);
  auto* spinner = new SpinnerFixture(&form);
  postFromWorker([&] { tint(spinner, Qt::white); });

  const QImage image = renderTree(&form);
  const int drawn = countPixels(image, [](const QColor& c) { return c.alpha() > 0; });
  ASSERT_GT(drawn, 50);
  // Every drawn pixel turns white and keeps the stroke's half transparency.
  EXPECT_EQ(countPixels(image,
                        [](const QColor& c) {
                          return c.alpha() > 8 && (c.red() < 250 || c.green() < 250 || c.blue() < 250);
                        }),
            0);
  EXPECT_NEAR(image.pixelColor(16, 4).alpha(), 128, 8);

  // A colour without components removes the tint.
  tint(spinner, QColor());
  EXPECT_EQ(spinner->graphicsEffect(), nullptr);
  EXPECT_LT(renderTree(&form).pixelColor(16, 4).red(), 8);
}

}  // namespace
