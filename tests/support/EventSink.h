#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTest>
#include <memory>

#include "support/LoopbackServer.h"
#include "support/ShellTestSupport.h"

// Receives the usage events of this process on a loopback backend, so a test can see which events the code
// sent and with what. The event service takes its backend from the settings once, at the process's first
// event: an EventSink must exist before that, which is why the tests that use one run their scenario in a
// child process of their own (a death test). Header-only: it needs the application's libraries, which only
// the application's test programs link.
class EventSink {
 public:
  EventSink() {
    ready_ = server_.start();
    server_.setRoute(QStringLiteral("/parse/classes/ZelEvent"), 201, R"({"objectId":"x"})",
                     "application/json");
    resources_ = std::make_unique<ShellTestSupport::ShellResources>(
        QVariantMap{{QStringLiteral("parse_link"), server_.url(QStringLiteral("/parse"))},
                    {QStringLiteral("parse_app_id"), QStringLiteral("QuillonTestApplicationId")}});
  }

  bool isReady() const { return ready_; }

  // The records received so far, in arrival order (which need not be the order they were sent in).
  QList<QJsonObject> records() const {
    QList<QJsonObject> found;
    for (const LoopbackServer::Request& request : server_.requests()) {
      found << QJsonDocument::fromJson(request.body).object();
    }
    return found;
  }

  QList<QJsonObject> recordsNamed(const QString& event) const {
    QList<QJsonObject> found;
    for (const QJsonObject& record : records()) {
      if (record.value(QStringLiteral("event")).toString() == event) found << record;
    }
    return found;
  }

  QStringList names() const {
    QStringList found;
    for (const QJsonObject& record : records()) found << record.value(QStringLiteral("event")).toString();
    return found;
  }

  // Waits until at least count records of that event arrived.
  bool waitFor(const QString& event, int count = 1, int ms = 20000) const {
    return QTest::qWaitFor([&] { return recordsNamed(event).size() >= count; }, ms);
  }

  void clear() { server_.clearRequests(); }

 private:
  LoopbackServer server_;
  std::unique_ptr<ShellTestSupport::ShellResources> resources_;
  bool ready_ = false;
};
