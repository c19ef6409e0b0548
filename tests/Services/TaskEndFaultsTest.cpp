// What a task leaves on disk, as the program left it before one object owned it: each case fails here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Process/RunOwner.h"
#include "Fetchora/Process/WorkFolder.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/PendingRecord.h"
#include "Services/Support/LeftoverCleanup.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

namespace {

// Carries a child run's values from launch to the disabled tests, joined by line breaks; the tests
// split them back.
const char* const kValues = "QUILLON_FAULT_RUN";

// Runs this test program again with only the named test. --gtest_also_run_disabled_tests is needed
// because the child tests are disabled in a normal run. killed reports a crash exit, which is how
// a SIGKILL shows.
QByteArray launch(const QString& test, const QStringList& values, bool* killed) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kValues, values.join('\n'));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=TaskEndFaultRun." + test});
  // Waits up to three minutes. A failed wait is recorded, but the output read so far is still
  // returned.
  EXPECT_TRUE(process.waitForFinished(180000));
  *killed = process.exitStatus() == QProcess::CrashExit;
  return process.readAll();
}

}  // namespace

TEST(TaskEndFaults, ADownloadFolderReachedThroughALinkKilledAfterTheRename) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("fault-linked")).canonicalFilePath();
  const QString data = root + "/data";
  const QString real = root + "/disk";
  for (const QString& folder : {data, real}) ASSERT_TRUE(QDir().mkpath(folder));
  // The task's target is a link to the real folder, so the task's paths go through the link while
  // its files land in disk.
  ASSERT_TRUE(QFile::link(real, root + "/Videos"));
  bool killed = false;
  // The first child ends the task and must be killed at the renamed step. The second child runs a
  // new launch's clean-up on the same data folder.
  const QByteArray first = launch("DISABLED_End", {data, root + "/Videos"}, &killed);
  ASSERT_TRUE(killed) << first.toStdString();
  const QByteArray next = launch("DISABLED_Launch", {data, root + "/Videos"}, &killed);
  const QStringList left = QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  const bool fileThere = left.contains("A clip 360p 96kbps.mp4");
  // Either the file and one ROW line are there, or neither is: the number of ROW lines must match
  // whether the final file is in the real folder.
  EXPECT_EQ(next.count("ROW "), fileThere ? 1 : 0) << next.toStdString() << left.join(",").toStdString();
}

TEST(TaskEndFaultRun, DISABLED_End) {
  const QStringList values = qEnvironmentVariable(kValues).split('\n');
  // Outside the parent the variable is absent, and splitting it gives one empty item, so the test
  // skips.
  if (values.size() != 2) GTEST_SKIP();
  DownloaderService::setDataFolder(values[0]);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  DownloadProcessService::setAutoStartNextForTesting([] {});
  DownloadProcessService::setEndStepForTesting([](DownloadProcessService::EndStep step) {
    // SIGKILL ends the process at once with no clean-up, as a crash at that step would.
    if (step == DownloadProcessService::EndStep::renamed) ::kill(::getpid(), SIGKILL);
  });
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(values[0]), values[0]);
  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = 7;
  task->title = "A clip";
  task->state = DownloaderTaskState::running;
  task->duration = 2;
  const QString work = Fetchora::WorkFolder::create(values[1], 7);
  task->workFolderURL = QUrl::fromLocalFile(work);
  task->targetFileURL = QUrl::fromLocalFile(values[1]);
  ClipMaker::Clip video;
  video.audio = false;
  video.seconds = 2;
  // One video-only stream and one audio-only stream, matching formatCodes 0,1 and streamCount 2
  // below.
  ASSERT_TRUE(ClipMaker::make(work + "/0#A clip.mp4", video));
  ClipMaker::Clip audio;
  audio.video = false;
  audio.seconds = 2;
  audio.container = "m4a";
  ASSERT_TRUE(ClipMaker::make(work + "/1#A clip.m4a", audio));
  task->formatCodes = "0,1";
  task->streamCount = 2;
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  task->targetExtension = "mp4";
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table,
                                                            std::weak_ptr<DownloadJobPresenter>());
  // finish(true) begins the task's end, and the end-step hook kills the process once the renamed
  // step is reached.
  job->finish(true);
  // The parent expects the kill to come during this wait; if it does not, the test ends without
  // being killed, which the parent then reports.
  QTest::qWait(120000);
}

TEST(TaskEndFaultRun, DISABLED_Launch) {
  const QStringList values = qEnvironmentVariable(kValues).split('\n');
  if (values.size() != 2) GTEST_SKIP();
  DownloaderService::setDataFolder(values[0]);
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(values[0]), values[0]);
  // Runs the clean-up a new launch does, then prints each remaining row with a ROW prefix for the
  // parent to count.
  LeftoverCleanup::run({values[1]}, table);
  for (const auto& row : table->tableData()) std::printf("ROW %s\n", row->url.toUtf8().constData());
  // Flushing makes the lines reach the parent's merged output before the process exits.
  std::fflush(stdout);
}

// Builds by hand what a task stopped after its rename leaves behind: a work folder, a pending
// record, and the output already renamed to its target.
TEST(TaskEndFaults, AFileThatCannotBeProbedStaysWithItsNote) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("fault-probe")).canonicalFilePath();
  const QString downloads = root + "/downloads";
  const QString work = downloads + "/.fetchora-1-probeA";
  ASSERT_TRUE(QDir().mkpath(work));
  DownloadedInfoTable table(QUrl::fromLocalFile(root), root);
  ClipMaker::Clip clip;
  clip.seconds = 1;
  const QString output = downloads + "/.clip.mp4.quillon-probeA-1.mp4";
  ASSERT_TRUE(ClipMaker::make(output, clip));
  const QString target = downloads + "/clip.mp4";
  // An empty return means the pending record was written.
  ASSERT_EQ(PendingRecord::write({work, target, "clip", "360p", "", ""}, output), QString());
  ASSERT_TRUE(QFile::rename(output, target));
  // Write-only permission leaves the file unreadable to its owner, so probing it fails.
  ASSERT_TRUE(QFile::setPermissions(target, QFile::WriteOwner));  // the probe cannot read it
  QString done;
  // When the file cannot be probed, finish must keep both the target and the record in the work
  // folder. done holds what finish reports and is printed if a check fails.
  PendingRecord::finish(work, &table, &done);
  EXPECT_TRUE(QFileInfo::exists(target)) << done.toStdString();
  EXPECT_TRUE(QFileInfo::exists(work + "/" + PendingRecord::fileName())) << done.toStdString();
  // Gives the owner read permission on the target again.
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(TaskEndFaults, AWorkFolderSwappedForALinkAfterTheCheckLeadsNowhere) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("fault-swap")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  const QString victim = root + "/victim";
  for (const QString& folder : {data, downloads, victim}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QString work = downloads + "/.fetchora-3-swapAA";
  ASSERT_TRUE(QDir().mkpath(work));
  // The work folder gets an owner note and two stream files, and the victim folder holds files
  // with the same names.
  TestEnvironment::writeFile(work + "/.fetchora-owner", "gone77");
  for (const char* name : {"0#clip.mp4", "1#clip.m4a"}) {
    TestEnvironment::writeFile(work + "/" + name, "stream");
    TestEnvironment::writeFile(victim + "/" + name, "the user's");
  }
  bool swapped = false;
  // On its first call the hook moves the work folder away and puts a link to the victim folder in
  // its place. It returns true on every call.
  Fetchora::RunOwner::setRemovalStepForTesting([&](const QString&) {
    if (!swapped) {
      swapped = true;
      QDir().rename(work, root + "/moved");
      QFile::link(victim, work);
    }
    return true;
  });
  Fetchora::RunOwner::removeLeftovers({downloads});
  // Clearing the hook keeps it out of later tests in this process.
  Fetchora::RunOwner::setRemovalStepForTesting({});
  EXPECT_TRUE(swapped);
  // Both of the victim's files must still be there, so the removal did not go through the link.
  EXPECT_EQ(QDir(victim).entryList(QDir::Files).size(), 2);
  // Resets the data folder that was set at the start.
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

TEST(TaskEndFaults, EveryItemKeptIsSaidOnOneLine) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("fault-lines")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  // A link to the test root, named like a work folder.
  ASSERT_TRUE(QFile::link(root, downloads + "/.fetchora-4-linkBB"));
  // A claimed file whose name holds a line break.
  const QString claimed = downloads + "/.a\nb.mp4";
  TestEnvironment::writeFile(claimed, "x");
  // A claims list in the data folder names the downloads folder and the file, each percent-encoded
  // with its slashes left as they are.
  TestEnvironment::writeFile(data + "/.fetchora-owner-gone88.claims",
                             "fetchora-claims 2\nfolder " + QFile::encodeName(downloads).toPercentEncoding("/") +
                                 "\nfile " + QFile::encodeName(claimed).toPercentEncoding("/") + "\n");
  QStringList kept;
  // kept gathers one line per item the sweep keeps. No line may hold a line break, and one of them
  // must name the link.
  Fetchora::RunOwner::removeLeftovers({downloads}, {}, &kept);
  bool link = false;
  for (const QString& line : kept) {
    EXPECT_FALSE(line.contains('\n')) << line.toStdString();
    link = link || line.contains(".fetchora-4-linkBB");
  }
  EXPECT_TRUE(link) << kept.join("|").toStdString();
  Fetchora::InfoJsonStore::setDataFolder(QString());
}
