// Quillon without Fetchora's media modules (libmpv and libav* behind them): a copy of this test program
// and its libraries without the modules folder starts, shows the start window, and treats playing and
// converting as it treats a file that cannot be played or probed. A copy without the probe helper alone
// says that a file only the helper reads could not be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "App/AppDelegate.h"
#include "App/PlayerWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/FetchoraModule.h"
#include "Fetchora/Media/ProbeChild.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Services/DownloadProcessService.h"
#include "Services/InfoConvertService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/FetchedTask.h"
#include "support/GoneTask.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/TestEnvironment.h"

namespace {

constexpr char kChildMark[] = "QUILLON_TEST_WITHOUT_MEDIA_MODULES";
constexpr int kWait = 30000;

// A hard link where the file system allows one, else a copy; never a symbolic link, which the loader
// would follow back to the build.
bool place(const QString& from, const QString& to) {
  return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
         QFile::copy(from, to);
}

}  // namespace

TEST(MediaModulesAbsent, TheProgramStartsAndRefusesToPlayOrConvert) {
  const QString build = QFileInfo(QStringLiteral(QUILLON_BUILD_BIN)).absolutePath();
  const QString copy = TestEnvironment::makeFolder("without-modules");
  ASSERT_TRUE(QDir().mkpath(copy + "/bin") && QDir().mkpath(copy + "/lib"));
  ASSERT_TRUE(QFileInfo::exists(build + "/lib/fetchora/libFetchoraAv.so")) << "the modules were not built";
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  ASSERT_TRUE(place(program, copy + "/bin/" + QFileInfo(program).fileName()));
  for (const QFileInfo& library : QDir(build + "/lib").entryInfoList({"*.so", "*.so.*"}, QDir::Files)) {
    ASSERT_TRUE(place(library.absoluteFilePath(), copy + "/lib/" + library.fileName()));
  }

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildMark, "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(copy + "/bin/" + QFileInfo(program).fileName(), {"--gtest_filter=MediaModulesAbsentChild.*"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Runs only inside the copy made above.
TEST(MediaModulesAbsentChild, RunsInTheCopy) {
  if (!qEnvironmentVariableIsSet(kChildMark)) {
    GTEST_SKIP() << "run by MediaModulesAbsent in a copy without the modules";
  }
  ASSERT_FALSE(QFileInfo::exists(Fetchora::moduleFolder())) << Fetchora::moduleFolder().toStdString();
  LogCapture log;
  ShellTestSupport::EventStub events;

  // A download a killed run had named but not recorded: a launch that cannot read media keeps the file and
  // the note of its record for a later launch, and says why.
  DownloaderService::setDataFolder(DataFolder::path());
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  const std::optional<Fetchora::TaskDisk> left = Fetchora::TaskDisk::make(downloads, 1);
  ASSERT_TRUE(left.has_value());
  const QString leftOutput = left->folder() + "/.left.mp4.quillon-output.mp4";
  ASSERT_TRUE(ClipMaker::make(leftOutput));
  DownloaderInfo leftTask;
  leftTask.title = "left";
  ASSERT_EQ(left->name(leftOutput, left->folder() + "/left.mp4", InfoConvertService::downloadNote(leftTask)),
            QString());
  markAsGone(left->workFolder(), "gone99");

  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !log.lines().filter(left->workFolder() + ": its record is still to be written").isEmpty();
      },
      kWait))
      << log.lines().join('\n').toStdString();
  EXPECT_EQ(log.lines().filter("left.mp4: could not be read now").size(), 1)
      << log.lines().join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(left->folder() + "/left.mp4"));
  EXPECT_TRUE(QFileInfo::exists(left->workFolder() + "/.quillon-record"));

  // A download that ends while media cannot be read: its merged file stays, and so does the note of its
  // record, for a later launch; the streams go; the log says why.
  ClipMaker::Clip video;
  video.audio = false;
  ClipMaker::Clip audio;
  audio.video = false;
  audio.container = "m4a";
  const std::shared_ptr<DownloaderInfo> task = fetchedTask(downloads, 2, "ended", {video, audio});
  ASSERT_TRUE(task);
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(*task);
  ASSERT_TRUE(disk.has_value());
  task->videoQualityText = "360p";
  task->audioQualityText = "96kbps";
  DownloadProcessService::setAutoStartNextForTesting([] {});
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  const auto job = std::make_shared<DownloadProcessService>(
      task, nullptr, nullptr,
      DownloadedInfoTable::shared(QUrl::fromLocalFile(DataFolder::path()), DataFolder::path()),
      std::weak_ptr<DownloadJobPresenter>());
  job->finish(true);
  const QString target = disk->folder() + "/ended 360p 96kbps.mp4";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return QDir(disk->workFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
               QStringList({".fetchora-owner", ".quillon-record"});
      },
      kWait))
      << QDir(disk->workFolder())
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
             .join(",")
             .toStdString();
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_EQ(task->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(log.errorLines().filter("ended 360p 96kbps.mp4: could not be read now").size(), 1)
      << log.lines().join('\n').toStdString();
  DownloadProcessService::setAutoStartNextForTesting({});
  ASSERT_NE(WelcomeWindowController::shared(), nullptr);
  EXPECT_TRUE(WelcomeWindowController::shared()->window()->isVisible());

  // Playing: the player window opens and says that the file cannot be played; the reason is logged.
  const QString clip = TestEnvironment::root() + "/clips/no-modules.mp4";
  ASSERT_TRUE(ClipMaker::make(clip));
  PlayerWindowController::showPlayerWindow(PlayerItemInfo{QUrl::fromLocalFile(clip), "no-modules", 4});
  ASSERT_NE(PlayerWindowController::shared(), nullptr);
  EXPECT_TRUE(PlayerWindowController::shared()->window()->isVisible());
  auto* screen =
      qobject_cast<PlayerViewController*>(PlayerWindowController::shared()->contentViewController());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->unplayableLabel->isVisible());
  EXPECT_FALSE(screen->unplayableLabel->text().isEmpty());
  EXPECT_EQ(log.errorLines().filter("Player: cannot play").size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_EQ(log.errorLines().filter("The module FetchoraPlayer cannot be loaded").size(), 1);

  // Converting: the probe refuses the file, so no job is made and the refusal is logged.
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  ConvertingViewController tab;
  tab.show();
  tab.handleURL({QUrl::fromLocalFile(clip)});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return log.errorLines().filter("ConvertingMetaInfo is nil or ConverterInfo is nil").size() == 1;
      },
      kWait));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.isLoadingSheetShown(); }, kWait));
  EXPECT_TRUE(tab.converterMetaInfoArray().isEmpty());
  EXPECT_EQ(log.errorLines().filter("The module FetchoraAv cannot be loaded").size(), 1)
      << log.lines().join('\n').toStdString();
}

namespace {

constexpr char kHelperChildMark[] = "QUILLON_TEST_WITHOUT_PROBE_HELPER";
constexpr char kHeavyFile[] = "QUILLON_TEST_HEAVY_FILE";

}  // namespace

// Quillon whose probe helper cannot be started: a copy of this test program with its libraries and media
// modules but without the helper. A sound whose index is heavy, which only the helper reads, is added to the
// converter: the user reads that it could not be read (not that it is no media), and the log names the
// helper.
TEST(ProbeHelperAbsent, AHeavyFileIsSaidUnreadableAndTheLogNamesTheHelper) {
  const QString build = QFileInfo(QStringLiteral(QUILLON_BUILD_BIN)).absolutePath();
  const QString copy = TestEnvironment::makeFolder("without-probe-helper");
  ASSERT_TRUE(QDir().mkpath(copy + "/bin") && QDir().mkpath(copy + "/lib/fetchora"));
  ASSERT_TRUE(QFileInfo::exists(build + "/lib/fetchora/fetchora-probe")) << "the helper was not built";
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  ASSERT_TRUE(place(program, copy + "/bin/" + QFileInfo(program).fileName()));
  for (const QFileInfo& library : QDir(build + "/lib").entryInfoList({"*.so", "*.so.*"}, QDir::Files)) {
    ASSERT_TRUE(place(library.absoluteFilePath(), copy + "/lib/" + library.fileName()));
  }
  for (const QFileInfo& module : QDir(build + "/lib/fetchora").entryInfoList({"*.so"}, QDir::Files)) {
    ASSERT_TRUE(place(module.absoluteFilePath(), copy + "/lib/fetchora/" + module.fileName()));
  }

  // Some 301,000 frames of AAC: more samples than the program reads in process.
  const QString folder = TestEnvironment::makeFolder("heavy");
  const QString minute = folder + "/a minute.m4a";
  const QString heavy = folder + "/long.m4a";
  ASSERT_TRUE(ClipMaker::runFfmpeg(
      {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "60", "-c:a", "aac", "-b:a", "8k", minute}));
  ASSERT_TRUE(ClipMaker::runFfmpeg({"-stream_loop", "116", "-i", minute, "-c", "copy", heavy}));

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kHelperChildMark, "1");
  environment.insert(kHeavyFile, heavy);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(copy + "/bin/" + QFileInfo(program).fileName(), {"--gtest_filter=ProbeHelperAbsentChild.*"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Runs only inside the copy made above.
TEST(ProbeHelperAbsentChild, RunsInTheCopy) {
  if (!qEnvironmentVariableIsSet(kHelperChildMark)) {
    GTEST_SKIP() << "run by ProbeHelperAbsent in a copy without the probe helper";
  }
  const QString heavy = qEnvironmentVariable(kHeavyFile);
  ASSERT_TRUE(Fetchora::ProbeChild::wanted(heavy)) << "the file is read in the program";
  ASSERT_TRUE(Fetchora::ProbeChild::program().isEmpty());
  LogCapture log;
  ShellTestSupport::EventStub events;
  ShellTestSupport::AlertAnswerer alerts;
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));

  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    SwitchLanguageUtil::setLanguage(language);
    const int before = int(alerts.alerts().size());
    ConvertingViewController tab;
    tab.show();
    tab.handleURL({QUrl::fromLocalFile(heavy)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == before + 1; }, kWait));
    EXPECT_TRUE(tab.converterMetaInfoArray().isEmpty());
    EXPECT_EQ(alerts.alerts().last().text.toStdString(),
              SwitchLanguageUtil::localizedString("refused_files_title").toStdString());
    EXPECT_EQ(alerts.alerts().last().informativeText.toStdString(),
              ("long.m4a: " + SwitchLanguageUtil::localizedString("refused_unreadable_label")).toStdString());
  }
  SwitchLanguageUtil::setLanguage("en");
  const QStringList named = log.errorLines().filter("long.m4a").filter("fetchora-probe");
  EXPECT_FALSE(named.isEmpty()) << log.lines().join('\n').toStdString();
}
