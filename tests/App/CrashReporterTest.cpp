#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>
#include <iterator>

#include "App/CrashReporter.h"
#include "Services/Support/DataFolder.h"
#include "support/TestEnvironment.h"

namespace {

// Opaque to the optimiser, so the crashes below are real faults and not traps it put in their place.
volatile int* gNowhere = nullptr;
volatile int gZero = 0;

__attribute__((noinline)) void quillonProbeWritesThroughNull() {
  *gNowhere = 1;
}

__attribute__((noinline)) int quillonProbeDividesByZero(int value) {
  return value / gZero;
}

__attribute__((noinline)) void quillonProbeAborts() {
  std::abort();
}

// The crash folder the child must use: the parent's, handed down in the environment (the child re-runs
// this test from the start, in a home folder of its own).
QString crashFolder(const QString& name) {
  const QByteArray variable = "QUILLON_TEST_CRASH_FOLDER_" + name.toLatin1();
  if (!qEnvironmentVariableIsSet(variable.constData())) {
    setenv(variable.constData(), TestEnvironment::makeFolder("crashes-" + name).toLocal8Bit().constData(), 1);
  }
  return qEnvironmentVariable(variable.constData());
}

struct Crash {
  const char* name;
  int signal;
  const char* signalName;
  const char* function;
  void (*crash)();
};

class CrashReporterTrace : public ::testing::TestWithParam<Crash> {};

}  // namespace

TEST_P(CrashReporterTrace, NamesTheFunctionAndTheProcessStillDiesOfItsSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Crash& c = GetParam();
  const QString folder = crashFolder(c.name);
  // Empty also when the test is repeated in one process.
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  EXPECT_EXIT(
      {
        // The child's own home folder would outlive it: it never returns to remove it.
        QDir(TestEnvironment::root()).removeRecursively();
        if (!CrashReporter::start(folder)) std::_Exit(3);
        c.crash();
      },
      ::testing::KilledBySignal(c.signal), "");

  const QStringList files = QDir(folder).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^\d{8}-\d{6}-\d+\.txt$)").match(files.first()).hasMatch())
      << files.first().toStdString();
  QFile file(QDir(folder).filePath(files.first()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString trace = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(trace.startsWith(QString("Quillon received ") + c.signalName)) << trace.left(200).toStdString();
  EXPECT_TRUE(trace.contains(c.function)) << trace.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReporterTrace,
    ::testing::Values(Crash{"segv", SIGSEGV, "SIGSEGV", "quillonProbeWritesThroughNull",
                            [] { quillonProbeWritesThroughNull(); }},
                      Crash{"fpe", SIGFPE, "SIGFPE", "quillonProbeDividesByZero",
                            [] { std::exit(quillonProbeDividesByZero(7)); }},
                      Crash{"abort", SIGABRT, "SIGABRT", "quillonProbeAborts", [] { quillonProbeAborts(); }}),
    [](const ::testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

TEST(CrashReporter, StartPreparesTheFolderButWritesNothing) {
  // This test process keeps its own handlers afterwards.
  constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction before[std::size(kSignals)]{};
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &before[i]);

  ASSERT_TRUE(CrashReporter::start());
  const QString folder = DataFolder::filePath("Crashes");
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(QDir(folder).isEmpty());
  EXPECT_EQ(QFileInfo(CrashReporter::reportPath()).absolutePath(), folder);
  EXPECT_TRUE(QRegularExpression(QString(R"(^\d{8}-\d{6}-%1\.txt$)").arg(getpid()))
                  .match(QFileInfo(CrashReporter::reportPath()).fileName())
                  .hasMatch())
      << CrashReporter::reportPath().toStdString();

  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
}
