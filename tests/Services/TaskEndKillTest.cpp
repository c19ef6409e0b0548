// A task's end killed at each of its steps, as a crash or a kill -9 would stop it, for a download and for a
// conversion, in a plain folder and in one reached through a symbolic link: after the next launch the file
// is either under its final name with one record, the very record a run that was not stopped stores,
// pictures and all, or neither is there, and nothing else of the task is left, no picture either.
// Each run is this program started again with one of the disabled tests below; all of them share one
// videos folder, where the pictures of the records live.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <functional>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Process/LeftoverSweep.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Services/ConverterServices/ConverterJobPresenter.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/DownloadProcessService.h"
#include "Services/InfoConvertService.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/LeftoverCleanup.h"
#include "Services/TaskEnd.h"
#include "support/ClipMaker.h"
#include "support/ConversionFixture.h"
#include "support/TestEnvironment.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using DownloadStep = DownloadProcessService::EndStep;
using DiskStep = Fetchora::TaskDisk::EndStep;

const char* const kRunValues = "QUILLON_KILLED_END_RUN";

struct Ended {
  bool killed = false;
  QByteArray output;
};

QProcess* start(const QString& test, const QStringList& values) {
  auto* process = new QProcess;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRunValues, values.join('\n'));
  process->setProcessEnvironment(environment);
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=TaskEndRun." + test});
  return process;
}

Ended finished(QProcess* process) {
  EXPECT_TRUE(process->waitForFinished(180000));
  Ended ended;
  ended.killed = process->exitStatus() == QProcess::CrashExit && process->exitCode() == SIGKILL;
  ended.output = process->readAll();
  delete process;
  return ended;
}

// Another launch of the program: this test program again, running one disabled test with values.
Ended launch(const QString& test, const QStringList& values) {
  return finished(start(test, values));
}

QStringList runValues(int count) {
  const QStringList values = qEnvironmentVariable(kRunValues).split('\n');
  return values.size() == count ? values : QStringList();
}

QStringList rowsIn(const QByteArray& output) {
  QStringList rows;
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith("ROW ")) rows << QString::fromUtf8(line.mid(4));
  }
  return rows;
}

QStringList recordsIn(const QByteArray& output) {
  QStringList records;
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith("RECORD ")) records << QString::fromUtf8(line.mid(7));
  }
  return records;
}

// "<pictures the records name> <pictures on disk>", as the launch printed them.
QString picturesIn(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    if (line.startsWith("PICTURES ")) return QString::fromUtf8(line.mid(9));
  }
  return {};
}

// The launches of one scenario share the user's videos folder, as runs of the program do.
void shareVideosFolder(const QString& movies) {
  QDir().mkpath(movies);
  TestEnvironment::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs",
                             "XDG_VIDEOS_DIR=\"" + movies.toUtf8() + "\"\n");
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), movies);
}

// Kills this process at step, whichever of the end's hooks reaches it.
void killAt(const QString& step) {
  DownloadProcessService::setEndStepForTesting([step](DownloadStep reached) {
    if (step == QString("streams in") && reached == DownloadStep::streamsIn) ::kill(::getpid(), SIGKILL);
    if (step == QString("merging") && reached == DownloadStep::mergeRunning) ::kill(::getpid(), SIGKILL);
  });
  Fetchora::TaskDisk::setEndStepForTesting([step](DiskStep reached) {
    if (step == QString("output written") && reached == DiskStep::noted) ::kill(::getpid(), SIGKILL);
    if (step == QString("renamed") && reached == DiskStep::named) ::kill(::getpid(), SIGKILL);
    if (step == QString("recorded") && reached == DiskStep::recorded) ::kill(::getpid(), SIGKILL);
  });
  TaskEnd::setEndStepForTesting([step](TaskEnd::EndStep reached) {
    if (step == QString("pictured") && reached == TaskEnd::EndStep::picturesPlaced)
      ::kill(::getpid(), SIGKILL);
  });
}

struct Step {
  const char* name;
  bool kept;  // the file and its record are there after the next launch
};

// What the next launch records of a task ended whole, then quit: the record every launch must store.
struct Reference {
  QStringList records;
  QString pictures;
};

Reference endedWhole(const char* task, const QStringList& extra) {
  const QString root =
      QFileInfo(TestEnvironment::makeFolder(QString("whole-%1").arg(task))).canonicalFilePath();
  const QString data = root + "/data";
  const QString folder = root + "/Videos";
  for (const QString& made : {data, folder}) EXPECT_TRUE(QDir().mkpath(made));
  const Ended quit =
      launch(QString("DISABLED_End") + task, QStringList{data, folder, "quit", root + "/Movies"} + extra);
  EXPECT_FALSE(quit.killed) << quit.output.toStdString();
  const Ended next = launch("DISABLED_Launch", {data, QString(), root + "/Movies"});
  return {recordsIn(next.output), picturesIn(next.output)};
}

// Kills the task's end at each step, in a plain folder and in one reached through a link, and launches
// again: the file and one record of it, the same as when nothing stopped the run, or neither.
void killAtEachStep(const char* task, const QList<Step>& steps, const QString& fileName,
                    const QStringList& extra = {}) {
  const Reference whole = endedWhole(task, extra);
  ASSERT_EQ(whole.records.size(), 1);
  for (const bool linked : {false, true}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(task) + ", " + step.name + (linked ? ", through a link" : ""));
      const QString root =
          QFileInfo(TestEnvironment::makeFolder(QString("killed-%1-%2-%3")
                                                    .arg(task, QString(step.name).replace(' ', '-'))
                                                    .arg(linked ? "linked" : "plain")))
              .canonicalFilePath();
      const QString data = root + "/data";
      const QString real = root + "/disk/Videos";
      const QString movies = root + "/Movies";
      for (const QString& folder : {data, real}) ASSERT_TRUE(QDir().mkpath(folder));
      QString folder = real;
      if (linked) {
        ASSERT_TRUE(QFile::link(root + "/disk/Videos", root + "/Videos"));
        folder = root + "/Videos";
      }
      const Ended killed =
          launch(QString("DISABLED_End") + task, QStringList{data, folder, step.name, movies} + extra);
      ASSERT_TRUE(killed.killed) << killed.output.toStdString();
      // A conversion's folder is no download folder: the launch finds it in the list its run left.
      const Ended next =
          launch("DISABLED_Launch", {data, QString(task) == "Conversion" ? QString() : folder, movies});
      ASSERT_FALSE(next.killed) << next.output.toStdString();

      const QString target = real + "/" + fileName;
      const QStringList left =
          QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
      if (step.kept) {
        EXPECT_EQ(left, QStringList{fileName});
        // One record, of the file as it is, in its folder's one spelling.
        EXPECT_EQ(rowsIn(next.output),
                  QStringList{QString("%1 %2").arg(target).arg(QFileInfo(target).size())})
            << next.output.toStdString();
        // The record a run that was not stopped stores, with pictures of its own and no others.
        EXPECT_EQ(recordsIn(next.output).join('\n').toStdString(), whole.records.join('\n').toStdString())
            << next.output.toStdString();
        EXPECT_EQ(picturesIn(next.output).toStdString(), whole.pictures.toStdString())
            << next.output.toStdString();
      } else {
        EXPECT_EQ(left, QStringList());
        EXPECT_EQ(rowsIn(next.output), QStringList()) << next.output.toStdString();
        EXPECT_EQ(picturesIn(next.output).toStdString(), "0 0") << next.output.toStdString();
      }
    }
  }
}

}  // namespace

TEST(TaskEndKilled, ADownloadLeavesItsFileWithItsRecordOrNeither) {
  killAtEachStep("Download",
                 {{"streams in", false},
                  {"merging", false},
                  {"output written", false},
                  {"renamed", true},
                  {"pictured", true},
                  {"recorded", true}},
                 "A clip 360p 96kbps.mp4");
}

// A video clip whose sound alone goes into an MP3: long, so that ffmpeg is still at work when the first
// figure of its progress comes, and a picture a second, so that it is quickly made.
QString longClip() {
  static const QString path = TestEnvironment::makeFolder("conversion-source") + "/holiday.mp4";
  ClipMaker::Clip clip;
  clip.seconds = 600;
  clip.width = 160;
  clip.height = 120;
  clip.extraArgs = {"-r", "1"};
  EXPECT_TRUE(ClipMaker::make(path, clip));
  return path;
}

TEST(TaskEndKilled, AConversionLeavesItsFileWithItsRecordOrNeither) {
  killAtEachStep("Conversion",
                 {{"converting", false},
                  {"output written", false},
                  {"renamed", true},
                  {"pictured", true},
                  {"recorded", true}},
                 "holiday.mp3", {longClip()});
}

// A task ended whole, then a clean quit: the file and its record are all that is left of the run, in its
// folder and in the data folder (no lock file, no list of claims, no analysed descriptions).
TEST(TaskEndKilled, ACleanQuitLeavesNothingOfTheRunButItsFile) {
  for (const QString task : {"Download", "Conversion"}) {
    SCOPED_TRACE(task.toStdString());
    const QString root = QFileInfo(TestEnvironment::makeFolder("quit-" + task)).canonicalFilePath();
    const QString data = root + "/data";
    const QString folder = root + "/Videos";
    for (const QString& made : {data, folder}) ASSERT_TRUE(QDir().mkpath(made));
    const Ended quit =
        launch("DISABLED_End" + task, QStringList{data, folder, "quit", root + "/Movies"} +
                                          (task == "Conversion" ? QStringList{longClip()} : QStringList()));
    ASSERT_FALSE(quit.killed) << quit.output.toStdString();
    ASSERT_TRUE(quit.output.contains("[  PASSED  ] 1 test")) << quit.output.toStdString();
    EXPECT_EQ(QDir(folder)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .join('|'),
              task == "Download" ? "A clip 360p 96kbps.mp4" : "holiday.mp3");
    EXPECT_EQ(QDir(data).entryList({".fetchora-*"}, QDir::AllEntries | QDir::Hidden | QDir::System).join('|'),
              QString());
  }
}

// Two launches at once on one data folder, each finishing what a killed run left: the file is recorded
// once.
TEST(TaskEndKilled, TwoLaunchesAtOnceRecordAFileOnce) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("killed-twice")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Ended killed = launch("DISABLED_EndDownload", {data, downloads, "renamed", root + "/Movies"});
    ASSERT_TRUE(killed.killed) << killed.output.toStdString();
    QProcess* first = start("DISABLED_Launch", {data, downloads, root + "/Movies"});
    QProcess* second = start("DISABLED_Launch", {data, downloads, root + "/Movies"});
    ASSERT_FALSE(finished(first).killed);
    ASSERT_FALSE(finished(second).killed);
    const Ended after = launch("DISABLED_Launch", {data, downloads, root + "/Movies"});
    EXPECT_EQ(rowsIn(after.output).size(), round + 1) << after.output.toStdString();
    // The next round's download takes a free name beside this one.
  }
}

// A title at the name's limit, with a line break, a slash and a family emoji: the file's name is cut and
// cleaned, its record keeps the title whole, and the next launch records it from its note all the same.
TEST(TaskEndKilled, AHostileTitleIsRecordedWholeByTheNextLaunch) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("killed-hostile")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  // Written out here, as the values cross to the other launch one a line; the title it gives has them.
  const QString title =
      QString("../A\\nline/") + QString::fromUtf8("👨‍👩‍👧").repeated(30) + "\\tend";
  const Ended killed = launch("DISABLED_EndDownload", {data, downloads, "renamed", root + "/Movies", title});
  ASSERT_TRUE(killed.killed) << killed.output.toStdString();
  const Ended next = launch("DISABLED_Launch", {data, downloads, root + "/Movies"});
  const QStringList left = QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  ASSERT_EQ(left.size(), 1) << left.join('|').toStdString();
  EXPECT_LE(left.first().toUtf8().size(), 255);
  EXPECT_FALSE(left.first().contains('\n'));
  const QString target = downloads + "/" + left.first();
  EXPECT_EQ(rowsIn(next.output), QStringList{QString("%1 %2").arg(target).arg(QFileInfo(target).size())})
      << next.output.toStdString();
  EXPECT_FALSE(left.first().contains('\t'));
  EXPECT_TRUE(next.output.contains("TITLE " + title.toUtf8() + "\n")) << next.output.toStdString();
}

// Waits for a task's end to have left its record and nothing else of the task, then lets the program end
// as a quit does.
void quitOnceEnded(const std::function<bool()>& ended) {
  ASSERT_TRUE(QTest::qWaitFor(ended, 120000));
}

// A launch that ends a merged download of two streams, with a cover and a site icon, killed where the parent
// says (at "quit", ended whole and quit); a fifth value is its title.
TEST(TaskEndRun, DISABLED_EndDownload) {
  QStringList values = runValues(5);
  if (values.isEmpty()) values = runValues(4);
  if (values.isEmpty()) GTEST_SKIP() << "runs inside TaskEndKilled";
  const QString data = values[0];
  const QString downloads = values[1];
  shareVideosFolder(values[3]);
  DownloaderService::setDataFolder(data);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
  DownloadProcessService::setAutoStartNextForTesting([] {});
  killAt(values[2]);
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);

  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = 7;
  task->title = values.size() == 5 ? values[4].replace("\\n", "\n").replace("\\t", "\t") : "A clip";
  task->state = DownloaderTaskState::running;
  task->duration = 2;
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(downloads, task->taskID);
  ASSERT_TRUE(disk.has_value());
  const QString work = disk->workFolder();
  task->workFolderURL = QUrl::fromLocalFile(work);
  task->targetFileURL = QUrl::fromLocalFile(downloads);
  QImage cover(64, 36, QImage::Format_RGB32);
  cover.fill(Qt::darkCyan);
  task->coverImage = cover;
  QImage icon(16, 16, QImage::Format_RGB32);
  icon.fill(Qt::red);
  task->siteIcon = icon;
  if (values.size() == 5) {
    // One stream, whose file takes the task's title.
    ClipMaker::Clip clip;
    clip.seconds = 2;
    ASSERT_TRUE(ClipMaker::make(work + "/stream-0.mp4", clip));
    task->formatCodes = "0";
    task->streamCount = 1;
    task->videoQualityText = "360p";
  } else {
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
  }
  task->targetExtension = "mp4";
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, table,
                                                            std::weak_ptr<DownloadJobPresenter>());
  job->finish(true);
  if (values[2] == QString("quit")) {
    // The analysed description a download's run keeps, which goes at the quit too.
    ASSERT_FALSE(Fetchora::InfoJsonStore::write(task->taskID, "{}").isEmpty());
    return quitOnceEnded([&] { return !QFileInfo::exists(work) && table->tableData().size() == 1; });
  }
  QTest::qWait(120000);
  ADD_FAILURE() << "not killed";
}

namespace {

// What the runner shows of a conversion: nothing, but the run's progress kills it where asked.
class KillingPresenter : public ConverterJobPresenter {
 public:
  explicit KillingPresenter(bool killWhileConverting) : kill_(killWhileConverting) {}
  void showProgress(const std::shared_ptr<ConverterMetaInfo>&, double fraction) override {
    // Well before its end, so that ffmpeg is still at work when the main queue gets here.
    if (kill_ && fraction > 0 && fraction < 0.8) ::kill(::getpid(), SIGKILL);
  }
  void showStatus(const std::shared_ptr<ConverterMetaInfo>&) override {}
  void showButtonBusy(const std::shared_ptr<ConverterMetaInfo>&, bool) override {}
  QList<std::shared_ptr<ConverterMetaInfo>> listedJobs() const override { return {}; }
  void startNextWaiting(const std::shared_ptr<ConverterMetaInfo>&) override {}

 private:
  const bool kill_;
};

}  // namespace

// A launch that converts a video clip into an MP3 in the folder, killed where the parent says: the record's
// thumbnail is the clip's picture, which the MP3 does not hold.
TEST(TaskEndRun, DISABLED_EndConversion) {
  const QStringList values = runValues(5);
  if (values.isEmpty()) GTEST_SKIP() << "runs inside TaskEndKilled";
  const QString data = values[0];
  shareVideosFolder(values[3]);
  DownloaderService::setDataFolder(data);
  killAt(values[2]);
  const auto table = ConvertedInfoTable::shared(QUrl::fromLocalFile(data), data);
  const auto job = ConversionFixture::probedJob(
      values[4], values[1], FormatDetail{"MP3", "Same as source", -1, -1, 86017, 0, ".mp3"});
  ASSERT_TRUE(job && job->converterInfo());
  const auto presenter = std::make_shared<KillingPresenter>(values[2] == QString("converting"));
  const auto runner =
      std::make_shared<ConverterProcessService>(ClipMaker::ffmpegPath(), job, presenter, nullptr, table);
  job->setService(runner);
  runner->startConvert();
  if (values[2] == QString("quit")) {
    return quitOnceEnded([&] {
      return table->tableData().size() == 1 &&
             QDir(values[1]).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1;
    });
  }
  QTest::qWait(120000);
  ADD_FAILURE() << "not killed";
}

namespace {

QString pictureNamed(const QString& path, QStringList& named) {
  if (path.isEmpty()) return "none";
  if (!QFileInfo(path).isFile()) return "missing";
  named << QFileInfo(path).canonicalFilePath();
  return QImage(path).isNull() ? "unreadable"
                               : QString("%1x%2").arg(QImage(path).width()).arg(QImage(path).height());
}

}  // namespace

// The next launch: its clean-up, then the records it finds, their fields, and how many pictures the records
// name against how many lie in the pictures' folders.
TEST(TaskEndRun, DISABLED_Launch) {
  const QStringList values = runValues(3);
  if (values.isEmpty()) GTEST_SKIP() << "runs inside TaskEndKilled";
  const QString data = values[0];
  shareVideosFolder(values[2]);
  DownloaderService::setDataFolder(data);
  const auto downloaded = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);
  const auto converted = ConvertedInfoTable::shared(QUrl::fromLocalFile(data), data);
  LeftoverCleanup::run(values[1].isEmpty() ? QStringList() : QStringList{values[1]}, downloaded, converted);
  QStringList named;
  for (const auto& row : downloaded->tableData()) {
    std::printf("ROW %s %lld\n", row->url.toUtf8().constData(), static_cast<long long>(row->fileSize));
    std::printf("TITLE %s\n", Fetchora::LeftoverSweep::printable(row->title).toUtf8().constData());
    std::printf("RECORD %s|%s|%lld|%s|cover %s|icon %s\n",
                Fetchora::LeftoverSweep::printable(row->title).toUtf8().constData(),
                row->type.toUtf8().constData(), static_cast<long long>(row->duration),
                row->resolution.toUtf8().constData(),
                pictureNamed(row->coverImage.value_or(QString()), named).toUtf8().constData(),
                pictureNamed(row->downloadWebIcon.value_or(QString()), named).toUtf8().constData());
  }
  for (const auto& row : converted->tableData()) {
    std::printf("ROW %s %lld\n", row->url.toLocalFile().toUtf8().constData(),
                static_cast<long long>(row->fileSize));
    std::printf(
        "RECORD %s|%s|%lld|%lldx%lld|thumbnail %s\n", row->title.toUtf8().constData(),
        row->type.toUtf8().constData(), static_cast<long long>(row->duration),
        static_cast<long long>(row->width), static_cast<long long>(row->height),
        pictureNamed(row->thumbnail ? row->thumbnail->toLocalFile() : QString(), named).toUtf8().constData());
  }
  qsizetype onDisk = 0;
  for (const QString& folder :
       {InfoConvertService::downloadThumbnailFolder(), InfoConvertService::convertedThumbnailFolder()}) {
    onDisk +=
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
  }
  std::printf("PICTURES %lld %lld\n", static_cast<long long>(named.size()), static_cast<long long>(onDisk));
  std::fflush(stdout);
}
