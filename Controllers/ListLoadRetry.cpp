#include "Controllers/ListLoadRetry.h"

#include <QWidget>
#include <atomic>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kInterval{3000};
std::atomic<long long> gIntervalForTestingMs{0};

}  // namespace

ListLoadRetry::ListLoadRetry(QWidget* list, std::function<bool()> due, std::function<void()> load)
    : QObject(list), list_(list), due_(std::move(due)), load_(std::move(load)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (dueNow()) load_();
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

void ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds interval) {
  gIntervalForTestingMs = interval.count();
}
