// What a task leaves on disk: its work folder, spelt once; and what a launch removes of what runs left
// behind: only what a run that is no longer alive claimed as its own, through folders it opened and checked,
// each thing it leaves said once; a name that merely looks like Fetchora's is the user's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/LeftoverSweep.h"
#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/OwnerMark.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TaskDisk.h"
#include "support/GoneTask.h"
#include "support/TemporaryOutputs.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

namespace {

// A work folder with a stream, its file named through it, left as a run that died would leave it.
GoneTask goneTask(const QString& folder, qint64 id, const QString& fileName, const QJsonObject& record = {}) {
  const QString output = QDir(folder).canonicalPath() + "/." + fileName + ".quillon-output.mp4";
  TestEnvironment::writeFile(output, "the whole file");
  const GoneTask gone = leaveNamedAsGone(folder, id, output, fileName, record);
  TestEnvironment::writeFile(gone.workFolder + "/stream-0.mp4", "stream");
  return gone;
}

void makeFolderOwnedBy(const QString& folder, const QString& owner) {
  ASSERT_TRUE(QDir().mkpath(folder));
  TestEnvironment::writeFile(folder + "/part.mp4.part", "partial");
  if (!owner.isEmpty()) TestEnvironment::writeFile(folder + "/.fetchora-owner", owner.toLatin1());
}

// The id of a process that has ended.
qint64 endedProcessID() {
  QProcess ended;
  ended.start("true", {});
  ended.waitForFinished(Waits::kBound);
  return ended.processId() > 0 ? ended.processId() : 999999;
}

// Another run of the program, in a process of its own: it makes a work folder with a partial stream in it,
// an analysed description and a temporary output in each folder, as a download and a conversion do, and runs
// until it is killed. Without data it keeps its records in its own data home (each test process has a home
// of its own).
class OtherRun {
 public:
  OtherRun(const QString& data, const QString& downloads, const QString& outputs) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FETCHORA_OTHER_RUN", data + "\n" + downloads + "\n" + outputs);
    process_.setProcessEnvironment(environment);
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_also_run_disabled_tests", "--gtest_filter=TaskDiskOtherRun.*"});
    QByteArray said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          process_.waitForReadyRead(10);
          said += process_.readAllStandardOutput();
          return said.contains("READY\n") || process_.state() == QProcess::NotRunning;
        },
        60000));
    for (const QByteArray& line : said.split('\n')) {
      if (line.startsWith("MADE ")) made_ << QString::fromUtf8(line.mid(5));
    }
    EXPECT_EQ(made_.size(), 4) << said.toStdString() << process_.readAllStandardError().toStdString();
  }
  ~OtherRun() { kill(); }

  // What it made: its work folder, its analysed-JSON folder, its two temporary outputs.
  QStringList made() const { return made_; }

  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(Waits::kBound);
  }

 private:
  QProcess process_;
  QStringList made_;
};

}  // namespace

TEST(TaskDisk, LaunchRemovesOnlyWhatARunThatIsGoneClaims) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("leftovers")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  const QString outputs = root + "/outputs";
  const QString outside = root + "/outside";
  for (const QString& folder : {data, downloads, outputs, outside}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);

  OtherRun other(data, downloads, outputs);
  const QStringList othersFiles = other.made();
  ASSERT_EQ(othersFiles.size(), 4);
  for (const QString& path : othersFiles) ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  // An older run's lock file, not held: a run that is gone, which claimed nothing.
  TestEnvironment::writeFile(data + "/.fetchora-owner-dead01.lock", "");
  const std::optional<Fetchora::TaskDisk> ownDisk = Fetchora::TaskDisk::make(downloads, 10);
  ASSERT_TRUE(ownDisk.has_value());
  const QString ownWork = ownDisk->workFolder();
  const QString ownOutput = Fetchora::RunClaims::temporaryOutputPath(outputs + "/own.mp4");
  TestEnvironment::writeFile(ownOutput, "being written");
  TestEnvironment::writeFile(outside + "/keep.txt", "not ours");

  const struct {
    const char* what;
    QString path;
    bool removed;
  } cases[] = {
      {"a work folder whose owner is gone", downloads + "/.fetchora-7-abcDEF", true},
      {"a stale analysed-JSON folder", data + QString("/.fetchora-info-%1").arg(endedProcessID()), true},
      {"a gone run's lock file", data + "/.fetchora-owner-dead01.lock", true},
      {"a folder named like a work folder, without an owner file", downloads + "/.fetchora-77-abcdef", false},
      {"a file named like a temporary output, claimed by no run",
       downloads + "/.holiday.mp4.quillon-Zz9Zz9-2.mp4", false},
      {"the same in an output folder", outputs + "/.holiday.mp4.quillon-Zz9Zz9-2.mp4", false},
      {"a file named like a gone run's temporary output that it never claimed",
       outputs + "/.clip.mp4.quillon-dead01-1.mp4", false},
      {"this program's work folder", ownWork, false},
      {"this program's temporary output", ownOutput, false},
      {"the user's own hidden file", downloads + "/.notes.txt", false},
      {"a link named like a work folder", downloads + "/.fetchora-11-linkAA", false},
      {"what that link points at", outside + "/keep.txt", false},
  };
  makeFolderOwnedBy(downloads + "/.fetchora-7-abcDEF", "dead01");
  makeFolderOwnedBy(cases[1].path, "dead01");
  makeFolderOwnedBy(downloads + "/.fetchora-77-abcdef", QString());
  TestEnvironment::writeFile(downloads + "/.fetchora-77-abcdef/mine.txt", "mine");
  TestEnvironment::writeFile(downloads + "/.holiday.mp4.quillon-Zz9Zz9-2.mp4", "mine");
  TestEnvironment::writeFile(outputs + "/.holiday.mp4.quillon-Zz9Zz9-2.mp4", "mine");
  TestEnvironment::writeFile(outputs + "/.clip.mp4.quillon-dead01-1.mp4", "mine");
  TestEnvironment::writeFile(downloads + "/.notes.txt", "mine");
  ASSERT_TRUE(QFile::link(outside, downloads + "/.fetchora-11-linkAA"));

  const QStringList removed = Fetchora::LeftoverSweep::removeLeftovers({downloads}).removed;
  for (const auto& c : cases) {
    const QFileInfo item(c.path);
    EXPECT_EQ(!item.exists() && !item.isSymLink(), c.removed) << c.what;
    EXPECT_EQ(removed.contains(c.path), c.removed) << c.what;
  }
  EXPECT_TRUE(QFileInfo::exists(downloads + "/.fetchora-77-abcdef/mine.txt"));
  // A run that is alive keeps all it made.
  for (const QString& path : othersFiles) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  // Once it is gone, the next launch removes what it made, and only that.
  other.kill();
  const QStringList removedLater = Fetchora::LeftoverSweep::removeLeftovers({downloads}).removed;
  for (const QString& path : othersFiles) {
    EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(removedLater.contains(path)) << path.toStdString();
  }
  for (const auto& c : cases) {
    if (!c.removed) {
      EXPECT_TRUE(QFileInfo::exists(c.path) || QFileInfo(c.path).isSymLink()) << c.what;
    }
  }
  // Nothing of the gone run is left in the data folder, its own records included.
  QString othersToken;
  ASSERT_TRUE(Fetchora::RunClaims::isTemporaryOutputName(QFileInfo(othersFiles[3]).fileName(), &othersToken));
  EXPECT_EQ(QDir(data).entryList({"*" + othersToken + "*"}, QDir::AllEntries | QDir::Hidden), QStringList());
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// A gone run's list of temporary files, in the form a run writes it: the folders it wrote in, then the files.
void writeClaims(const QString& data, const QString& token, const QStringList& folders,
                 const QStringList& files) {
  QByteArray text = "fetchora-claims 2\n";
  for (const QString& folder : folders)
    text += "folder " + QFile::encodeName(folder).toPercentEncoding("/") + "\n";
  for (const QString& file : files) text += "file " + QFile::encodeName(file).toPercentEncoding("/") + "\n";
  ASSERT_TRUE(TestEnvironment::writeFile(data + "/.fetchora-owner-" + token + ".claims", text));
  ASSERT_TRUE(TestEnvironment::writeFile(data + "/.fetchora-owner-" + token + ".lock", ""));
}

// A list of claims is read back from disk, where anyone may have changed it: a claimed file goes only when
// it is the listing run's temporary file, directly in a folder that run wrote to, reached without a link.
TEST(TaskDisk, AClaimGoesOnlyFromAFolderItsRunWroteToReachedWithoutALink) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("claims")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  const QString linked = root + "/linked";
  const QString elsewhere = root + "/elsewhere";
  for (const QString& folder : {data, downloads, linked, elsewhere}) ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(linked, downloads + "/linkdir"));
  Fetchora::InfoJsonStore::setDataFolder(data);

  const struct {
    const char* what;
    QString claimed;  // as the list names it
    QString file;     // where the file named so really is
    bool removed;
  } cases[] = {
      {"a plain name", downloads + "/.a.mp4.quillon-gone03-1.mp4", downloads + "/.a.mp4.quillon-gone03-1.mp4",
       true},
      {"a name through a linked folder", downloads + "/linkdir/.l.mp4.quillon-gone03-2.mp4",
       linked + "/.l.mp4.quillon-gone03-2.mp4", false},
      {"a name that climbs out with ..", downloads + "/../elsewhere/.d.mp4.quillon-gone03-3.mp4",
       elsewhere + "/.d.mp4.quillon-gone03-3.mp4", false},
      {"a name outside every folder of the run", elsewhere + "/.x.mp4.quillon-gone03-4.mp4",
       elsewhere + "/.x.mp4.quillon-gone03-4.mp4", false},
      {"a link named as a temporary file", downloads + "/.s.mp4.quillon-gone03-5.mp4",
       downloads + "/.s.mp4.quillon-gone03-5.mp4", false},
      {"another run's temporary file", downloads + "/.o.mp4.quillon-Other7-6.mp4",
       downloads + "/.o.mp4.quillon-Other7-6.mp4", false},
      {"a list of an older form, which names no folder", downloads + "/.p.mp4.quillon-gone04-1.mp4",
       downloads + "/.p.mp4.quillon-gone04-1.mp4", false},
  };
  QStringList listed;
  for (const auto& c : cases) {
    if (QString(c.what).startsWith("a link")) {
      ASSERT_TRUE(TestEnvironment::writeFile(elsewhere + "/keep.mp4", "the user's"));
      ASSERT_TRUE(QFile::link(elsewhere + "/keep.mp4", c.file));
    } else {
      ASSERT_TRUE(TestEnvironment::writeFile(c.file, "half"));
    }
    if (!QString(c.what).contains("older form")) listed << c.claimed;
  }
  writeClaims(data, "gone03", {downloads, downloads + "/linkdir"}, listed);
  ASSERT_TRUE(TestEnvironment::writeFile(data + "/.fetchora-owner-gone04.claims",
                                         QFile::encodeName(cases[6].claimed).toPercentEncoding("/") + "\n"));

  const Fetchora::LeftoverSweep::Leftovers leftovers = Fetchora::LeftoverSweep::removeLeftovers({});
  const QStringList& removed = leftovers.removed;
  const QStringList& kept = leftovers.kept;
  for (const auto& c : cases) {
    const QFileInfo item(c.file);
    EXPECT_EQ(!item.exists() && !item.isSymLink(), c.removed) << c.what;
    EXPECT_EQ(removed.contains(c.claimed), c.removed) << c.what;
    // What stays is said, with why.
    const bool told = std::any_of(kept.begin(), kept.end(), [&](const QString& line) {
      return line.startsWith(c.claimed + ": ") && line.size() > c.claimed.size() + 2;
    });
    EXPECT_EQ(told, !c.removed) << c.what << "\n" << kept.join('\n').toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(elsewhere + "/keep.mp4"));
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// A work folder's removal cut short at any of its entries, as a kill cuts it, leaves the folder its gone
// run's to the next launch, which finishes it.
TEST(TaskDisk, AWorkFolderRemovalCutShortIsFinishedByTheNextLaunch) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("cut-short")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QStringList streams{"stream-0.mp4", "stream-1.m4a", "stream-0.subtitle.vtt", "fragments/Frag1"};
  for (int removedBeforeTheCut = 0; removedBeforeTheCut <= streams.size(); ++removedBeforeTheCut) {
    const QString folder = downloads + QString("/.fetchora-%1-cutAAA").arg(removedBeforeTheCut);
    makeFolderOwnedBy(folder, "dead02");
    for (const QString& stream : streams) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(folder + "/" + stream).path()));
      ASSERT_TRUE(TestEnvironment::writeFile(folder + "/" + stream, "stream"));
    }
    int removed = 0;
    Fetchora::OpenedFolder::setRemovalStepForTesting(
        [&](const QString&) { return removed++ < removedBeforeTheCut; });
    EXPECT_FALSE(Fetchora::OwnerMark::removeOwnedFolder(folder));
    Fetchora::OpenedFolder::setRemovalStepForTesting({});
    ASSERT_TRUE(QFileInfo::exists(folder));

    Fetchora::LeftoverSweep::removeLeftovers({downloads});
    EXPECT_FALSE(QFileInfo::exists(folder)) << "cut after " << removedBeforeTheCut << " removals";
  }
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// Whether a work folder's run lives is read from the folder itself: a launch whose data folder is another
// (another data home, another bundle name) than that of a run downloading now leaves the run's work folder
// and its partial streams, and says why; once the run is gone, it removes them.
TEST(TaskDisk, ALaunchWithAnotherDataFolderLeavesALiveRunsWorkFolder) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("other-data")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  OtherRun other(QString(), downloads, downloads);
  ASSERT_EQ(other.made().size(), 4);
  const QString work = other.made().first();
  ASSERT_TRUE(QFileInfo::exists(work + "/stream-0.mp4.part"));
  Fetchora::InfoJsonStore::setDataFolder(data);

  const Fetchora::LeftoverSweep::Leftovers alive = Fetchora::LeftoverSweep::removeLeftovers({downloads});
  EXPECT_TRUE(QFileInfo::exists(work + "/stream-0.mp4.part"));
  EXPECT_FALSE(alive.removed.contains(work));
  EXPECT_EQ(alive.kept.filter(work + ": its run is still running").size(), 1)
      << alive.kept.join('\n').toStdString();

  other.kill();
  EXPECT_TRUE(Fetchora::LeftoverSweep::removeLeftovers({downloads}).removed.contains(work));
  EXPECT_FALSE(QFileInfo::exists(work));
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// Where locks do not work (a file system without them) no lock can be taken: that is said once for each
// folder, no lock file is left that a later launch would take as a run's, and the run goes on without the
// guarantee: its work folders and temporary names are made. A run takes its lock once, so a process of its
// own runs it.
TEST(TaskDisk, ARunWhereLocksDoNotWorkSaysSoOnceAndGoesOn) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("lockless")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("FETCHORA_LOCKLESS_RUN", data + "\n" + downloads);
  run.setProcessEnvironment(environment);
  run.start(QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=TaskDiskLocklessRun.*"});
  ASSERT_TRUE(run.waitForFinished(Waits::kBound));
  const QString said = QString::fromUtf8(run.readAllStandardOutput());
  ASSERT_EQ(run.exitCode(), 0) << said.toStdString() << run.readAllStandardError().toStdString();
  QStringList works;
  QStringList logged;
  for (const QString& line : said.split('\n')) {
    if (line.startsWith("WORK ")) works << line.mid(5);
    if (line.startsWith("LOG ")) logged << line.mid(4);
  }
  EXPECT_EQ(works.size(), 2) << said.toStdString();
  for (const QString& work : works) EXPECT_TRUE(QFileInfo(work).isDir()) << work.toStdString();
  EXPECT_EQ(said.count("TEMPORARY " + downloads + "/.clip.mp4.quillon-"), 1) << said.toStdString();
  EXPECT_EQ(QDir(data).entryList({"*.lock"}, QDir::AllEntries | QDir::Hidden).join(' ').toStdString(), "");
  for (const QString& folder : {data, downloads}) {
    EXPECT_EQ(logged.filter("Locks do not work in " + folder + " ").size(), 1)
        << folder.toStdString() << "\n"
        << logged.join('\n').toStdString();
  }
}

TEST(TaskDiskLocklessRun, DISABLED_MakesWhatARunMakes) {
  const QStringList folders = qEnvironmentVariable("FETCHORA_LOCKLESS_RUN").split('\n');
  if (folders.size() != 2) GTEST_SKIP() << "runs inside ARunWhereLocksDoNotWorkSaysSoOnceAndGoesOn";
  Fetchora::InfoJsonStore::setDataFolder(folders[0]);
  Fetchora::RunClaims::setLockFailureForTesting(ENOLCK);
  Fetchora::setLogHandler(
      [](Fetchora::LogLevel, const QString& line) { std::printf("LOG %s\n", line.toUtf8().constData()); });
  for (const qint64 id : {1, 2}) {
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(folders[1], id);
    if (disk) std::printf("WORK %s\n", disk->workFolder().toUtf8().constData());
  }
  const QString temporary = Fetchora::RunClaims::temporaryOutputPath(folders[1] + "/clip.mp4");
  std::printf("TEMPORARY %s\n", temporary.toUtf8().constData());
  std::fflush(stdout);
  Fetchora::setLogHandler({});
}

// Disabled so that CTest lists only the parent; the parent runs it in its own process and kills it.
TEST(TaskDiskOtherRun, DISABLED_MakeWhatARunMakesUntilKilled) {
  const QStringList folders = qEnvironmentVariable("FETCHORA_OTHER_RUN").split('\n');
  if (folders.size() != 3) GTEST_SKIP() << "runs inside LaunchRemovesOnlyWhatARunThatIsGoneClaims";
  if (!folders[0].isEmpty()) Fetchora::InfoJsonStore::setDataFolder(folders[0]);
  const QString work = Fetchora::TaskDisk::make(folders[1], 5)->workFolder();
  ASSERT_TRUE(TestEnvironment::writeFile(work + "/stream-0.mp4.part", "partial"));
  const QString json = Fetchora::InfoJsonStore::write(5, "{}");
  const QString inDownloads = Fetchora::RunClaims::temporaryOutputPath(folders[1] + "/clip 360p.mp4");
  const QString inOutputs = Fetchora::RunClaims::temporaryOutputPath(folders[2] + "/holiday.mp4");
  ASSERT_TRUE(TestEnvironment::writeFile(inDownloads, "half"));
  ASSERT_TRUE(TestEnvironment::writeFile(inOutputs, "half"));
  for (const QString& path : {work, QFileInfo(json).path(), inDownloads, inOutputs}) {
    std::printf("MADE %s\n", path.toUtf8().constData());
  }
  std::printf("READY\n");
  std::fflush(stdout);
  QTest::qWait(60000);
  ADD_FAILURE() << "not killed";
}

// A task's description is removed from the folder this process made, and only from it: a folder gone from
// outside (the data folder cleared while tasks were listed) is not made again, with an owner's mark, just to
// remove a file that went with it.
TEST(InfoJsonStore, RemovingADescriptionNeverMakesAFolder) {
  const QString data = TestEnvironment::makeFolder("descriptions");
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QString written = Fetchora::InfoJsonStore::write(7, "{}");
  ASSERT_FALSE(written.isEmpty());
  Fetchora::InfoJsonStore::remove(7);
  EXPECT_FALSE(QFileInfo::exists(written));

  const QString made = QFileInfo(written).path();
  ASSERT_TRUE(QDir(made).removeRecursively());
  Fetchora::InfoJsonStore::remove(8);
  EXPECT_FALSE(QFileInfo::exists(made));
  // Nor one beside it in the data folder that is set now (the run's lock file is there, as it should be).
  EXPECT_EQ(QDir(data).entryList({".fetchora-info-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// The descriptions may hold a link's password: they go only into a real folder of this run whose rights are
// the user's alone. A folder of ours left with wider rights is narrowed first; a link in its place, which
// would lead them somewhere else, is refused and what it leads to is left as it was.
TEST(InfoJsonStore, ADescriptionGoesOnlyIntoAFolderOfItsOwnThatOnlyTheUserReads) {
  constexpr QFile::Permissions kWide = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther;
  constexpr QFile::Permissions kUsers = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const QString name = ".fetchora-info-" + QString::number(QCoreApplication::applicationPid());
  struct Case {
    const char* what;
    bool linked;
  };
  for (const Case& c : {Case{"a folder left with wider rights", false}, Case{"a link in its place", true}}) {
    SCOPED_TRACE(c.what);
    // No folder of this run yet, wherever an earlier test left it.
    ASSERT_TRUE(QDir(Fetchora::InfoJsonStore::folder()).removeRecursively());
    const QString data = TestEnvironment::makeFolder(c.linked ? "linked-descriptions" : "wide-descriptions");
    const QString found = c.linked ? TestEnvironment::makeFolder("elsewhere") : data + "/" + name;
    ASSERT_TRUE(QDir().mkpath(found));
    ASSERT_TRUE(QFile::setPermissions(found, kWide));
    if (c.linked) {
      ASSERT_TRUE(QFile::link(found, data + "/" + name));
    }
    Fetchora::InfoJsonStore::setDataFolder(data);
    const QString written =
        Fetchora::InfoJsonStore::write(3, "{\"url\": \"https://user:secret@example.com/\"}");
    if (c.linked) {
      EXPECT_TRUE(written.isEmpty()) << written.toStdString();
      EXPECT_EQ(QDir(found).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
      EXPECT_EQ(QFileInfo(found).permissions() & kWide, kWide);
    } else {
      EXPECT_EQ(QFileInfo(written).path(), found);
      EXPECT_EQ(QFileInfo(found).permissions() & kWide, kUsers);
    }
    Fetchora::InfoJsonStore::setDataFolder(QString());
  }
}

TEST(TaskDisk, TemporaryNamesKeepTheTargetsExtensionAndNeverRepeat) {
  const QString folder = TestEnvironment::makeFolder("temporary-names");
  const QString first = Fetchora::RunClaims::temporaryOutputPath(folder + "/clip-1.mp4");
  const QString second = Fetchora::RunClaims::temporaryOutputPath(folder + "/clip-1.mp4");
  EXPECT_NE(first, second);
  for (const QString& path : {first, second}) {
    const QFileInfo info(path);
    EXPECT_EQ(info.path(), folder);
    EXPECT_TRUE(info.fileName().startsWith(".clip-1.mp4.quillon-" + Fetchora::RunClaims::token() + "-"))
        << path.toStdString();
    EXPECT_EQ(info.suffix(), "mp4");
    QString owner;
    EXPECT_TRUE(Fetchora::RunClaims::isTemporaryOutputName(info.fileName(), &owner));
    EXPECT_EQ(owner, Fetchora::RunClaims::token());
  }
}

// A temporary name is given only once the run's list on disk claims it, so that whatever is written under it
// goes after a kill; while the list cannot be written no name is given, and the list never names one later.
TEST(TaskDisk, ATemporaryNameIsGivenOnlyOnceItsClaimIsOnDisk) {
  const QString folder = TestEnvironment::makeFolder("claimed-names");
  const QString first = Fetchora::RunClaims::temporaryOutputPath(folder + "/first.mp4");
  ASSERT_FALSE(first.isEmpty());
  QString refused;
  {
    ClaimsListBlocked blocked;
    refused = Fetchora::RunClaims::temporaryOutputPath(folder + "/refused.mp4");
  }
  EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
  const QString after = Fetchora::RunClaims::temporaryOutputPath(folder + "/after.mp4");
  QFile claims(Fetchora::RunClaims::dataFolder() + "/.fetchora-owner-" + Fetchora::RunClaims::token() +
               ".claims");
  ASSERT_TRUE(claims.open(QIODevice::ReadOnly));
  const QByteArray listed = claims.readAll();
  EXPECT_TRUE(listed.contains("/.first.mp4.quillon-")) << listed.toStdString();
  EXPECT_TRUE(listed.contains("/.after.mp4.quillon-")) << listed.toStdString();
  EXPECT_FALSE(listed.contains("/.refused.mp4.quillon-")) << listed.toStdString();
  for (const QString& path : {first, refused, after}) Fetchora::RunClaims::releaseTemporaryOutput(path);
}

// The run's lock file and its list of claims stand side by side in the data folder as it is now: when the
// host names another data folder (one not made yet) once the run has begun, both move there under the same
// token, what it claimed before and after is listed there, and the folder left holds nothing of the run.
TEST(TaskDisk, TheRunsLockAndListFollowTheDataFolder) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("moved-run")).canonicalFilePath();
  const QString first = root + "/first";
  const QString second = root + "/second/not made yet";
  const QString outputs = root + "/outputs";
  ASSERT_TRUE(QDir().mkpath(outputs));
  Fetchora::InfoJsonStore::setDataFolder(first);
  const QString before = Fetchora::RunClaims::temporaryOutputPath(outputs + "/before.mp4");
  ASSERT_FALSE(before.isEmpty());
  const QString token = Fetchora::RunClaims::token();
  Fetchora::InfoJsonStore::setDataFolder(second);
  const QString after = Fetchora::RunClaims::temporaryOutputPath(outputs + "/after.mp4");
  ASSERT_FALSE(after.isEmpty());
  EXPECT_EQ(Fetchora::RunClaims::token(), token);
  const QString own = ".fetchora-owner-" + token;
  EXPECT_EQ(QDir(first).entryList({own + "*"}, QDir::AllEntries | QDir::Hidden).join('|'), QString());
  EXPECT_EQ(QDir(second).entryList({own + "*"}, QDir::AllEntries | QDir::Hidden).join('|'),
            own + ".claims|" + own + ".lock");
  QFile claims(second + "/" + own + ".claims");
  ASSERT_TRUE(claims.open(QIODevice::ReadOnly));
  const QByteArray listed = claims.readAll();
  for (const char* name : {"/.before.mp4.quillon-", "/.after.mp4.quillon-"}) {
    EXPECT_TRUE(listed.contains(name)) << listed.toStdString();
  }
  // The run is alive where its list is: a launch there leaves what it claimed.
  for (const QString& path : {before, after}) ASSERT_TRUE(TestEnvironment::writeFile(path, "half"));
  Fetchora::LeftoverSweep::removeLeftovers({outputs});
  for (const QString& path : {before, after}) {
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QFile::remove(path);
    Fetchora::RunClaims::releaseTemporaryOutput(path);
  }
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// A folder is spelt once, where it is made, with every link resolved: a download folder reached through a
// link gives one path to everything of the task, the one a later launch reads back; a name is never given
// through the link, and a file is named only directly in the folder.
TEST(TaskDisk, AFolderReachedThroughALinkIsSpeltOnceWithItsLinkResolved) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("spelt-once")).canonicalFilePath();
  ASSERT_TRUE(QDir().mkpath(root + "/disk/Videos"));
  ASSERT_TRUE(QFile::link(root + "/disk/Videos", root + "/Videos"));
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(root + "/Videos", 3);
  ASSERT_TRUE(disk.has_value());
  EXPECT_EQ(disk->folder(), root + "/disk/Videos");
  EXPECT_EQ(QFileInfo(disk->workFolder()).path(), root + "/disk/Videos");
  // The user's alone, its owner mark too.
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(disk->workFolder()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat mark {};
  ASSERT_EQ(::stat(QFile::encodeName(disk->workFolder() + "/.fetchora-owner").constData(), &mark), 0);
  EXPECT_EQ(mark.st_mode & 0777, 0600u);
  // Found again through the path it gave, and not through the link.
  EXPECT_TRUE(Fetchora::TaskDisk::of(disk->workFolder()).has_value());
  EXPECT_FALSE(
      Fetchora::TaskDisk::of(root + "/Videos/" + QFileInfo(disk->workFolder()).fileName()).has_value());
  const QString output = disk->folder() + "/.clip.mp4.quillon-output.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(output, "whole"));
  EXPECT_FALSE(disk->name(output, root + "/elsewhere.mp4", {}).isEmpty());
  EXPECT_FALSE(disk->name(output, root + "/Videos/clip.mp4", {}).isEmpty());
  EXPECT_FALSE(disk->hasNote());
  EXPECT_EQ(disk->name(output, disk->folder() + "/clip.mp4", {}), QString());
  EXPECT_TRUE(QFileInfo::exists(root + "/disk/Videos/clip.mp4"));
  EXPECT_TRUE(disk->hasNote());
  EXPECT_TRUE(disk->removeNote());
  EXPECT_TRUE(disk->remove());
  EXPECT_FALSE(QFileInfo::exists(disk->workFolder()));
}

// A run lists every folder it makes a work folder in: a later launch finds what the run left there even in
// a folder it was not told to look in (a conversion's output folder), and lets the list go once done.
TEST(TaskDisk, AGoneRunsWorkFolderIsFoundInEveryFolderItListed) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("listed-folders")).canonicalFilePath();
  const QString data = root + "/data";
  const QString converted = root + "/Converted";
  for (const QString& folder : {data, converted}) ASSERT_TRUE(QDir().mkpath(folder));
  // A run of its own, so that its list is the one a gone run leaves.
  OtherRun(data, converted, converted).kill();
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QStringList made =
      QDir(converted).entryList({".fetchora-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  ASSERT_EQ(made.size(), 1);
  const QStringList removed = Fetchora::LeftoverSweep::removeLeftovers({}).removed;
  EXPECT_TRUE(removed.contains(converted + "/" + made.first())) << removed.join('\n').toStdString();
  EXPECT_EQ(QDir(converted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(QDir(data).entryList({".fetchora-owner-*"}, QDir::Files | QDir::Hidden), QStringList());
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// A note is handed to the record step with the file its run renamed, and what the step answers decides:
// a record stored lets the folder go; a file shown not to be media goes with it; a record not written now
// keeps the note and the owner mark (the streams go all the same) for a later launch. A file that took the
// name since is never handed over, nor touched.
TEST(TaskDisk, ANoteGoesThroughTheRecordStepAndItsAnswerDecides) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("noted")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  using Recorded = Fetchora::LeftoverSweep::Recorded;
  const struct {
    const char* what;
    Recorded answer;
    bool replaced;  // another file took the name since
    bool asked, fileStays, noteStays;
  } cases[] = {
      {"recorded", Recorded::done, false, true, true, false},
      {"not media", Recorded::notMedia, false, true, false, false},
      {"not now", Recorded::later, false, true, true, true},
      {"another file under its name", Recorded::done, true, false, true, false},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    const GoneTask gone =
        goneTask(downloads, id, QString("clip %1.mp4").arg(id), {{"title", QString("clip %1").arg(id)}});
    if (c.replaced) {
      ASSERT_TRUE(QFile::remove(gone.target));
      ASSERT_TRUE(TestEnvironment::writeFile(gone.target, "the user's own"));
    }
    int asked = 0;
    const auto leftovers = Fetchora::LeftoverSweep::removeLeftovers(
        {downloads}, [&](const Fetchora::LeftoverSweep::Note& note, QString* said) {
          ++asked;
          EXPECT_EQ(note.target, gone.target) << c.what;
          EXPECT_EQ(note.workFolder, gone.workFolder) << c.what;
          EXPECT_EQ(note.record.value("title").toString(), QString("clip %1").arg(id)) << c.what;
          EXPECT_EQ(note.sizeBytes, QFileInfo(gone.target).size()) << c.what;
          *said = "asked";
          return c.answer;
        });
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.what;
    EXPECT_EQ(QFileInfo::exists(gone.target), c.fileStays) << c.what;
    const QStringList left =
        QDir(gone.workFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, c.noteStays ? QStringList({".fetchora-owner", ".quillon-record"}) : QStringList())
        << c.what;
    EXPECT_EQ(leftovers.removed.contains(gone.workFolder), !c.noteStays) << c.what;
    if (c.noteStays) {
      ASSERT_TRUE(QDir(gone.workFolder).removeRecursively());
      ASSERT_TRUE(QFile::remove(gone.target));
    } else if (c.fileStays) {
      ASSERT_TRUE(QFile::remove(gone.target));
    }
  }
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// Two launches at once on one data folder: a folder being finished is locked, and the other launch leaves
// it, so a note is handed to a record step once, however the two meet.
TEST(TaskDisk, TwoLaunchesAtOnceFinishANoteOnce) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("two-launches")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const GoneTask gone = goneTask(downloads, 1, "clip.mp4");
  int asked = 0;
  const auto record = [&](const Fetchora::LeftoverSweep::Note&, QString*) {
    ++asked;
    return Fetchora::LeftoverSweep::Recorded::done;
  };
  {
    // The other launch, finishing it now.
    const int held = ::open(QFile::encodeName(gone.workFolder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto leftovers = Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
    ::close(held);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(QFileInfo::exists(gone.workFolder));
    EXPECT_EQ(leftovers.kept.filter(gone.workFolder + ": another launch").size(), 1)
        << leftovers.kept.join('\n').toStdString();
  }
  Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
  Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(QFileInfo::exists(gone.workFolder));
  EXPECT_TRUE(QFileInfo::exists(gone.target));
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// A work folder swapped for a link to another folder once the launch has checked it: what it holds goes
// through the folder that was opened and checked, never through the link, and the link stays, said.
TEST(TaskDisk, AWorkFolderSwappedForALinkAfterItsCheckIsNeverFollowed) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("swapped")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  const QString victim = root + "/victim";
  for (const QString& folder : {data, downloads, victim}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QString work = downloads + "/.fetchora-3-swapAA";
  makeFolderOwnedBy(work, "gone66");
  const QStringList names{"stream-0.mp4", "stream-1.m4a", "part.mp4.part"};
  for (const QString& name : names) {
    ASSERT_TRUE(TestEnvironment::writeFile(work + "/" + name, "stream"));
    ASSERT_TRUE(TestEnvironment::writeFile(victim + "/" + name, "the user's"));
  }
  bool swapped = false;
  Fetchora::OpenedFolder::setRemovalStepForTesting([&](const QString&) {
    if (!swapped) {
      swapped = QDir().rename(work, root + "/moved") && QFile::link(victim, work);
    }
    return true;
  });
  const auto leftovers = Fetchora::LeftoverSweep::removeLeftovers({downloads});
  Fetchora::OpenedFolder::setRemovalStepForTesting({});
  ASSERT_TRUE(swapped);
  QStringList found = QDir(victim).entryList(QDir::Files);
  found.sort();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(QFileInfo(work).isSymLink());
  EXPECT_FALSE(leftovers.removed.contains(work));
  EXPECT_EQ(leftovers.kept.filter(work + ": ").size(), 1) << leftovers.kept.join('\n').toStdString();
  // The folder that was checked is the one emptied.
  EXPECT_EQ(QDir(root + "/moved").entryList(QDir::Files | QDir::Hidden), QStringList());
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// Whatever the clean-up leaves is said, once, on a line of its own: a name holding a line break is written
// out, and a link, a folder without a mark or one of a live run named like a work folder is said too.
TEST(TaskDisk, EveryThingTheCleanUpLeavesIsSaidOnALineOfItsOwn) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("said")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QString link = downloads + "/.fetchora-4-linkBB";
  ASSERT_TRUE(QFile::link(root, link));
  const QString unmarked = downloads + "/.fetchora-5-noMark";
  makeFolderOwnedBy(unmarked, QString());
  const std::optional<Fetchora::TaskDisk> live = Fetchora::TaskDisk::make(downloads, 6);
  ASSERT_TRUE(live.has_value());
  const QString notTemporary = downloads + "/.a\nb.mp4";
  const QString temporary = downloads + "/.c\nd.mp4.quillon-gone77-1.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(notTemporary, "the user's"));
  ASSERT_TRUE(TestEnvironment::writeFile(temporary, "half"));
  writeClaims(data, "gone77", {downloads}, {notTemporary, temporary});

  const auto leftovers = Fetchora::LeftoverSweep::removeLeftovers({downloads});
  EXPECT_TRUE(leftovers.removed.contains(temporary));
  EXPECT_FALSE(QFileInfo::exists(temporary));
  for (const QString& line : leftovers.kept) {
    EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
  }
  const struct {
    const char* what;
    QString shown;
  } kept[] = {
      {"a link named like a work folder", link},
      {"a folder without an owner mark", unmarked},
      {"a work folder of a run that lives", live->workFolder()},
      {"a claimed name with a line break", downloads + "/.a\\nb.mp4"},
  };
  for (const auto& c : kept) {
    const QStringList lines = leftovers.kept.filter(c.shown + ": ");
    ASSERT_EQ(lines.size(), 1) << c.what << "\n" << leftovers.kept.join('\n').toStdString();
    EXPECT_GT(lines.first().size(), c.shown.size() + 4) << c.what << ": no reason given";
  }
  EXPECT_TRUE(live->remove());
  Fetchora::InfoJsonStore::setDataFolder(QString());
}
