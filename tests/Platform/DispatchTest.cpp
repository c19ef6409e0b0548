#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>

#include "Platform/Dispatch.h"
#include "support/Waits.h"

TEST(Dispatch, GlobalWorkComesBackToTheMainQueue) {
  std::atomic<bool> ranOffMain{false};
  std::atomic<bool> backOnMain{false};
  Dispatch::global().async([&] {
    ranOffMain = !Dispatch::isMainThread();
    Dispatch::main().async([&] { backOnMain = Dispatch::isMainThread(); });
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return backOnMain.load(); }, Waits::kBound));
  EXPECT_TRUE(ranOffMain);
}

TEST(Dispatch, MainSyncRunsInPlaceOnTheMainThreadAndWaitsElsewhere) {
  int value = 0;
  Dispatch::main().sync([&] { value = 1; });
  EXPECT_EQ(value, 1);

  std::atomic<bool> done{false};
  std::atomic<bool> sawMain{false};
  Dispatch::global(Dispatch::QoS::Utility).async([&] {
    Dispatch::main().sync([&] { sawMain = Dispatch::isMainThread(); });
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, Waits::kBound));
  EXPECT_TRUE(sawMain);
}

TEST(Dispatch, AsyncAfterWaitsAtLeastTheDelay) {
  QElapsedTimer timer;
  timer.start();
  std::atomic<qint64> firedAt{-1};
  Dispatch::main().asyncAfter(50, [&] { firedAt = timer.elapsed(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return firedAt.load() >= 0; }, Waits::kBound));
  EXPECT_GE(firedAt.load(), 50);
}
