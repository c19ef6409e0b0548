/*
 * Exercises NetworkUtil and FeedbackForm at two levels. Pure functions are checked for the
 * multipart body they build and for how a raw answer becomes a one-key reply. Real posts go to a
 * LoopbackServer and are waited on through waitForReply, which also checks that the completion
 * runs on the main thread. FeedbackAddress temporarily points the resources variable at a copied
 * folder whose settings name the loopback address. For each post, the request the server received
 * is split back into its parts with partsOf.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <optional>

#include "Services/Support/FeedbackForm.h"
#include "Services/Support/NetworkUtil.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kWait = 20000;

// The parts of a multipart body, by field name; each part as it was sent, header block included.
QMap<QString, QByteArray> partsOf(const QByteArray& body, const QByteArray& boundary,
                                  QMap<QString, QByteArray>* headers) {
  QMap<QString, QByteArray> parts;
  const QByteArray delimiter = "--" + boundary;
  // Worked case: for body "--B\r\nhead\r\n\r\nval\r\n--B--\r\n" the first delimiter is at 0 and
  // the part starts at 5. The part runs to the next CRLF plus delimiter, giving head "head" and
  // value "val". The bytes after that CRLF are "--B--" rather than "--B\r\n", so the loop stops.
  qsizetype at = body.indexOf(delimiter + "\r\n");
  while (at >= 0) {
    const qsizetype start = at + delimiter.size() + 2;
    const qsizetype next = body.indexOf("\r\n" + delimiter, start);
    if (next < 0) break;
    const QByteArray part = body.mid(start, next - start);
    const qsizetype blank = part.indexOf("\r\n\r\n");
    const QByteArray head = part.left(blank);
    static const QRegularExpression kName(R"re(name="([^"]+)")re");
    const QString name = kName.match(QString::fromUtf8(head)).captured(1);
    parts.insert(name, part.mid(blank + 4));
    if (headers) headers->insert(name, head);
    // next + 2 skips the CRLF that belongs to the previous part; only a delimiter followed by CRLF
    // starts another part, and the closing "--" ends the loop.
    at = body.mid(next + 2, delimiter.size() + 2) == delimiter + "\r\n" ? next + 2 : -1;
  }
  return parts;
}

QByteArray boundaryOf(const QByteArray& contentType) {
  const QByteArray marker = "boundary=";
  // Everything after "boundary=" is taken as the boundary, so anything following it in the header
  // would be included.
  return contentType.mid(contentType.indexOf(marker) + marker.size());
}

// Starts a post and waits for the answer, which must come on the main thread.
NetworkUtil::Reply waitForReply(const std::function<void(NetworkUtil::Completion)>& start) {
  std::optional<NetworkUtil::Reply> reply;
  bool onMainThread = false;
  start([&](const NetworkUtil::Reply& r) {
    // This records where the completion ran, so that the test can fail if the answer arrives on a
    // worker thread.
    onMainThread = QThread::currentThread() == qApp->thread();
    reply = r;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, kWait));
  EXPECT_TRUE(onMainThread);
  // On a timeout the reply is empty, so equality checks fail there rather than crashing.
  return reply.value_or(NetworkUtil::Reply{});
}

NetworkUtil::Reply postAndWait(const QString& url, const QVariantMap& fields) {
  return waitForReply([&](NetworkUtil::Completion done) { NetworkUtil::post(url, fields, done); });
}

// The build's resources with a Setting.plist whose "feedback_local_link" is address, while it lives.
class FeedbackAddress {
 public:
  // The previous value of the variable is kept so that the destructor can put it back.
  explicit FeedbackAddress(const QString& address) : previous_(qgetenv("QUILLON_RESOURCES")) {
    const QString folder = TestEnvironment::makeFolder("resources-feedback");
    QFile::copy(QStringLiteral(QUILLON_BUILD_RESOURCES) + "/Info.plist", folder + "/Info.plist");
    // Info.plist is copied from the build so that only the feedback address differs; the address
    // is HTML-escaped so characters such as & stay valid inside the XML string.
    TestEnvironment::writeFile(folder + "/Setting.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                               "<key>feedback_local_link</key><string>" +
                                   address.toHtmlEscaped().toUtf8() + "</string></dict></plist>");
    setenv("QUILLON_RESOURCES", folder.toLocal8Bit().constData(), 1);
  }
  ~FeedbackAddress() { setenv("QUILLON_RESOURCES", previous_.constData(), 1); }

 private:
  QByteArray previous_;
};

}  // namespace

TEST(NetworkUtil, TheBodyIsBuiltByteForByte) {
  // Each part is its delimiter, a Content-Disposition line ending in a semicolon, a blank line,
  // the value and CRLF, and the body ends with the boundary plus "--".
  const NetworkUtil::Multipart one = NetworkUtil::multipartBody({{"event", "feedback"}}, "B");
  EXPECT_EQ(
      one.body,
      QByteArray("--B\r\nContent-Disposition: form-data; name=\"event\";\r\n\r\nfeedback\r\n--B--\r\n"));
  EXPECT_EQ(one.headers, (QMap<QByteArray, QByteArray>{{"Content-Type", "multipart/form-data; boundary=B"}}));

  // Bytes go out as they are, texts as UTF-8, other values make no part.
  const QByteArray raw("\0\r\n--", 5);
  // raw holds a NUL, a CRLF and dashes, to show that bytes pass through unchanged even when they
  // look like a delimiter. The int 42 and the invalid QVariant produce no part at all.
  const NetworkUtil::Multipart mixed = NetworkUtil::multipartBody(
      {{"a", raw}, {"b", QString::fromUtf8("日本")}, {"c", 42}, {"d", QVariant()}}, "X");
  EXPECT_EQ(mixed.body, "--X\r\nContent-Disposition: form-data; name=\"a\";\r\n\r\n" + raw +
                            "\r\n--X\r\nContent-Disposition: form-data; name=\"b\";\r\n\r\n" +
                            QString::fromUtf8("日本").toUtf8() + "\r\n--X--\r\n");

  const NetworkUtil::Multipart generated = NetworkUtil::multipartBody({});
  const QByteArray boundary = boundaryOf(generated.headers.value("Content-Type"));
  // A generated boundary is 27 dashes followed by an uppercase UUID without braces; with no fields
  // the body is only the closing delimiter.
  EXPECT_TRUE(QRegularExpression("^-{27}[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                  .match(QString::fromLatin1(boundary))
                  .hasMatch())
      << boundary.toStdString();
  EXPECT_EQ(generated.body, "--" + boundary + "--\r\n");
  // A second call gets a different boundary, so boundaries are not fixed per process.
  EXPECT_NE(boundaryOf(NetworkUtil::multipartBody({}).headers.value("Content-Type")), boundary);
}

TEST(NetworkUtil, RepliesAreJudgedByTheirJsonAlone) {
  struct Case {
    std::optional<QByteArray> data;
    bool response;
    std::optional<QString> error;
    NetworkUtil::Reply reply;
  };
  const QVariantMap success{{"result", "success"}};
  // Any single JSON value, even a scalar with surrounding spaces, becomes "data"; trailing text,
  // empty input and HTML give "Parse Error". When there is no response, the given error is used,
  // or "Unknown Error", and data is ignored.
  const std::vector<Case> cases{
      {"42", true, std::nullopt, {{"data", 42}}},
      {" \"ok\" ", true, std::nullopt, {{"data", "ok"}}},
      {R"({"result":"success"})", true, std::nullopt, {{"data", success}}},
      {"[1,2]", true, std::nullopt, {{"data", QVariantList{1, 2}}}},
      {"null", true, std::nullopt, {{"data", QVariant::fromValue(nullptr)}}},
      {"1,2", true, std::nullopt, {{"error", "Parse Error"}}},
      {"", true, std::nullopt, {{"error", "Parse Error"}}},
      {"<html><body>Bad Gateway</body></html>", true, std::nullopt, {{"error", "Parse Error"}}},
      {"1]", true, std::nullopt, {{"error", "Parse Error"}}},
      {std::nullopt, false, "Connection refused", {{"error", "Connection refused"}}},
      {std::nullopt, false, std::nullopt, {{"error", "Unknown Error"}}},
      {"42", false, "Host not found", {{"error", "Host not found"}}},
  };
  for (const Case& c : cases) {
    const NetworkUtil::Reply reply = NetworkUtil::replyDictionary(c.data, c.response, c.error);
    EXPECT_EQ(reply, c.reply) << c.data.value_or("(none)").toStdString();
    EXPECT_EQ(reply.size(), 1);
  }
}

TEST(NetworkUtil, TheFeedbackFormArrivesWithTheLogsExactBytes) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/feedback", 200, R"({"result":"success"})", "application/json");
  // The log mixes CRLF, a line starting with "--" and, below, a NUL and high bytes, so that the
  // file part is shown to arrive byte for byte.
  QByteArray log("2024-05-01 [info] started\r\n--not a boundary\n", 44);
  log += QByteArray("\0\xff\xfe binary tail", 16);
  const QString logPath = TestEnvironment::makeFolder("feedback") + "/Quillon.log";
  ASSERT_TRUE(TestEnvironment::writeFile(logPath, log));

  const FeedbackAddress address(server.url("/feedback"));
  const NetworkUtil::Reply reply = waitForReply([&](NetworkUtil::Completion done) {
    FeedbackForm::send("me@example.org", "Hello\nthere", logPath, done);
  });
  EXPECT_EQ(reply, (NetworkUtil::Reply{{"data", QVariantMap{{"result", "success"}}}}));

  ASSERT_EQ(server.requests().size(), 1);
  const LoopbackServer::Request request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  const QByteArray contentType = request.headers.value("content-type");
  ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.toStdString();
  QMap<QString, QByteArray> headers;
  const QMap<QString, QByteArray> parts = partsOf(request.body, boundaryOf(contentType), &headers);
  // QMap keeps its keys sorted, so this checks the exact set of eight fields, not the order in
  // which they were sent.
  EXPECT_EQ(parts.keys(),
            (QStringList{"content", "email", "event", "file", "os", "os_version", "product", "version"}));
  EXPECT_EQ(parts.value("file"), log);
  EXPECT_EQ(headers.value("file"), "Content-Disposition: form-data; name=\"file\";");
  EXPECT_EQ(parts.value("email"), "me@example.org");
  EXPECT_EQ(parts.value("content"), "Hello\nthere");
  EXPECT_EQ(parts.value("event"), "feedback");
  EXPECT_EQ(parts.value("os"), "Linux");
  EXPECT_TRUE(
      QRegularExpression(R"(^(\d+\.\d+\.\d+|Unkown)$)").match(QString(parts.value("os_version"))).hasMatch());
  EXPECT_EQ(parts.value("version"), "1.0.0");
  EXPECT_EQ(parts.value("product"), "Brantwell Quillon");

  // Without the box ticked, or with a log that cannot be read, there is no file part.
  EXPECT_FALSE(FeedbackForm::fields("me@example.org", "Hi").contains("file"));
  EXPECT_FALSE(FeedbackForm::fields("me@example.org", "Hi", logPath + ".missing").contains("file"));
  // When the log file is missing, only the file part is left out; the other seven fields remain.
  EXPECT_EQ(FeedbackForm::fields("me@example.org", "Hi", logPath + ".missing").size(), 7);
}

TEST(NetworkUtil, AnAnswerIsReadWhateverItsStatusAndAMissingOneIsAnError) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  // A 500 with a JSON body still counts as data, and a 502 with HTML fails only on parsing, so the
  // status code itself is never judged.
  server.setRoute("/refused", 500, R"({"result":"fail","message":"Too many"})", "application/json");
  server.setRoute("/gateway", 502, "<html>Bad Gateway</html>");
  server.setRouteClose("/closed");
  const QVariantMap fields{{"event", "feedback"}};

  EXPECT_EQ(postAndWait(server.url("/refused"), fields),
            (NetworkUtil::Reply{{"data", QVariantMap{{"result", "fail"}, {"message", "Too many"}}}}));
  EXPECT_EQ(postAndWait(server.url("/gateway"), fields), (NetworkUtil::Reply{{"error", "Parse Error"}}));

  // A connection closed without an answer gives a transport error message, which is neither empty
  // nor the parse error.
  const NetworkUtil::Reply closed = postAndWait(server.url("/closed"), fields);
  ASSERT_TRUE(closed.contains("error"));
  EXPECT_NE(closed.value("error").toString(), "Parse Error");
  EXPECT_FALSE(closed.value("error").toString().isEmpty());
  // One request per route shows that a failed post is not tried again.
  EXPECT_EQ(server.requestCount("/refused"), 1);
  EXPECT_EQ(server.requestCount("/gateway"), 1);

  const QString address = server.url("/refused");
  // Once the server is stopped, the same address refuses connections.
  server.stop();
  const NetworkUtil::Reply refused = postAndWait(address, fields);
  ASSERT_TRUE(refused.contains("error"));
  EXPECT_TRUE(refused.value("error").toString().contains("refused", Qt::CaseInsensitive))
      << refused.value("error").toString().toStdString();
}

TEST(NetworkUtil, TheShippedSettingsSendNoFeedback) {
  const NetworkUtil::Reply reply = waitForReply(
      [](NetworkUtil::Completion done) { FeedbackForm::send("me@example.org", "Hi", {}, done); });
  // Nothing to send to: the form says so without trying a connection.
  EXPECT_EQ(reply, (NetworkUtil::Reply{{"error", FeedbackForm::notSetUp}}));
}

TEST(NetworkUtil, AnAddressThatIsNotOneIsAnsweredWithoutSending) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/feedback", 200, R"({"result":"success"})", "application/json");
  const QString stub = server.url("/feedback");
  // Each of these must be rejected before any connection is made. The last one drops the first 16
  // characters of the stub address.
  for (const QString& address :
       QStringList{"", "feedback_local_link", "not an address", "ftp://127.0.0.1/x", "http://",
                   "file:///etc/passwd", stub + "?a b", "127.0.0.1" + stub.mid(16)}) {
    const NetworkUtil::Reply reply = postAndWait(address, {{"event", "feedback"}});
    EXPECT_EQ(reply, (NetworkUtil::Reply{{"error", "Invalid URL"}})) << address.toStdString();
  }
  EXPECT_EQ(server.requests().size(), 0);
  // The valid stub still gets data afterwards, so the zero request count is not caused by an
  // unreachable server.
  EXPECT_TRUE(postAndWait(stub, {{"event", "feedback"}}).contains("data"));
}
