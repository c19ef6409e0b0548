// Quitting while another program holds the history and a finished download's record waits for it: the
// program ends at once, however long the database's own wait, and the record stays in its note, which the
// next launch stores. A quit is final for a process: each launch is this program started again with one of
// the disabled tests below, while this one holds the database as the other program.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdio>

#include "App/AppDelegate.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Services/DownloadJobPresenter.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "Services/SQLService.h"
#include "Services/Support/LeftoverCleanup.h"
#include "support/ClipMaker.h"
#include "support/FetchedTask.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

namespace {

const char* const kValues = "QUILLON_QUIT_WHILE_HELD";

struct Launched {
  bool finished = false;
  int exitCode = -1;
  QByteArray output;
};

// Another launch of the program, running one disabled test with values; bound is how long it may take.
Launched launch(const QString& test, const QStringList& values, int bound) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kValues, values.join('\n'));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=QuitWhileHeldRun." + test});
  Launched launched;
  launched.finished = process.waitForFinished(bound);
  if (!launched.finished) {
    process.kill();
    process.waitForFinished(Waits::kBound);
  }
  launched.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  launched.output = process.readAll();
  return launched;
}

QStringList values() {
  const QStringList given = qEnvironmentVariable(kValues).split('\n');
  return given.size() == 2 ? given : QStringList();
}

}  // namespace

TEST(QuitWhileARecordWaits, TheProgramEndsAtOnceAndTheNextLaunchStoresTheRecord) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("quit-held")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  // The history is there, and another program holds it for longer than the quit may take.
  auto other = std::make_unique<SQLite::Database>((data + "/db.sqlite3").toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  other->exec(DownloadedInfoTableRow::create);
  other->exec("BEGIN EXCLUSIVE");

  const Launched quit = launch("DISABLED_EndThenQuit", {data, downloads}, Waits::kBound);
  EXPECT_TRUE(quit.finished) << "still running while the database is held\n" << quit.output.toStdString();
  EXPECT_EQ(quit.exitCode, 0) << quit.output.toStdString();
  // The file is saved, and its record noted beside it.
  const QString file = downloads + "/Held at quit 360p.mp4";
  EXPECT_TRUE(QFileInfo(file).isFile());
  const QStringList works = QDir(downloads).entryList({".fetchora-*"}, QDir::Dirs | QDir::Hidden);
  ASSERT_EQ(works.size(), 1);
  EXPECT_EQ(
      QDir(downloads + "/" + works.first()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
      QStringList({".fetchora-owner", ".quillon-record"}));
  other->exec("ROLLBACK");
  other.reset();

  const Launched next = launch("DISABLED_Launch", {data, downloads}, Waits::kBound);
  ASSERT_TRUE(next.finished);
  EXPECT_TRUE(next.output.contains("ROW " + file.toUtf8() + "\n")) << next.output.toStdString();
  EXPECT_EQ(next.output.count("ROW "), 1) << next.output.toStdString();
  EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"Held at quit 360p.mp4"});
}

// A launch whose download ends while the database is held, then quits as the Quit command does.
TEST(QuitWhileHeldRun, DISABLED_EndThenQuit) {
  const QStringList given = values();
  if (given.isEmpty()) GTEST_SKIP() << "runs inside QuitWhileARecordWaits";
  const QString data = given[0];
  const QString downloads = given[1];
  DownloaderService::setDataFolder(data);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  DownloadProcessService::setAutoStartNextForTesting([] {});
  // Its own wait for the database is longer than anyone waits for a quit.
  SQLService::setBusyTimeoutForTesting(std::chrono::minutes(10));
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);

  ClipMaker::Clip clip;
  clip.seconds = 1;
  const std::shared_ptr<DownloaderInfo> task = fetchedTask(downloads, 3, "Held at quit", {clip});
  ASSERT_TRUE(task);
  task->videoQualityText = "360p";
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table,
                                                            std::weak_ptr<DownloadJobPresenter>());
  job->finish(true);
  // Its file is saved; its record is being tried while the database is held.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::done; }, Waits::kBound));

  AppDelegate delegate;
  delegate.environment().tasks = [task] { return QList<std::shared_ptr<DownloaderInfo>>{task}; };
  delegate.environment().quitApplication = [] {};
  delegate.requestQuit();
  // What the application's end runs once its loop has left: the children go, then the clean-up; the
  // default pool is waited for as the application object goes.
  delegate.applicationWillTerminate();
}

// The next launch: its clean-up, then the records it finds.
TEST(QuitWhileHeldRun, DISABLED_Launch) {
  const QStringList given = values();
  if (given.isEmpty()) GTEST_SKIP() << "runs inside QuitWhileARecordWaits";
  DownloaderService::setDataFolder(given[0]);
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(given[0]), given[0]);
  LeftoverCleanup::run({given[1]}, table);
  for (const auto& row : table->tableData()) std::printf("ROW %s\n", row->url.toUtf8().constData());
  std::fflush(stdout);
}
