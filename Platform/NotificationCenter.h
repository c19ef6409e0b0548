#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Named notifications with a sender token. Delivery is synchronous, on the posting thread, from a snapshot
// of the observers taken under the lock, with no lock held while observers run: an observer may post, add or
// remove observers from inside its handler.
class NotificationCenter {
 public:
  struct Notification {
    QString name;
    const void* object = nullptr;  // the sender's token
    QVariantMap userInfo;
  };
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Registers handler for name. A null sender means any sender. The registration ends when observer is
  // destroyed or removed; a destroyed observer is never called.
  void addObserver(QObject* observer, const QString& name, const void* sender, Handler handler);
  // Removes the observer's registrations for name, or all of them when name is empty.
  void removeObserver(QObject* observer, const QString& name = {});

  void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

  int observerCount(const QString& name) const;

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};
