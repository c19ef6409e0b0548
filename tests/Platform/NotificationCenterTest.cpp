/*
 * Exercises a notification center that calls observers registered per QObject, name and optional
 * sender. A post runs the matching callbacks on the posting thread before it returns, and a null
 * sender in a registration matches any sender. Observers are dropped when their QObject is
 * destroyed. Removal during delivery, whole or by name, takes effect for the rest of the current
 * post.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "Platform/NotificationCenter.h"

namespace {
// Two distinct objects whose addresses serve only as sender identities; their value plays no part.
const char kSenderA = 0;
const char kSenderB = 0;
}  // namespace

TEST(NotificationCenter, DeliversByNameAndSender) {
  NotificationCenter center;
  QObject any, onlyA;
  int anyCount = 0, aCount = 0;
  center.addObserver(&any, "changeLanguage", nullptr, [&](const auto& n) {
    ++anyCount;
    EXPECT_EQ(n.name, "changeLanguage");
  });
  center.addObserver(&onlyA, "changeLanguage", &kSenderA, [&](const auto& n) {
    ++aCount;
    EXPECT_EQ(n.object, &kSenderA);
  });
  center.post("changeLanguage", &kSenderA);
  // Sender B reaches only the catch-all observer, and the other name reaches nobody, giving 2 for
  // any and 1 for A.
  center.post("changeLanguage", &kSenderB);
  center.post("other", &kSenderA);
  EXPECT_EQ(anyCount, 2);
  EXPECT_EQ(aCount, 1);
}

TEST(NotificationCenter, DestroyedObserverIsNotCalled) {
  NotificationCenter center;
  int calls = 0;
  auto observer = std::make_unique<QObject>();
  center.addObserver(observer.get(), "n", nullptr, [&](const auto&) { ++calls; });
  center.post("n");
  observer.reset();
  center.post("n");
  EXPECT_EQ(calls, 1);
  // Destruction removes the registration itself, not just its calls.
  EXPECT_EQ(center.observerCount("n"), 0);
}

TEST(NotificationCenter, PostFromAWorkerRunsOnThatWorker) {
  NotificationCenter center;
  QObject observer;
  std::atomic<QThread*> seen{nullptr};
  center.addObserver(&observer, "n", nullptr, [&](const auto&) { seen = QThread::currentThread(); });
  QThread* worker = QThread::create([&] { center.post("n"); });
  worker->start();
  worker->wait();
  EXPECT_EQ(seen.load(), worker);
  delete worker;
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
  NotificationCenter center;
  QObject first, second, third;
  QString order;
  center.addObserver(&first, "n", nullptr, [&](const auto&) {
    order += "1";
    center.removeObserver(&first);
    center.removeObserver(&second);  // not yet called in this post: it must be skipped
  });
  center.addObserver(&second, "n", nullptr, [&](const auto&) { order += "2"; });
  center.addObserver(&third, "n", nullptr, [&](const auto&) {
    order += "3";
    center.post("nested");  // re-entrant posting holds no lock
  });
  center.post("n");
  center.post("n");
  // First post runs 1, skips 2 because it was removed mid-delivery, then runs 3; the second post
  // finds only third left, so the trace is 133.
  EXPECT_EQ(order, "133");
}

TEST(NotificationCenter, RemovingOneNameKeepsTheOthers) {
  NotificationCenter center;
  QObject observer;
  int a = 0, b = 0;
  center.addObserver(&observer, "a", nullptr, [&](const auto&) { ++a; });
  center.addObserver(&observer, "b", nullptr, [&](const auto&) { ++b; });
  center.removeObserver(&observer, "a");
  center.post("a");
  center.post("b");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}
