// The event service configures itself once per process, from the settings, at the first event. Each test
// here therefore runs its scenario in a fresh process (a death-test child that re-runs this program) and
// the child reports what it found through its exit code and its error output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Services/EventTrackService.h"
#include "Services/ParseUnit.h"
#include "support/ChildOutcome.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

// Upper bound in milliseconds for each QTest::qWaitFor; a wait returns as soon as its condition
// holds.
constexpr int kWait = 20000;
// Route the stub answers for posted event records, under the /parse base passed to useBackend.
const QString kClasses = "/parse/classes/ZelEvent";
const QString kApplicationId = "QuillonTestApplicationId0123456789abcdef";

// Every line the logger sends to the system log, by level.
class LogLines : public LogCapture {
 public:
  // Only error-level lines; all() returns lines of every level, which the secret check needs.
  QStringList errors() const { return errorLines(); }
  QStringList all() const { return lines(); }
};

// Resources for this process: the build's Info.plist and a Setting.plist naming the backend.
void useBackend(const QString& address, const QString& applicationId) {
  const QString folder = TestEnvironment::makeFolder("resources");
  QFile::copy(QStringLiteral(QUILLON_BUILD_RESOURCES) + "/Info.plist", folder + "/Info.plist");
  // Both values are HTML-escaped so any address or id still yields a well-formed plist.
  const QString settings = QString(
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                               "<key>parse_name</key><string>Quillon</string>"
                               "<key>parse_link</key><string>%1</string>"
                               "<key>parse_app_id</key><string>%2</string>"
                               "</dict></plist>")
                               .arg(address.toHtmlEscaped(), applicationId.toHtmlEscaped());
  TestEnvironment::writeFile(folder + "/Setting.plist", settings.toUtf8());
  // Set before the first event, since configuration reads the settings only once per process.
  setenv("QUILLON_RESOURCES", folder.toLocal8Bit().constData(), 1);
}

// Returns the event name of each queued record, in file order; the queue holds one compact JSON
// object per line. A missing file gives an empty list.
QStringList queuedEvents() {
  QFile file(ParseUnit::queuePath());
  QStringList events;
  if (!file.open(QIODevice::ReadOnly)) return events;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    events << QJsonDocument::fromJson(line).object()["record"].toObject()["event"].toString();
  }
  return events;
}

// Event names of all requests the stub received, in arrival order; a body that is not JSON yields
// an empty name.
QStringList sentEvents(const LoopbackServer& server) {
  QStringList events;
  for (const LoopbackServer::Request& request : server.requests()) {
    events << QJsonDocument::fromJson(request.body).object()["event"].toString();
  }
  return events;
}

// The barrier releases every thread at once, so their first events race through the one-time
// configuration.
void sendFromThreads(int count) {
  std::barrier start(count);
  std::vector<std::thread> senders;
  for (int i = 0; i < count; ++i) {
    senders.emplace_back([i, &start] {
      start.arrive_and_wait();
      EventTrackService::logCustomEvent(QString("T%1").arg(i));
    });
  }
  for (std::thread& sender : senders) sender.join();
}

// Seventeen requests are expected: the sixteen thread events plus the single record queued by an
// earlier launch, which must go out exactly once.
[[noreturn]] void sixteenSendersShareOneConfiguration() {
  ChildOutcome report;
  LogLines log;
  LoopbackServer server;
  report.expect(server.start(), "the stub did not start");
  server.setRoute(kClasses, 201, R"({"objectId":"x"})", "application/json");
  useBackend(server.url("/parse"), kApplicationId);
  // A record an earlier launch could not send.
  const QJsonObject earlier{{"className", "ZelEvent"}, {"record", QJsonObject{{"event", "Earlier"}}}};
  // The queue file exists before any event, so the first successful save has something to flush.
  TestEnvironment::writeFile(ParseUnit::queuePath(),
                             QJsonDocument(earlier).toJson(QJsonDocument::Compact) + "\n");

  // Configuration is lazy; nothing is set up until the first event.
  report.expect(!ParseUnit::isConfigured(), "configured before the first event");
  sendFromThreads(16);
  report.expect(ParseUnit::isConfigured(), "not configured after the first event");
  // Waits for both the count and the removal of the queue file, which is gone once the queued
  // record has been flushed.
  const bool arrived = QTest::qWaitFor(
      [&] { return server.requests().size() >= 17 && !QFile::exists(ParseUnit::queuePath()); }, kWait);
  report.expect(arrived, "the records did not all arrive: " + sentEvents(server).join(','));
  // Processes pending events once more before the checks.
  QTest::qWait(0);

  const QStringList sent = sentEvents(server);
  report.expect(sent.size() == 17, "sent " + sent.join(','));
  report.expect(sent.count("Earlier") == 1,
                "the queued record went out more or less than once: " + sent.join(','));
  // Computed from the host's real interfaces, the same way the service fills each record's ip.
  const QString ip = ParseUnit::ipAddressText(ParseUnit::localIPAddresses());
  for (const LoopbackServer::Request& request : server.requests()) {
    const QJsonObject record = QJsonDocument::fromJson(request.body).object();
    // The flushed record holds only an event field, so it is skipped for the path, header,
    // key-count and ip checks.
    if (record["event"] == "Earlier") continue;
    report.expect(request.path == kClasses, "posted to " + request.path);
    report.expect(request.headers.value("x-parse-application-id") == kApplicationId.toUtf8(),
                  "id header missing");
    // No flag is passed, so there is no clickConvertId and the count is 22.
    report.expect(record.size() == 22, QString("%1 keys").arg(record.size()));
    report.expect(record["ip"].toString() == ip, "ip " + record["ip"].toString() + " instead of " + ip);
  }
  report.expect(log.errors().isEmpty(), "error lines: " + log.errors().join('\n'));
  report.expect(log.count("Usage events are off") == 0, "said off while on");
  report.finish();
}

// Tests two ways of being off: an address with an empty id, or the shipped settings with no
// backend. Either way, sixteen racing senders must produce exactly one off line, no request and no
// queue file.
[[noreturn]] void offSaysSoOnceAndSendsNothing(bool withStub) {
  ChildOutcome report;
  LogLines log;
  LoopbackServer server;
  report.expect(server.start(), "the stub did not start");
  server.setRoute(kClasses, 201, "{}", "application/json");
  // With the stub: an address but no id. Without: the shipped settings, which name no backend.
  if (withStub) useBackend(server.url("/parse"), "");

  sendFromThreads(16);
  // Drains the default dispatch queue, so any send the events scheduled would have run before the
  // checks.
  Dispatch::waitForDefaultQueue();
  QTest::qWait(0);
  report.expect(ParseUnit::isConfigured(), "not configured");
  report.expect(log.count("Usage events are off") == 1,
                QString("%1 lines say events are off").arg(log.count("Usage events are off")));
  report.expect(server.requests().isEmpty(), "sent " + sentEvents(server).join(','));
  report.expect(!QFile::exists(ParseUnit::queuePath()), "queued " + queuedEvents().join(','));
  report.finish();
}

// Each case breaks the backend a different way and sends one event. It then waits until there is
// exactly one more error line and one more queued record, before the backend is brought back.
[[noreturn]] void failedSavesAreLoggedOnceAndQueued() {
  ChildOutcome report;
  LogLines log;
  LoopbackServer server;
  report.expect(server.start(), "the stub did not start");
  useBackend(server.url("/parse"), kApplicationId);

  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases{
      {"500", [&] { server.setRoute(kClasses, 500, R"({"error":"down"})", "application/json"); }},
      {"closed unanswered", [&] { server.setRouteClose(kClasses); }},
      {"refused", [&] { server.stop(); }},
  };
  QStringList expectedQueue;
  for (const Case& c : cases) {
    c.prepare();
    // The names Failed0, Failed1 and Failed2 follow the queue length, so the queue order can be
    // compared exactly.
    const QString event = QString("Failed%1").arg(expectedQueue.size());
    EventTrackService::logCustomEvent(event, "privateInfo");
    expectedQueue << event;
    // Both conditions must hold together: one error line per failed save, not one per attempt, and
    // the queue keeping failures in send order.
    const bool logged = QTest::qWaitFor(
        [&] { return log.errors().size() == expectedQueue.size() && queuedEvents() == expectedQueue; },
        kWait);
    report.expect(logged, QString(c.what) + ": errors " + log.errors().join('\n') + " queue " +
                              queuedEvents().join(','));
  }
  // Each error line is filed under logCustomEvent's full selector-style operation name.
  for (const QString& line : log.errors()) {
    report.expect(
        line.contains(" logCustomEvent(eventName:eventInfo:eventInfo1:eventInfo2:eventInfo3:eventInfo4:"
                      "eventInfo5:eventInfo6:eventInfo7:eventInfo8:output:text:flag:): "),
        "not under the operation's name: " + line);
  }

  // Back up: the next event goes through and takes the queue with it, without a further line.
  report.expect(server.start(), "the stub did not restart");
  server.setRoute(kClasses, 201, "{}", "application/json");
  // Drops the requests from the failing cases, so only those after recovery are counted.
  server.clearRequests();
  EventTrackService::logCustomEvent("Back", "privateInfo");
  // Four requests: Back, then the three queued failures.
  const bool flushed = QTest::qWaitFor(
      [&] { return server.requests().size() == 4 && !QFile::exists(ParseUnit::queuePath()); }, kWait);
  report.expect(flushed, "after recovery sent " + sentEvents(server).join(',') + ", queued " +
                             queuedEvents().join(','));
  // The new event goes first and the queue follows in its stored order.
  report.expect(sentEvents(server) == QStringList({"Back", "Failed0", "Failed1", "Failed2"}),
                "sent " + sentEvents(server).join(','));
  // Still three: the successful save and flush log nothing more.
  report.expect(log.errors().size() == 3, "errors: " + log.errors().join('\n'));

  // Neither the records nor the id ever reach the log.
  for (const QString& line : log.all()) {
    report.expect(!line.contains("privateInfo") && !line.contains(kApplicationId),
                  "logged a secret: " + line);
  }
  report.finish();
}

// The held route leaves Start unanswered; queueUnsentRecords must then write both the in-flight
// Start and the pending End to the queue.
[[noreturn]] void quittingKeepsTheRecordsNotYetAnswered() {
  ChildOutcome report;
  LogLines log;
  LoopbackServer server;
  report.expect(server.start(), "the stub did not start");
  server.setRouteHold(kClasses);
  useBackend(server.url("/parse"), kApplicationId);

  EventTrackService::logCustomEvent("Start");
  report.expect(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kWait), "Start never arrived");
  EventTrackService::logCustomEvent("End");
  ParseUnit::queueUnsentRecords();
  report.expect(queuedEvents() == QStringList({"Start", "End"}), "queued " + queuedEvents().join(','));

  // Anything sent later, say by a job ending during the shutdown, is kept as well.
  EventTrackService::logCustomEvent("Late");
  // Events sent after queueUnsentRecords go to the queue instead of the network, so the request
  // count stays at one.
  report.expect(QTest::qWaitFor([&] { return queuedEvents().size() == 3; }, kWait), "Late was not queued");
  report.expect(queuedEvents() == QStringList({"Start", "End", "Late"}),
                "queued " + queuedEvents().join(','));
  report.expect(server.requests().size() == 1, "sent " + sentEvents(server).join(','));
  report.expect(log.errors().isEmpty(), "error lines: " + log.errors().join('\n'));
  // Releases the held connection only after the checks, so Start cannot be answered before them.
  server.releaseHeld();
  report.finish();
}

class EventTrackServiceTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for each death test, so every scenario starts in
  // a process that has not yet configured.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(EventTrackServiceTest, SixteenSendersAtOnceConfigureOnceAndEveryRecordArrives) {
  // Exit code 0 means every expectation in the child held; otherwise the reason shows in its error
  // output.
  EXPECT_EXIT(sixteenSendersShareOneConfiguration(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EventTrackServiceTest, WhenOffOneLineSaysSoAndNothingLeaves) {
  EXPECT_EXIT(offSaysSoOnceAndSendsNothing(true), ::testing::ExitedWithCode(0), "");
  // Each EXPECT_EXIT runs its own child, so the two off scenarios never share a configuration.
  EXPECT_EXIT(offSaysSoOnceAndSendsNothing(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(EventTrackServiceTest, AFailedSaveIsLoggedOnceQueuedAndSentWithTheNextSuccess) {
  EXPECT_EXIT(failedSavesAreLoggedOnceAndQueued(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EventTrackServiceTest, QuittingWhileTheBackendStallsQueuesStartAndEnd) {
  EXPECT_EXIT(quittingKeepsTheRecordsNotYetAnswered(), ::testing::ExitedWithCode(0), "");
}
