#include "Platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <condition_variable>
#include <mutex>

namespace Dispatch {

namespace {

class MainQueue final : public Queue {
 public:
  void async(std::function<void()> work) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
  }

  void sync(std::function<void()> work) override {
    if (!work) return;
    if (isMainThread()) {
      work();
      return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
  }

  void asyncAfter(int ms, std::function<void()> work) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work) return;
    // The timer must be armed on the main thread, whatever thread asks.
    QMetaObject::invokeMethod(
        app,
        [ms, work = std::move(work)]() mutable {
          QTimer::singleShot(ms, QCoreApplication::instance(), std::move(work));
        },
        Qt::QueuedConnection);
  }
};

// Pools of our own, never Qt's global one: Qt paints a large fill on the main thread by handing its pieces
// to the global pool and waiting for them, so work of ours that waits there (a database another program
// holds, for up to its busy timeout) would freeze the window on a machine with as few threads as that.
class PoolQueue final : public Queue {
 public:
  explicit PoolQueue(QThread::Priority priority)
      : pool_(new QThreadPool) {  // kept for the life of the process
    if (priority != QThread::InheritPriority) pool_->setThreadPriority(priority);
  }

  void async(std::function<void()> work) override {
    if (!work) return;
    pool_->start(std::move(work));
  }

  void sync(std::function<void()> work) override {
    if (!work) return;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    pool_->start([&] {
      work();
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

  void asyncAfter(int ms, std::function<void()> work) override {
    if (!work) return;
    pool_->start([ms, work = std::move(work)] {
      QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
      work();
    });
  }

  void waitForDone() { pool_->waitForDone(); }

 private:
  QThreadPool* const pool_;
};

PoolQueue& defaultQueue() {
  static PoolQueue* const queue = [] {
    auto* made = new PoolQueue(QThread::InheritPriority);
    // Waited for at the application object's end, as Qt's global pool is: what the default queue runs
    // (records being written, lists being read) ends before anything it uses goes with the process.
    qAddPostRoutine(waitForDefaultQueue);
    return made;
  }();
  return *queue;
}

}  // namespace

Queue& main() {
  static MainQueue queue;
  return queue;
}

Queue& global(QoS qos) {
  static PoolQueue utilityQueue(QThread::LowPriority);
  return qos == QoS::Utility ? static_cast<Queue&>(utilityQueue) : static_cast<Queue&>(defaultQueue());
}

void waitForDefaultQueue() {
  defaultQueue().waitForDone();
}

bool isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace Dispatch
