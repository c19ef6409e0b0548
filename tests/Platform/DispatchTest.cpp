#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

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

// Qt paints a large fill on the main thread by handing its pieces to its global pool and waiting for them:
// every thread of the default queue busy waiting (for a database another program holds) must leave that pool
// free, or the window freezes for as long.
TEST(Dispatch, WorkThatWaitsOnTheDefaultQueueLeavesQtsGlobalPoolFree) {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::atomic<int> waiting{0};
  const int threads = std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
  for (int i = 0; i < threads; ++i) {
    Dispatch::global().async([&] {
      ++waiting;
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return open; });
      --waiting;
    });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.load() == threads; }, Waits::kBound));
  std::atomic<bool> qtsWorkRan{false};
  QThreadPool::globalInstance()->start([&] { qtsWorkRan = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return qtsWorkRan.load(); }, Waits::kBound));
  {
    const std::lock_guard lock(mutex);
    open = true;
  }
  released.notify_all();
  Dispatch::waitForDefaultQueue();
  EXPECT_EQ(waiting.load(), 0);
  QThreadPool::globalInstance()->waitForDone();
}
