/*
 * Exercises the feedback form by showing it in English through the shared window controller,
 * filling its two fields and clicking submit. Outcomes are read back through alerts caught by
 * AlertAnswerer, events counted by EventStub, error lines caught by LogCapture, and requests
 * recorded by a LoopbackServer. The "feedback_local_link" resource points the form at that
 * server's "/feedback" route. The part helper cuts fields out of the recorded multipart body so
 * each one can be compared byte for byte. Counters are read before each action and compared after
 * it, because alerts, events and requests keep adding up within a test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include "App/FeedbackWindowController.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Others/FeedbackViewController.h"
#include "Platform/NotificationCenter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using ShellTestSupport::AlertAnswerer;
using ShellTestSupport::EventStub;

namespace {

// Timeout in milliseconds for waits that cover a network round trip, longer than Waits::kBound,
// which is used for plain window changes.
constexpr int kWait = 20000;

FeedbackViewController* showFeedback() {
  // English is set first, so the texts the tests compare against (alert titles, messages, button
  // labels) are the English ones.
  SwitchLanguageUtil::setLanguage("en");
  FeedbackWindowController::show();
  auto* screen =
      qobject_cast<FeedbackViewController*>(FeedbackWindowController::shared()->contentViewController());
  // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // that return void.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(screen->window(), Waits::kBound));
  return screen;
}

bool loading(FeedbackViewController* screen) {
  // Both conditions are needed: the spinner showing and the submit button hidden. A state where
  // both are visible does not count as loading.
  return screen->loadingView->isVisible() && !screen->submitButton->isVisible();
}

// The bytes of one part of a multipart body, or none.
std::optional<QByteArray> part(const QByteArray& body, const QByteArray& name) {
  // The first line of the body is the delimiter line that opens the first part, and every later
  // part is closed by CRLF followed by that same line. For
  // "--B\r\n...name=\"email\";\r\n\r\njo\r\n--B", the boundary is "--B" and the result is "jo".
  const QByteArray boundary = body.left(body.indexOf("\r\n"));
  // Only headers written exactly in this form match, with a trailing ';' and no Content-Type or
  // filename line. A part written any other way comes back as nullopt.
  const QByteArray header = "Content-Disposition: form-data; name=\"" + name + "\";\r\n\r\n";
  const qsizetype start = body.indexOf(header);
  if (start < 0) return std::nullopt;
  const qsizetype from = start + header.size();
  // The search starts after the header and looks for the full CRLF plus boundary. Boundary-like
  // text inside a value, such as the log's "\r\n--not a boundary", does not cut the part short.
  const qsizetype end = body.indexOf("\r\n" + boundary, from);
  if (end < 0) return std::nullopt;
  return body.mid(from, end - from);
}

// The table fixes the accepted forms: lower-case only ("Jo@" fails), a two-letter ending passes
// ("io") while one or seven letters fail, an '@' is required, and a trailing newline or an empty
// string is refused.
TEST(FeedbackViewController, EmailCheck) {
  const struct {
    const char* address;
    bool valid;
  } cases[] = {
      {"jo.ann-b_2@mail.example.org", true},
      {"a@b.io", true},
      {"Jo@example.com", false},
      {"jo@example.c", false},
      {"jo@example.abcdefg", false},
      {"jo.example.com", false},
      {"jo@example.com\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeedbackViewController::isValidEmail(c.address), c.valid) << c.address;
  }
}

// Each check stops the form with its own message, after the event; nothing is sent and the texts stay.
TEST(FeedbackViewController, InputIsCheckedBeforeAnythingIsSent) {
  // The EventStub is made before the form is shown, so every event the form sends is counted.
  EventStub events;
  FeedbackViewController* screen = showFeedback();
  AlertAnswerer alerts;
  const struct {
    const char* email;
    const char* content;
    const char* message;
  } cases[] = {
      {"", "", "Please enter email ..."},
      {"Jo@example.com", "hello", "Wrong Email format"},
      {"jo@example.com", "", "Please enter content ..."},
  };
  for (const auto& c : cases) {
    const int sendsBefore = events.count("SendFeedBack");
    screen->emailTextField->setText(c.email);
    screen->contentTextField->setPlainText(c.content);
    // Alerts pile up in the one answerer across the loop, so each case checks only what its own
    // click added.
    const qsizetype alertsBefore = alerts.alerts().size();

    QTest::mouseClick(screen->submitButton, Qt::LeftButton);

    // This is ASSERT so that last() below is never read from a list this click did not extend.
    ASSERT_EQ(alerts.alerts().size(), alertsBefore + 1) << c.message;
    EXPECT_EQ(alerts.alerts().last().text, "Error");
    EXPECT_EQ(alerts.alerts().last().informativeText, c.message);
    EXPECT_EQ(events.count("SendFeedBack") - sendsBefore, 1);
    // A refused form never enters the loading state, and the email text is left as typed.
    EXPECT_FALSE(loading(screen));
    EXPECT_EQ(screen->emailTextField->text(), c.email);
  }
}

// A whole upload against a stand-in server: the log goes byte for byte, the answer closes the window, and
// closing empties the form and sends one "CloseFeedBack".
TEST(FeedbackViewController, SendsTheFormWithTheLogAndClosesOnSuccess) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  // The reply body's "result":"success" is what the form treats as a sent message.
  server.setRoute("/feedback", 200, R"({"result":"success"})", "application/json");
  // The EventStub also supplies the "feedback_local_link" resource, so the form posts to this
  // server.
  EventStub events({{"feedback_local_link", server.url("/feedback")}});
  FeedbackViewController* screen = showFeedback();
  // The length is given explicitly because the literal holds a NUL. Without it, QByteArray would
  // stop at 26 bytes ("line one\r\n--not a boundary"); counted in full it is 10+16+1+6+1+5 = 39.
  const QByteArray log("line one\r\n--not a boundary\0binary\xff tail", 39);
  // The attachment path is set before the box is ticked. The file holds CRLF, boundary-like text,
  // a NUL and a 0xff byte, to check that it travels unchanged.
  screen->attachFile = TestEnvironment::root() + "/attached.log";
  ASSERT_TRUE(TestEnvironment::writeFile(screen->attachFile, log));
  AlertAnswerer alerts;

  screen->emailTextField->setText("jo@example.com");
  screen->contentTextField->setPlainText("It works.\nThanks");
  screen->attachFileButton->setChecked(true);
  QTest::mouseClick(screen->submitButton, Qt::LeftButton);
  // Loading starts synchronously on the click, before any reply arrives.
  EXPECT_TRUE(loading(screen));

  // The window closing is the sign that the success reply was handled. All checks below run after
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->window()->isVisible(); }, kWait));
  ASSERT_EQ(server.requestCount("/feedback"), 1);
  const LoopbackServer::Request request = server.requests().first();
  // The boundary the form chooses is checked only by its leading dashes.
  EXPECT_TRUE(request.headers.value("content-type").startsWith("multipart/form-data; boundary=-----"));
  EXPECT_EQ(part(request.body, "file"), log);
  EXPECT_EQ(part(request.body, "email"), QByteArray("jo@example.com"));
  EXPECT_EQ(part(request.body, "content"), QByteArray("It works.\nThanks"));
  EXPECT_EQ(part(request.body, "event"), QByteArray("feedback"));
  EXPECT_EQ(part(request.body, "os"), QByteArray("Linux"));
  // The single alert is the thank-you; success raises no error alert.
  ASSERT_EQ(alerts.alerts().size(), 1);
  EXPECT_EQ(alerts.alerts().first().text, "Thank you! Your feedback has been sent.");
  EXPECT_FALSE(loading(screen));
  EXPECT_TRUE(screen->emailTextField->text().isEmpty());
  EXPECT_TRUE(screen->contentTextField->toPlainText().isEmpty());
  // Closing after a successful send empties both fields and reports the close exactly once.
  EXPECT_EQ(events.count("CloseFeedBack"), 1);
  EXPECT_EQ(events.count("SendFeedBack"), 1);
}

TEST(FeedbackViewController, WithoutTheTickTheLogStaysHome) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/feedback", 200, R"({"result":"success"})", "application/json");
  // ShellResources only points the form at the server; no events are counted here.
  ShellTestSupport::ShellResources resources({{"feedback_local_link", server.url("/feedback")}});
  FeedbackViewController* screen = showFeedback();
  AlertAnswerer alerts;
  screen->emailTextField->setText("jo@example.com");
  screen->contentTextField->setPlainText("no log");
  screen->attachFileButton->setChecked(false);
  QTest::mouseClick(screen->submitButton, Qt::LeftButton);
  // Only the arrival of the request is awaited, because this test checks what was sent and not how
  // the window reacts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/feedback") == 1; }, kWait));
  // With the box unticked, no "file" part is present at all, not even an empty one.
  EXPECT_EQ(part(server.requests().first().body, "file"), std::nullopt);
}

// What the server says, and how the form tells it.
TEST(FeedbackViewController, Replies) {
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  ShellTestSupport::ShellResources resources({{"feedback_local_link", server.url("/feedback")}});
  FeedbackViewController* screen = showFeedback();
  AlertAnswerer alerts;
  LogCapture log;
  // The expected alert text is taken from the localized strings, so the comparison holds in the
  // current language.
  const QString uploadError = SwitchLanguageUtil::localizedString("feedback_upload_error");
  const struct {
    const char* name;
    int status;  // 0: the connection closes without an answer
    QByteArray body;
    const char* logLine;  // empty: none
    bool alert;
  } cases[] = {
      {"OtherResult", 200, R"({"result":"busy","message":"Try later"})", "Feedback: Try later", true},
      {"OtherResultNoMessage", 200, R"({"result":"busy"})", "Feedback: Unknown", true},
      {"NumericResult", 200, R"({"result":1})", "Feedback: Fail to Parse", true},
      {"NotJson", 500, "<html>oops</html>", "Feedback - Parse Error", true},
      {"ArrayIsIgnored", 200, "[1,2]", "", false},
      {"BareNumberIsIgnored", 200, "42", "", false},
      {"NoAnswer", 0, "", "Feedback - ", true},
  };
  // A JSON object whose "result" is not "success" logs its "message", or "Unknown" when there is
  // none. A non-string result logs "Fail to Parse", and a body that is not JSON logs "Parse
  // Error". A JSON array or bare number produces neither a log line nor an alert. A dropped
  // connection logs "Feedback - " followed by the error.
  for (const auto& c : cases) {
    if (c.status == 0) {
      // setRouteClose makes the route close the connection without answering, which covers the
      // status-0 case.
      server.setRouteClose("/feedback");
    } else {
      server.setRoute("/feedback", c.status, c.body, "application/json");
    }
    const qsizetype alertsBefore = alerts.alerts().size();
    const qsizetype linesBefore = log.errorLinesOf("submitAction(_:)").size();
    const int requestsBefore = server.requestCount("/feedback");
    screen->emailTextField->setText("jo@example.com");
    screen->contentTextField->setPlainText(c.name);

    QTest::mouseClick(screen->submitButton, Qt::LeftButton);
    // Requiring the request count to rise keeps the wait from passing on the state before this
    // click's request was handled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount("/feedback") > requestsBefore && !loading(screen); }, kWait))
        << c.name;
    if (c.alert) {
      // An alert can come after loading ends, so it is awaited on its own.
      ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() > alertsBefore; }, kWait));
    }

    const QStringList lines = log.errorLinesOf("submitAction(_:)").mid(linesBefore);
    if (QByteArray(c.logLine).isEmpty()) {
      EXPECT_TRUE(lines.isEmpty()) << c.name;
    } else {
      ASSERT_EQ(lines.size(), 1) << c.name;
      // Only the part after ": " is matched. For "Feedback - ", any line with that prefix passes,
      // whatever error text follows it.
      EXPECT_TRUE(lines.first().contains(": " + QString(c.logLine))) << lines.first().toStdString();
    }
    EXPECT_EQ(alerts.alerts().size(), alertsBefore + (c.alert ? 1 : 0)) << c.name;
    if (c.alert) {
      EXPECT_EQ(alerts.alerts().last().informativeText, uploadError) << c.name;
    }
    // A failed send leaves the window open and the typed texts in place, so the user can try
    // again.
    EXPECT_TRUE(screen->window()->isVisible()) << c.name;
    EXPECT_EQ(screen->contentTextField->toPlainText(), c.name) << "a failure keeps the texts";
  }
}

// The address this copy ships with is empty: nothing is sent, and the user is told that sending is not set
// up rather than to check a connection that was never tried.
TEST(FeedbackViewController, WithoutAnAddressSendingSaysItIsNotSetUp) {
  // An empty address: the form has nowhere to post.
  ShellTestSupport::ShellResources resources({{"feedback_local_link", ""}});
  FeedbackViewController* screen = showFeedback();
  AlertAnswerer alerts;
  LogCapture log;
  screen->emailTextField->setText("jo@example.com");
  screen->contentTextField->setPlainText("hello");
  QTest::mouseClick(screen->submitButton, Qt::LeftButton);
  // Both the alert and the end of loading are awaited. No server exists here, so nothing else
  // would signal completion.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1 && !loading(screen); }, kWait));
  EXPECT_EQ(alerts.alerts().first().informativeText,
            SwitchLanguageUtil::localizedString("feedback_not_set_up"));
  // This compares against the upload-error text to make sure the two messages really differ.
  EXPECT_NE(alerts.alerts().first().informativeText,
            SwitchLanguageUtil::localizedString("feedback_upload_error"));
  EXPECT_TRUE(screen->window()->isVisible());
  EXPECT_EQ(screen->contentTextField->toPlainText(), "hello");
}

// Minimising is not closing: what was typed stays, nothing is reported.
TEST(FeedbackViewController, MinimisingKeepsTheTextsClosingEmptiesThem) {
  EventStub events;
  FeedbackViewController* screen = showFeedback();
  auto* window = screen->window();
  screen->emailTextField->setText("jo@example.com");
  screen->contentTextField->setPlainText("half written");
  const int closesBefore = events.count("CloseFeedBack");

  window->showMinimized();
  // Waiting for the minimised state, then for exposure after showNormal, keeps the checks from
  // reading a window still in transition.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, Waits::kBound));
  window->showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  EXPECT_EQ(screen->emailTextField->text(), "jo@example.com");
  EXPECT_EQ(screen->contentTextField->toPlainText(), "half written");
  EXPECT_EQ(events.count("CloseFeedBack") - closesBefore, 0);

  // close() empties the fields synchronously, since they are read right after with no wait.
  window->close();
  EXPECT_TRUE(screen->emailTextField->text().isEmpty());
  EXPECT_TRUE(screen->contentTextField->toPlainText().isEmpty());
  EXPECT_EQ(events.count("CloseFeedBack") - closesBefore, 1);
  // Showing again reuses the same controller, which is still empty.
  FeedbackWindowController::show();
  EXPECT_TRUE(screen->emailTextField->text().isEmpty());
}

TEST(FeedbackViewController, TextsFollowTheLanguage) {
  ShellTestSupport::ShellResources resources;
  FeedbackViewController* screen = showFeedback();
  EXPECT_EQ(screen->submitButton->text(), "Send");
  EXPECT_EQ(screen->emailTextField->placeholderText(), "name@example.com");
  SwitchLanguageUtil::setLanguage("ja");
  // Texts change in response to the "changeLanguage" notification, and do so synchronously: they
  // are read right after the post.
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  EXPECT_EQ(screen->submitButton->text(), "送信");
  EXPECT_EQ(screen->attachFileButton->text(), "ログファイルを添付する");
  EXPECT_EQ(screen->window()->windowTitle(), "フィードバック");
  // English is restored as the process-wide language for the tests that follow.
  SwitchLanguageUtil::setLanguage("en");
}

}  // namespace
