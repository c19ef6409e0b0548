#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "Platform/PropertyList.h"
#include "support/ChildOutcome.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

// Receives the usage events of this process on a loopback backend, so a test can see which events the code
// sent and with what. The event service takes its backend from the settings once, at the process's first
// event: an EventSink must exist before that, which is why the tests that use one run their scenario in a
// child process of their own (a death test). Header-only: it needs Platform, which only the application's
// test programs link.
class EventSink {
 public:
  EventSink() {
    ready_ = server_.start();
    server_.setRoute(QStringLiteral("/parse/classes/ZelEvent"), 201, R"({"objectId":"x"})",
                     "application/json");
    // The build's resources, with a Setting.plist that names the loopback backend.
    const QString source = QString::fromLocal8Bit(qgetenv("QUILLON_RESOURCES"));
    const QString copy = TestEnvironment::makeFolder(QStringLiteral("event-resources"));
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      const QString target = copy + QLatin1Char('/') + QDir(source).relativeFilePath(file);
      QDir().mkpath(QFileInfo(target).absolutePath());
      if (QFileInfo(file).isSymLink()) {
        QFile::link(QFileInfo(file).symLinkTarget(), target);
      } else {
        QFile::copy(file, target);
      }
    }
    QVariantMap settings = PropertyList::readDictionary(source + QStringLiteral("/Setting.plist"));
    settings.insert(QStringLiteral("parse_link"), server_.url(QStringLiteral("/parse")));
    settings.insert(QStringLiteral("parse_app_id"), QStringLiteral("QuillonTestApplicationId"));
    ready_ = ready_ && PropertyList::write(settings, copy + QStringLiteral("/Setting.plist"));
    setenv("QUILLON_RESOURCES", copy.toLocal8Bit().constData(), 1);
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
  bool ready_ = false;
};
