/*
 * Tests ParseClient, which posts records as JSON to the configured Parse classes route and keeps
 * any record that fails in a JSON-lines queue file. The fixture gives each test a loopback server
 * and its own queue path, and it saves records and waits for their completion. The queue is
 * inspected with queuedEntries, and what was sent is read back from the server's request bodies.
 * The tests cover which answers count as success, queue replay order after a relaunch, the
 * capacity limit, damaged lines, clients without an address or id, and stopping while a request is
 * held.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <optional>
#include <thread>

#include "Services/ParseClient.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kWait = 20000;
const QString kClasses = "/parse/classes/ZelEvent";

// What a save's completion reported.
struct Outcome {
  bool called = false;
  bool success = false;
  std::optional<QString> error;
};

class ParseClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The counter gives every test a folder of its own, so no queue file carries over from an
    // earlier test.
    queuePath = TestEnvironment::makeFolder(QString("events-%1").arg(++counter)) + "/EventQueue.jsonl";
  }

  ParseClient::Configuration configuration() const {
    return {server.url("/parse"), "TestApplicationId0123456789abcdefghijklm", queuePath};
  }

  static QJsonObject eventRecord(const QString& event) { return {{"event", event}, {"eventInfo", "info"}}; }

  static QStringList queuedEvents(const ParseClient& client) {
    QStringList events;
    for (const QJsonObject& entry : client.queuedEntries())
      events << entry["record"].toObject()["event"].toString();
    return events;
  }

  QStringList sentEvents() const {
    QStringList events;
    for (const LoopbackServer::Request& request : server.requests()) {
      events << QJsonDocument::fromJson(request.body).object()["event"].toString();
    }
    return events;
  }

  // Saves one record and waits for its completion.
  Outcome saveAndWait(ParseClient& client, const QString& event) {
    Outcome outcome;
    client.save("ZelEvent", eventRecord(event),
                [&outcome](bool success, const std::optional<QString>& error) {
                  // The flag is set together with the outcome, so a completion that never runs
                  // shows up as a timeout.
                  outcome = {true, success, error};
                });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.called; }, kWait)) << event.toStdString();
    return outcome;
  }

  static inline int counter = 0;
  LoopbackServer server;
  QString queuePath;
};

}  // namespace

TEST_F(ParseClientTest, PostsTheFlatRecordWithTheApplicationId) {
  server.setRoute(kClasses, 201, R"({"objectId":"a1"})", "application/json");
  ParseClient client(configuration());
  ASSERT_FALSE(client.isOff());
  const Outcome outcome = saveAndWait(client, "Start");
  EXPECT_TRUE(outcome.success);
  EXPECT_FALSE(outcome.error);

  ASSERT_EQ(server.requests().size(), 1);
  const LoopbackServer::Request request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kClasses);
  EXPECT_EQ(request.headers.value("x-parse-application-id"), "TestApplicationId0123456789abcdefghijklm");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), eventRecord("Start"));
  EXPECT_FALSE(QFile::exists(queuePath));
}

TEST_F(ParseClientTest, AnyAnswerButTwoHundredsQueuesTheRecord) {
  struct Case {
    const char* what;
    std::function<void(LoopbackServer&)> prepare;
    bool success;
  };
  // Only 200 and 201 succeed. Every other outcome, including a route that does not exist, a closed
  // connection and a refused connection, leaves exactly the saved record in the queue.
  const std::vector<Case> cases{
      {"200", [](LoopbackServer& s) { s.setRoute(kClasses, 200, "{}", "application/json"); }, true},
      {"201", [](LoopbackServer& s) { s.setRoute(kClasses, 201, "{}", "application/json"); }, true},
      {"500", [](LoopbackServer& s) { s.setRoute(kClasses, 500, R"({"error":"down"})", "application/json"); },
       false},
      {"405 (no such route)", [](LoopbackServer& s) { s.removeRoute(kClasses); }, false},
      {"connection closed unanswered", [](LoopbackServer& s) { s.setRouteClose(kClasses); }, false},
      {"connection refused", [](LoopbackServer& s) { s.stop(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty queue. The server is restarted when the refused case has
    // stopped it, and a new client is built for every case.
    QFile::remove(queuePath);
    ASSERT_TRUE(server.isRunning() || server.start());
    c.prepare(server);
    ParseClient client(configuration());
    const Outcome outcome = saveAndWait(client, "Start");
    EXPECT_EQ(outcome.success, c.success);
    if (c.success) {
      EXPECT_FALSE(outcome.error);
      EXPECT_EQ(queuedEvents(client), QStringList());
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_FALSE(outcome.error->isEmpty());
      EXPECT_EQ(queuedEvents(client), QStringList{"Start"});
    }
  }
}

TEST_F(ParseClientTest, ARelaunchSendsTheQueueOneAtATimeStoppingAtTheFirstFailure) {
  // Every post fails on the first launch, so all three records end up queued in order.
  server.setRoute(kClasses, 500, "{}", "application/json");
  {
    ParseClient firstLaunch(configuration());
    for (const QString& event : QStringList{"q1", "q2", "q3"})
      EXPECT_FALSE(saveAndWait(firstLaunch, event).success);
    EXPECT_EQ(queuedEvents(firstLaunch), (QStringList{"q1", "q2", "q3"}));
  }
  server.clearRequests();

  // Still failing: the queue's first record is tried, and only that one.
  ParseClient secondLaunch(configuration());
  secondLaunch.flushQueue();
  // Flushing a queue while the server still fails sends only the head of the queue; the rest
  // waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kWait));
  EXPECT_FALSE(saveAndWait(secondLaunch, "n1").success);
  EXPECT_EQ(sentEvents(), (QStringList{"q1", "n1"}));
  // A new failing record is added at the end of the queue, behind the earlier ones.
  EXPECT_EQ(queuedEvents(secondLaunch), (QStringList{"q1", "q2", "q3", "n1"}));

  // The next success sends the whole queue, in its order.
  server.setRoute(kClasses, 201, "{}", "application/json");
  server.clearRequests();
  EXPECT_TRUE(saveAndWait(secondLaunch, "n2").success);
  // The queue file disappears only after the whole queue is sent, so both conditions are awaited
  // together.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.requests().size() == 5 && !QFile::exists(queuePath); }, kWait))
      << sentEvents().join(',').toStdString();
  // The new record goes first, then the queue is replayed in the order it was saved.
  EXPECT_EQ(sentEvents(), (QStringList{"n2", "q1", "q2", "q3", "n1"}));
  EXPECT_EQ(queuedEvents(secondLaunch), QStringList());
}

TEST_F(ParseClientTest, TheQueueKeepsTheNewestThousandRecords) {
  QByteArray lines;
  // Fills the queue to exactly its capacity before one more record is added.
  for (int i = 0; i < ParseClient::kQueueCapacity; ++i) {
    const QJsonObject entry{{"className", "ZelEvent"}, {"record", eventRecord(QString("old%1").arg(i))}};
    lines += QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n";
  }
  ASSERT_TRUE(TestEnvironment::writeFile(queuePath, lines));
  server.setRouteClose(kClasses);
  ParseClient client(configuration());
  EXPECT_FALSE(saveAndWait(client, "newest").success);

  const QStringList queued = queuedEvents(client);
  ASSERT_EQ(queued.size(), ParseClient::kQueueCapacity);
  // Adding one record to a full queue drops the oldest, old0, and the new one goes to the end.
  EXPECT_EQ(queued.first(), "old1");
  EXPECT_EQ(queued.last(), "newest");
}

TEST_F(ParseClientTest, ADamagedQueueLineIsDroppedNotSentForever) {
  const QJsonObject good{{"className", "ZelEvent"}, {"record", eventRecord("good")}};
  // The first line is cut off in the middle of its JSON; flushing drops it, sends only the good
  // line and then removes the file.
  ASSERT_TRUE(TestEnvironment::writeFile(
      queuePath, "{\"className\":\"ZelEv\n" + QJsonDocument(good).toJson(QJsonDocument::Compact) + "\n"));
  server.setRoute(kClasses, 201, "{}", "application/json");
  ParseClient client(configuration());
  client.flushQueue();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(queuePath); }, kWait));
  EXPECT_EQ(sentEvents(), QStringList{"good"});
}

TEST_F(ParseClientTest, WithoutAUsableAddressOrIdNothingIsSentOrQueued) {
  server.setRoute(kClasses, 201, "{}", "application/json");
  const std::vector<std::pair<QString, QString>> offConfigurations{
      {"", "id"},
      {"parse_link", "id"},
      {"not an address", "id"},
      {"ftp://127.0.0.1/parse", "id"},
      {"http://", "id"},
      {server.url("/parse"), ""},
  };
  for (const auto& [address, id] : offConfigurations) {
    // Each of these configurations must report being off, and save and flushQueue must then
    // neither send nor queue anything.
    ParseClient off({address, id, queuePath});
    EXPECT_TRUE(off.isOff()) << address.toStdString();
    off.save("ZelEvent", eventRecord("Start"));
    off.flushQueue();
  }
  // A client that is on, saving after them through the same loop, is the only one the server hears.
  ParseClient on(configuration());
  EXPECT_TRUE(saveAndWait(on, "On").success);
  EXPECT_EQ(sentEvents(), QStringList{"On"});
  // No queue file exists, so the clients that were off wrote nothing there either.
  EXPECT_FALSE(QFile::exists(queuePath));
}

TEST_F(ParseClientTest, StoppingWhileTheServerStallsKeepsTheRecords) {
  // The server holds the request without answering, so the save stays in flight until stop().
  server.setRouteHold(kClasses);
  bool completed = false;
  {
    ParseClient client(configuration());
    client.save("ZelEvent", eventRecord("End"),
                [&](bool, const std::optional<QString>&) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kWait));
    // stop() moves the record still in flight into the queue without calling its completion.
    client.stop();
    EXPECT_EQ(queuedEvents(client), QStringList{"End"});

    // Saves after the stop go straight to the queue, from any thread.
    std::thread late([&] { client.save("ZelEvent", eventRecord("Late")); });
    late.join();
    EXPECT_EQ(queuedEvents(client), (QStringList{"End", "Late"}));
  }
  // Runs pending events once, so that a completion delivered late would be seen here.
  QTest::qWait(0);
  EXPECT_FALSE(completed);
  EXPECT_EQ(server.requests().size(), 1);
  server.releaseHeld();
  // A new client reads the same queue file, showing that the queued record survived the client's
  // destruction.
  const QJsonObject entry = ParseClient(configuration()).queuedEntries().first();
  EXPECT_EQ(entry["className"].toString(), "ZelEvent");
  EXPECT_EQ(entry["record"].toObject(), eventRecord("End"));
}
