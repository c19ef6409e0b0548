// The one run class of every child process: lines per channel, standard input, one outcome, and a stop
// that ends even a child that ignores the polite signals, within the escalation's bounds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/ChildRun.h"
#include "support/Waits.h"

using Fetchora::ChildRun;
using Fetchora::ChildRunOutcome;

namespace {

// What one run handed over, from its thread.
struct Recorded {
  std::mutex mutex;
  QList<QByteArray> out;
  QList<QByteArray> err;
  std::optional<ChildRunOutcome> outcome;
  bool linesBeforeEnd = true;  // no line came after the outcome
};

std::shared_ptr<ChildRun> makeRun(const QStringList& script, const std::shared_ptr<Recorded>& r,
                                  std::optional<QByteArray> input = std::nullopt) {
  ChildRun::Config c;
  c.thread = Fetchora::workerThread(QStringLiteral("child-run-test"));
  c.program = script.isEmpty() ? QString() : QStandardPaths::findExecutable(QStringLiteral("sh"));
  if (!script.isEmpty()) c.arguments = QStringList{QStringLiteral("-c")} + script;
  c.standardInput = std::move(input);
  c.onStandardOutput = [r](const QByteArray& line) {
    std::lock_guard lock(r->mutex);
    r->linesBeforeEnd = r->linesBeforeEnd && !r->outcome;
    r->out << line;
  };
  c.onStandardError = [r](const QByteArray& line) {
    std::lock_guard lock(r->mutex);
    r->linesBeforeEnd = r->linesBeforeEnd && !r->outcome;
    r->err << line;
  };
  return ChildRun::create(std::move(c));
}

void start(const std::shared_ptr<ChildRun>& run, const std::shared_ptr<Recorded>& r) {
  run->start([r](const ChildRunOutcome& outcome) {
    std::lock_guard lock(r->mutex);
    EXPECT_FALSE(r->outcome) << "one outcome only";
    r->outcome = outcome;
  });
}

bool waitForEnd(const std::shared_ptr<Recorded>& r, int ms = 20000) {
  return QTest::qWaitFor(
      [&] {
        std::lock_guard lock(r->mutex);
        return r->outcome.has_value();
      },
      ms);
}

}  // namespace

TEST(ChildRun, LinesOfEachChannelStandardInputAndTheOutcome) {
  struct Case {
    const char* name;
    QString script;
    std::optional<QByteArray> input;
    QList<QByteArray> out;
    QList<QByteArray> err;
    bool started;
    bool crashed;
    int exitCode;
  };
  const Case cases[] = {
      {"two channels, a last line without a break, a CRLF",
       "printf 'a\\r\\nb\\n' ; printf 'e1\\ne2' >&2; printf c",
       std::nullopt,
       {"a", "b", "c"},
       {"e1", "e2"},
       true,
       false,
       0},
      {"standard input read whole, then closed",
       "cat; echo done",
       QByteArray("link one\nlink two\n"),
       {"link one", "link two", "done"},
       {},
       true,
       false,
       0},
      {"no input given: an empty one, never the caller's",
       "cat; echo end",
       std::nullopt,
       {"end"},
       {},
       true,
       false,
       0},
      {"exit code", "echo x; exit 3", std::nullopt, {"x"}, {}, true, false, 3},
      {"ended by a signal", "kill -SEGV $$", std::nullopt, {}, {}, true, true, -1},
      {"missing program", "", std::nullopt, {}, {}, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<Recorded>();
    auto run = makeRun(c.script.isEmpty() ? QStringList{} : QStringList{c.script}, r, c.input);
    start(run, r);
    ASSERT_TRUE(waitForEnd(r));
    std::lock_guard lock(r->mutex);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
    EXPECT_TRUE(r->linesBeforeEnd);
    EXPECT_EQ(r->outcome->started, c.started);
    EXPECT_EQ(r->outcome->crashed, c.crashed);
    if (!c.crashed) {
      EXPECT_EQ(r->outcome->exitCode, c.exitCode);
    }
    EXPECT_EQ(r->outcome->exitedWell(), c.started && !c.crashed && c.exitCode == 0);
    EXPECT_FALSE(r->outcome->stopRequested);
    EXPECT_FALSE(run->hasProcess());
  }
}

// A stop reaches every kind of child: one that obeys SIGINT, one that ignores it, one that ignores SIGTERM
// too, one that is paused, and one that was never started.
TEST(ChildRun, AStopEndsEveryChildWithinTheEscalationsBounds) {
  using std::chrono::milliseconds;
  const qint64 bound = (ChildRun::kTermAfter + ChildRun::kKillAfter + milliseconds(3000)).count();
  struct Case {
    const char* name;
    QString script;
    bool pauseFirst;
    bool crashedBySignal;
  };
  const Case cases[] = {
      {"obeys SIGINT", "echo ready; exec sleep 30", false, true},
      {"ignores SIGINT", "trap '' INT; echo ready; while :; do sleep 0.1; done", false, true},
      {"ignores SIGINT and SIGTERM", "trap '' INT TERM; echo ready; while :; do sleep 0.1; done", false,
       true},
      {"paused", "echo ready; exec sleep 30", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<Recorded>();
    auto run = makeRun({c.script}, r);
    start(run, r);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          std::lock_guard lock(r->mutex);
          return !r->out.isEmpty();
        },
        Waits::kBound));
    if (c.pauseFirst) {
      ASSERT_TRUE(run->pause());
    }
    QElapsedTimer timer;
    timer.start();
    run->stop();
    ASSERT_TRUE(waitForEnd(r, int(bound)));
    EXPECT_LT(timer.elapsed(), bound);
    std::lock_guard lock(r->mutex);
    EXPECT_TRUE(r->outcome->started);
    EXPECT_TRUE(r->outcome->stopRequested);
    EXPECT_FALSE(r->outcome->exitedWell());
    EXPECT_FALSE(run->pause()) << "nothing left to signal";
  }

  auto r = std::make_shared<Recorded>();
  auto never = makeRun({"echo should not run"}, r);
  never->stop();
  start(never, r);
  ASSERT_TRUE(waitForEnd(r));
  std::lock_guard lock(r->mutex);
  EXPECT_FALSE(r->outcome->started);
  EXPECT_TRUE(r->outcome->stopRequested);
  EXPECT_TRUE(r->out.isEmpty());
}

// Options newer than a user's copy of the tool are only given when its version says it has them.
TEST(ChildRun, ReleasesAreComparedByTheirDate) {
  struct Case {
    const char* version;
    bool atLeast;
  };
  for (const Case& c : {Case{"2024.04.09", true}, Case{"2026.10.26", true}, Case{"2024.04.09.232843", true},
                        Case{"2024.04.08", false}, Case{"2023.03.04", false}, Case{"2023.12.30", false},
                        Case{"", false}, Case{"yt-dlp", false}, Case{"2024.4", false}}) {
    EXPECT_EQ(Fetchora::YtDlpTool::isAtLeast(c.version, 2024, 4, 9), c.atLeast) << c.version;
  }
}

// The launch-time version line comes from a run like any other child's: its first line when the program
// ends well, nothing when it fails, and nothing — without hanging the caller — when it does not answer.
TEST(ChildRun, TheDownloadersVersionLine) {
  struct Case {
    const char* name;
    QByteArray body;
    std::chrono::milliseconds timeout;
    QString expected;
  };
  const QList<Case> cases = {
      {"first line of a good run", "echo ' 2026.10.26 '; echo more", std::chrono::seconds(20), "2026.10.26"},
      {"a failing run", "echo 2026.10.26; exit 2", std::chrono::seconds(20), ""},
      {"no answer within the timeout", "trap '' INT TERM; sleep 30", std::chrono::milliseconds(300), ""},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path =
        dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + c.body + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Fetchora::YtDlpTool::setPath(path);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Fetchora::YtDlpTool::version(c.timeout), c.expected);
    // Bounded by the timeout plus the stop's escalation, never by the child's own sleep.
    EXPECT_LT(clock.elapsed(), 15000);
    // Kept for the file as it is; nothing known of one that never answered.
    EXPECT_EQ(Fetchora::YtDlpTool::knownVersion(), c.expected);
  }
  // A newer copy put in place of the program is not taken for the one that answered.
  const QString good = dir.filePath(QStringLiteral("first-line-of-a-good-run"));
  Fetchora::YtDlpTool::setPath(good);
  ASSERT_EQ(Fetchora::YtDlpTool::version(), "2026.10.26");
  QFile replaced(good);
  ASSERT_TRUE(replaced.open(QIODevice::Append));
  replaced.write("echo newer\n");
  replaced.close();
  EXPECT_EQ(Fetchora::YtDlpTool::knownVersion(), QString());
  Fetchora::YtDlpTool::setPath(dir.filePath(QStringLiteral("missing")));
  EXPECT_EQ(Fetchora::YtDlpTool::version(), QString());
  Fetchora::YtDlpTool::setPath({});
}
