/*
 * Checks the logging setup through its output: each LogServiceConfigure writes lines to one log
 * file and passes the same lines to a system-log sink that the tests capture. Two loggers created
 * one after the other show that a second launch adds to the file after a marker line. Log macros
 * are shown to evaluate their message only when the level lets the line through. A file in the way
 * of the logs folder is shown to still leave system logging working.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "Platform/SystemLog.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/LogServiceConfigure.h"
#include "support/TestEnvironment.h"

namespace {

// Empty pieces are dropped, so a trailing newline adds no line; a file that cannot be opened fails
// the test and yields an empty list.
QStringList fileLines(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A fixed source location makes the file, line and function fields of the written line known, so
// they can be matched exactly below.
void logOneLine(LogServiceConfigure& logger, const QString& text) {
  logger.log->log(spdlog::source_loc{"/src/Services/Thing.cpp", 42, "doThing"}, spdlog::level::info, "{}",
                  text.toStdString());
}

}  // namespace

TEST(LogServiceConfigure, SecondLaunchAppendsAfterOneMarker) {
  std::vector<QString> syslogLines;
  SystemLog::setSink([&](SystemLog::Level, const QString& line) { syslogLines.push_back(line); });
  const QString path = LogServiceConfigure::logFileURL();
  EXPECT_EQ(path,
            TestEnvironment::root() + "/home/.local/share/org.quillon.Quillon/Logs/org.quillon.Quillon.log");
  {
    // Each logger lives in its own block, so the first one is gone before the second opens the
    // same file, as with two launches.
    LogServiceConfigure first;
    logOneLine(first, "first launch");
  }
  {
    LogServiceConfigure second;
    logOneLine(second, "second launch");
  }
  SystemLog::setSink({});

  const QStringList lines = fileLines(path);
  // Each launch writes one header line and one message line, and the marker sits between the two
  // launches, giving five lines.
  ASSERT_EQ(lines.size(), 5) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].contains("Brantwell Quillon 1.0.0 (org.quillon.Quillon)"));
  EXPECT_TRUE(lines[1].endsWith("first launch"));
  EXPECT_EQ(lines[2], "-- Relauched App --");
  EXPECT_TRUE(lines[3].contains("Brantwell Quillon"));
  EXPECT_TRUE(lines[4].endsWith("second launch"));

  const QRegularExpression shape(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[info\] \[[^\]]+\] Thing\.cpp:42 doThing: second launch$)");
  EXPECT_TRUE(shape.match(lines[4]).hasMatch()) << lines[4].toStdString();
  // The same lines went to the system log, without the marker.
  EXPECT_EQ(syslogLines.size(), 4u);
  EXPECT_TRUE(shape.match(syslogLines.back()).hasMatch()) << syslogLines.back().toStdString();
}

TEST(LogServiceConfigure, MessagesAreEvaluatedOnlyWhenWritten) {
  int evaluations = 0;
  auto message = [&] {
    ++evaluations;
    return QString("text");
  };
  // With the shared logger at error level, the LOG_INFO below must not evaluate message(), so the
  // counter stays at zero.
  LogServiceConfigure::shared().log->set_level(spdlog::level::err);
  LOG_INFO(message());
  EXPECT_EQ(evaluations, 0);
  LOG_ERROR(message());
  EXPECT_EQ(evaluations, 1);
  LogServiceConfigure::shared().log->set_level(spdlog::level::debug);
  LOG_INFO(message());
  EXPECT_EQ(evaluations, 2);
  const QStringList lines = fileLines(LogServiceConfigure::shared().logPath);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().contains("[info]"));
  EXPECT_TRUE(lines.last().contains("LogServiceConfigureTest.cpp:"));
}

TEST(LogServiceConfigure, AFileNamedLogsInTheWayIsNoCrash) {
  ASSERT_TRUE(TestEnvironment::writeFile(DataFolder::filePath("Logs"), "not a folder"));
  std::vector<QString> syslogLines;
  SystemLog::setSink([&](SystemLog::Level, const QString& line) { syslogLines.push_back(line); });
  LogServiceConfigure logger;
  logOneLine(logger, "still logged to the system log");
  SystemLog::setSink({});
  ASSERT_FALSE(syslogLines.empty());
  EXPECT_TRUE(syslogLines.back().endsWith("still logged to the system log"));
}
