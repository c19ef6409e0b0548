/*
 * Drives the reloads a record list makes on its own. A single-shot timer retries after a failed
 * load, and each stored-record notification is counted and passed to the main thread. loadStarted
 * and loadEnded count the loads under way and number them, so that a reload asked for during a
 * load waits until the last one ends. The same numbers let the caller drop a load overtaken by a
 * newer one.
 */
#include "Controllers/ListLoadRetry.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <utility>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"

namespace {

constexpr std::chrono::milliseconds kInterval{3000};
// 0 selects kInterval; any positive count of milliseconds replaces it.
std::atomic<long long> gIntervalForTestingMs{0};

}  // namespace

ListLoadRetry::ListLoadRetry(QWidget* list, std::function<bool()> due, std::function<void()> load,
                             const QString& storedNotification)
    : QObject(list), list_(list), due_(std::move(due)), load_(std::move(load)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (dueNow()) load_();
  });
  // The store's thread only queues the news: the list is read again from the main thread.
  const QPointer<ListLoadRetry> self(this);
  NotificationCenter::defaultCenter().addObserver(
      this, storedNotification, nullptr, [self, stores = stores_](const NotificationCenter::Notification&) {
        // fetch_add returns the old count, so the first store is numbered 1.
        const quint64 store = stores->fetch_add(1) + 1;
        Dispatch::main().async([self, store] {
          if (self) self->recordStored(store);
        });
      });
}

bool ListLoadRetry::dueNow() const {
  return list_->isVisible() && due_();
}

void ListLoadRetry::scheduleAfterFailure() {
  if (!dueNow()) return;
  const long long forTesting = gIntervalForTestingMs.load();
  timer_.start(forTesting > 0 ? std::chrono::milliseconds(forTesting) : kInterval);
}

void ListLoadRetry::stop() {
  timer_.stop();
}

quint64 ListLoadRetry::loadStarted() {
  ++underWay_;
  storesAtNewestStart_ = stores_->load();
  return ++started_;
}

bool ListLoadRetry::loadEnded(quint64 number) {
  if (underWay_ > 0) --underWay_;
  // For example, loads 1 and 2 start and 2 ends first, so newestEnded_ becomes 2. When 1 ends, 1 >
  // 2 fails and false is returned, so its rows are dropped.
  const bool newest = number > newestEnded_;
  if (newest) newestEnded_ = number;
  if (storedMeanwhile_ && underWay_ == 0) {
    storedMeanwhile_ = false;
    // After the caller has shown what this load read.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (list_->isVisible() && underWay_ == 0) load_();
        },
        Qt::QueuedConnection);
  }
  return newest;
}

void ListLoadRetry::recordStored(quint64 store) {
  // A hidden list reads its records anyway when it appears.
  if (!list_->isVisible() || store <= storesAtNewestStart_) return;
  if (underWay_ > 0) {
    storedMeanwhile_ = true;
    return;
  }
  load_();
}

void ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds interval) {
  gIntervalForTestingMs = interval.count();
}
