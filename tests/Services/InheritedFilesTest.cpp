// What a child process of the program finds open: its standard input, output and error, and nothing the
// program holds (the log, the database, a descriptor a library opened without close-on-exec).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <map>
#include <mutex>

#include "Fetchora/Process/ChildRun.h"
#include "Services/SQLService.h"
#include "Services/Support/LogServiceConfigure.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

namespace {

// The descriptors a child lists in /proc/self/fd, each with what it points to; the one the listing itself
// reads from is left out.
std::map<int, QString> descriptorsOfAChild() {
  struct Listed {
    std::mutex mutex;
    QList<QByteArray> lines;
    std::optional<Fetchora::ChildRunOutcome> outcome;
  };
  auto listed = std::make_shared<Listed>();
  Fetchora::ChildRun::Config config;
  config.thread = Fetchora::workerThread(QStringLiteral("inherited-files-test"));
  config.program = QStandardPaths::findExecutable(QStringLiteral("ls"));
  config.arguments = {QStringLiteral("-l"), QStringLiteral("/proc/self/fd/")};
  config.onStandardOutput = [listed](const QByteArray& line) {
    std::lock_guard lock(listed->mutex);
    listed->lines << line;
  };
  auto run = Fetchora::ChildRun::create(std::move(config));
  run->start([listed](const Fetchora::ChildRunOutcome& outcome) {
    std::lock_guard lock(listed->mutex);
    listed->outcome = outcome;
  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lock(listed->mutex);
        return listed->outcome.has_value();
      },
      Waits::kBound));
  std::lock_guard lock(listed->mutex);
  EXPECT_TRUE(listed->outcome && listed->outcome->exitedWell());
  static const QRegularExpression entry(QStringLiteral(" (\\d+) -> (.*)$"));
  static const QRegularExpression listing(QStringLiteral("^/proc/\\d+/fd$"));
  std::map<int, QString> descriptors;
  for (const QByteArray& line : listed->lines) {
    const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line));
    if (match.hasMatch() && !listing.match(match.captured(2)).hasMatch()) {
      descriptors[match.captured(1).toInt()] = match.captured(2);
    }
  }
  return descriptors;
}

}  // namespace

TEST(InheritedFiles, AChildHoldsOnlyItsStandardInputOutputAndError) {
  const QString folder = TestEnvironment::makeFolder(QStringLiteral("inherited"));
  LogServiceConfigure logger(folder + "/Quillon.log");
  logger.log->info("a line before the child starts");
  ASSERT_TRUE(SQLService::main(QUrl::fromLocalFile(folder), folder));
  // As a library may open them, or as a descriptor is duplicated (dup() never keeps close-on-exec).
  const int library = ::open("/dev/null", O_RDONLY);
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int duplicated = ::dup(library);

  // Each file of the program's own is closed at any exec, also of a child started by another road than ours
  // (a library's helper, the opener of a web page).
  int own = 0;
  const QString ours = QFileInfo(folder).canonicalFilePath() + "/";
  for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd"))
                                 .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    if (!fd.symLinkTarget().startsWith(ours)) continue;
    ++own;
    EXPECT_TRUE(::fcntl(fd.fileName().toInt(), F_GETFD) & FD_CLOEXEC) << fd.symLinkTarget().toStdString();
  }
  EXPECT_GE(own, 2) << "the log and the database are open";

  const std::map<int, QString> held = descriptorsOfAChild();
  EXPECT_EQ(held.size(), 3u);
  for (const auto& [fd, target] : held) {
    EXPECT_LE(fd, 2) << "the child holds " << fd << " -> " << target.toStdString();
  }

  for (const int fd : {library, pair[0], pair[1], duplicated}) ::close(fd);
  SQLService::forgetConnectionForTesting();
}
