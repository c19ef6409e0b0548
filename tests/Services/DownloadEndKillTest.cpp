// A download's end killed at each of its steps, as a crash or a kill -9 would stop it: after the next launch
// the file is either under its final name with its record, or neither is there, and nothing else of the task
// is left. Each run is this program started again with one of the disabled tests below.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/WorkFolder.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/LeftoverCleanup.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using Step = DownloadProcessService::EndStep;

const char* const kRunValues = "QUILLON_KILLED_END_RUN";

struct Ended {
  bool killed = false;
  QByteArray output;
};

// Another launch of the program: this test program again, running one disabled test with values.
Ended launch(const QString& test, const QStringList& values) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRunValues, values.join('\n'));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=DownloadEndRun." + test});
  EXPECT_TRUE(process.waitForFinished(180000)) << test.toStdString();
  Ended ended;
  ended.killed = process.exitStatus() == QProcess::CrashExit && process.exitCode() == SIGKILL;
  ended.output = process.readAll();
  return ended;
}

QStringList runValues(int count) {
  const QStringList values = qEnvironmentVariable(kRunValues).split('\n');
  return values.size() == count ? values : QStringList();
}

}  // namespace

TEST(DownloadEndKilled, TheNextLaunchLeavesTheFileWithItsRecordOrNeither) {
  const struct {
    Step step;
    const char* what;
    bool kept;  // the file and its record are there after the next launch
  } cases[] = {
      {Step::streamsIn, "the streams are in", false},
      {Step::mergeRunning, "ffmpeg merges them", false},
      {Step::mergeDone, "the merged file waits for its name", false},
      {Step::renamed, "the file has its name, not yet its record", true},
      {Step::recorded, "the record is stored, its note not yet removed", true},
  };
  for (const auto& c : cases) {
    const QString root =
        QFileInfo(TestEnvironment::makeFolder(QStringLiteral("killed-end-%1").arg(int(c.step))))
            .canonicalFilePath();
    const QString data = root + "/data";
    const QString downloads = root + "/downloads";
    for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));

    const Ended killed = launch("DISABLED_EndADownload", {data, downloads, QString::number(int(c.step))});
    ASSERT_TRUE(killed.killed) << c.what << "\n" << killed.output.toStdString();
    const Ended next = launch("DISABLED_Launch", {data, downloads});
    ASSERT_FALSE(next.killed) << c.what << "\n" << next.output.toStdString();

    const QString target = downloads + "/A clip 360p 96kbps.mp4";
    QStringList rows;
    for (const QByteArray& line : next.output.split('\n')) {
      if (line.startsWith("ROW ")) rows << QString::fromUtf8(line.mid(4));
    }
    const QStringList left =
        QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (c.kept) {
      EXPECT_EQ(left, QStringList{QFileInfo(target).fileName()}) << c.what;
      // One record, of the file as it is.
      EXPECT_EQ(rows, QStringList{QStringLiteral("%1 %2").arg(target).arg(QFileInfo(target).size())})
          << c.what << "\n"
          << next.output.toStdString();
    } else {
      EXPECT_EQ(left, QStringList()) << c.what;
      EXPECT_EQ(rows, QStringList()) << c.what << "\n" << next.output.toStdString();
    }
  }
}

// A launch that ends a merged download of two streams, killed where the parent says.
TEST(DownloadEndRun, DISABLED_EndADownload) {
  const QStringList values = runValues(3);
  if (values.isEmpty()) GTEST_SKIP() << "runs inside TheNextLaunchLeavesTheFileWithItsRecordOrNeither";
  const QString data = values[0];
  const QString downloads = values[1];
  const Step stop = static_cast<Step>(values[2].toInt());
  DownloaderService::setDataFolder(data);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  DownloadProcessService::setAutoStartNextForTesting([] {});
  DownloadProcessService::setEndStepForTesting([stop](Step step) {
    if (step == stop) ::kill(::getpid(), SIGKILL);
  });
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);

  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = 7;
  task->title = "A clip";
  task->state = DownloaderTaskState::running;
  task->duration = 2;
  const QString work = Fetchora::WorkFolder::create(downloads, task->taskID);
  ASSERT_FALSE(work.isEmpty());
  task->workFolderURL = QUrl::fromLocalFile(work);
  task->targetFileURL = QUrl::fromLocalFile(downloads);
  ClipMaker::Clip video;
  video.audio = false;
  video.seconds = 2;
  ASSERT_TRUE(ClipMaker::make(work + "/stream-0.mp4", video));
  ClipMaker::Clip audio;
  audio.video = false;
  audio.seconds = 2;
  audio.container = "m4a";
  ASSERT_TRUE(ClipMaker::make(work + "/stream-1.m4a", audio));
  task->formatCodes = "0,1";
  task->streamCount = 2;
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  task->targetExtension = "mp4";
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table,
                                                            std::weak_ptr<DownloadJobPresenter>());
  job->finish(true);
  QTest::qWait(120000);
  ADD_FAILURE() << "not killed";
}

// The next launch: its clean-up, then the records it finds.
TEST(DownloadEndRun, DISABLED_Launch) {
  const QStringList values = runValues(2);
  if (values.isEmpty()) GTEST_SKIP() << "runs inside TheNextLaunchLeavesTheFileWithItsRecordOrNeither";
  const QString data = values[0];
  DownloaderService::setDataFolder(data);
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);
  LeftoverCleanup::run({values[1]}, table);
  for (const auto& row : table->tableData()) {
    std::printf("ROW %s %lld\n", row->url.toUtf8().constData(), static_cast<long long>(row->fileSize));
  }
  std::fflush(stdout);
}
