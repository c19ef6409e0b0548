/*
 * Keeps a list of registrations, each a shared Entry, guarded by one mutex. addObserver appends an
 * entry and ties it to the observer's destroyed signal, which clears the entry's active flag and
 * erases it. removeObserver clears the flag and erases matching entries. post copies the matching
 * entries under the lock and calls their handlers after releasing it, checking the flag and the
 * guarded pointer before each call.
 */
#include "Platform/NotificationCenter.h"

#include <QPointer>
#include <atomic>

struct NotificationCenter::Entry {
  QPointer<QObject> observer;
  const QObject* observerKey = nullptr;  // identity, still comparable after the object is gone
  QString name;
  const void* sender = nullptr;
  Handler handler;
  std::atomic<bool> active{true};
  QMetaObject::Connection destroyedConnection;
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // outlives every observer
  return *center;
}

// A null observer or an empty handler is ignored, so nothing is registered.
void NotificationCenter::addObserver(QObject* observer, const QString& name, const void* sender,
                                     Handler handler) {
  if (!observer || !handler) {
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->observer = observer;
  entry->observerKey = observer;
  entry->name = name;
  entry->sender = sender;
  entry->handler = std::move(handler);
  // Direct: the flag must drop while the observer is being destroyed, on whatever thread that happens.
  std::weak_ptr<Entry> weak = entry;
  // The lambda holds only a weak pointer, so only entries_ and post snapshots keep an entry alive.
  // The flag is cleared before the lock is taken, so a post already running outside the lock skips
  // the entry.
  entry->destroyedConnection = QObject::connect(observer, &QObject::destroyed, [this, weak] {
    if (auto e = weak.lock()) {
      e->active = false;
      std::lock_guard lock(mutex_);
      std::erase(entries_, e);
    }
  });
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name) {
  std::vector<std::shared_ptr<Entry>> removed;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
      // Matching uses observerKey rather than the guarded pointer, which may already be null.
      if (e->observerKey != observer || (!name.isEmpty() && e->name != name)) {
        return false;
      }
      e->active = false;
      removed.push_back(e);
      return true;
    });
  }
  // The destroyed connections are cut after the lock is released; once cut, a later destruction no
  // longer touches the list.
  for (const auto& e : removed) {
    QObject::disconnect(e->destroyedConnection);
  }
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      // An entry registered with a null sender matches every post of that name; a post with a null
      // sender matches only such entries.
      if (e->name == name && (e->sender == nullptr || e->sender == sender)) {
        snapshot.push_back(e);
      }
    }
  }
  const Notification notification{name, sender, userInfo};
  for (const auto& e : snapshot) {
    // An observer removed or destroyed by an earlier handler of this same post is skipped.
    if (e->active && !e->observer.isNull()) {
      e->handler(notification);
    }
  }
}

// Counts registrations of every sender for name, so one observer registered twice counts twice.
int NotificationCenter::observerCount(const QString& name) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& e : entries_) {
    if (e->name == name) ++n;
  }
  return n;
}
