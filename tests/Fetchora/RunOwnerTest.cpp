// What a launch removes of the files runs left behind: only what a run that is no longer alive claimed as
// its own; a name that merely looks like Fetchora's is the user's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Process/RunOwner.h"
#include "Fetchora/Process/WorkFolder.h"
#include "support/TemporaryOutputs.h"
#include "support/TestEnvironment.h"

namespace {

void makeFolderOwnedBy(const QString& folder, const QString& owner) {
  ASSERT_TRUE(QDir().mkpath(folder));
  TestEnvironment::writeFile(folder + "/part.mp4.part", "partial");
  if (!owner.isEmpty()) TestEnvironment::writeFile(folder + "/.fetchora-owner", owner.toLatin1());
}

// The id of a process that has ended.
qint64 endedProcessID() {
  QProcess ended;
  ended.start("true", {});
  ended.waitForFinished();
  return ended.processId() > 0 ? ended.processId() : 999999;
}

// Another run of the program, in a process of its own: it makes a work folder, an analysed description and
// a temporary output in each folder, as a download and a conversion do, and runs until it is killed.
class OtherRun {
 public:
  OtherRun(const QString& data, const QString& downloads, const QString& outputs) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FETCHORA_OTHER_RUN", data + "\n" + downloads + "\n" + outputs);
    process_.setProcessEnvironment(environment);
    process_.start(QCoreApplication::applicationFilePath(),
                   {"--gtest_also_run_disabled_tests", "--gtest_filter=RunOwnerOtherRun.*"});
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
    process_.waitForFinished();
  }

 private:
  QProcess process_;
  QStringList made_;
};

}  // namespace

TEST(RunOwner, LaunchRemovesOnlyWhatARunThatIsGoneClaims) {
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
  const QString ownWork = Fetchora::WorkFolder::create(downloads, 10);
  ASSERT_FALSE(ownWork.isEmpty());
  const QString ownOutput = Fetchora::RunOwner::temporaryOutputPath(outputs + "/own.mp4");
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

  const QStringList removed = Fetchora::RunOwner::removeLeftovers({downloads});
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
  const QStringList removedLater = Fetchora::RunOwner::removeLeftovers({downloads});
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
  ASSERT_TRUE(Fetchora::RunOwner::isTemporaryOutputName(QFileInfo(othersFiles[3]).fileName(), &othersToken));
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
TEST(RunOwner, AClaimGoesOnlyFromAFolderItsRunWroteToReachedWithoutALink) {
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

  QStringList kept;
  const QStringList removed = Fetchora::RunOwner::removeLeftovers({}, {}, &kept);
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
TEST(RunOwner, AWorkFolderRemovalCutShortIsFinishedByTheNextLaunch) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("cut-short")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  for (const QString& folder : {data, downloads}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);
  const QStringList streams{"0#clip.mp4", "1#clip.m4a", "0#clip.en.vtt", "fragments/Frag1"};
  for (int removedBeforeTheCut = 0; removedBeforeTheCut <= streams.size(); ++removedBeforeTheCut) {
    const QString folder = downloads + QString("/.fetchora-%1-cutAAA").arg(removedBeforeTheCut);
    makeFolderOwnedBy(folder, "dead02");
    for (const QString& stream : streams) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(folder + "/" + stream).path()));
      ASSERT_TRUE(TestEnvironment::writeFile(folder + "/" + stream, "stream"));
    }
    int removed = 0;
    Fetchora::RunOwner::setRemovalStepForTesting(
        [&](const QString&) { return removed++ < removedBeforeTheCut; });
    EXPECT_FALSE(Fetchora::RunOwner::removeOwnedFolder(folder));
    Fetchora::RunOwner::setRemovalStepForTesting({});
    ASSERT_TRUE(QFileInfo::exists(folder));

    Fetchora::RunOwner::removeLeftovers({downloads});
    EXPECT_FALSE(QFileInfo::exists(folder)) << "cut after " << removedBeforeTheCut << " removals";
  }
  Fetchora::InfoJsonStore::setDataFolder(QString());
}

// Disabled so that CTest lists only the parent; the parent runs it in its own process and kills it.
TEST(RunOwnerOtherRun, DISABLED_MakeWhatARunMakesUntilKilled) {
  const QStringList folders = qEnvironmentVariable("FETCHORA_OTHER_RUN").split('\n');
  if (folders.size() != 3) GTEST_SKIP() << "runs inside LaunchRemovesOnlyWhatARunThatIsGoneClaims";
  Fetchora::InfoJsonStore::setDataFolder(folders[0]);
  const QString work = Fetchora::WorkFolder::create(folders[1], 5);
  const QString json = Fetchora::InfoJsonStore::write(5, "{}");
  const QString inDownloads = Fetchora::RunOwner::temporaryOutputPath(folders[1] + "/clip 360p.mp4");
  const QString inOutputs = Fetchora::RunOwner::temporaryOutputPath(folders[2] + "/holiday.mp4");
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

TEST(RunOwner, TemporaryNamesKeepTheTargetsExtensionAndNeverRepeat) {
  const QString folder = TestEnvironment::makeFolder("temporary-names");
  const QString first = Fetchora::RunOwner::temporaryOutputPath(folder + "/clip-1.mp4");
  const QString second = Fetchora::RunOwner::temporaryOutputPath(folder + "/clip-1.mp4");
  EXPECT_NE(first, second);
  for (const QString& path : {first, second}) {
    const QFileInfo info(path);
    EXPECT_EQ(info.path(), folder);
    EXPECT_TRUE(info.fileName().startsWith(".clip-1.mp4.quillon-" + Fetchora::RunOwner::token() + "-"))
        << path.toStdString();
    EXPECT_EQ(info.suffix(), "mp4");
    QString owner;
    EXPECT_TRUE(Fetchora::RunOwner::isTemporaryOutputName(info.fileName(), &owner));
    EXPECT_EQ(owner, Fetchora::RunOwner::token());
  }
}

// A temporary name is given only once the run's list on disk claims it, so that whatever is written under it
// goes after a kill; while the list cannot be written no name is given, and the list never names one later.
TEST(RunOwner, ATemporaryNameIsGivenOnlyOnceItsClaimIsOnDisk) {
  const QString folder = TestEnvironment::makeFolder("claimed-names");
  const QString first = Fetchora::RunOwner::temporaryOutputPath(folder + "/first.mp4");
  ASSERT_FALSE(first.isEmpty());
  QString refused;
  {
    ClaimsListBlocked blocked;
    refused = Fetchora::RunOwner::temporaryOutputPath(folder + "/refused.mp4");
  }
  EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
  const QString after = Fetchora::RunOwner::temporaryOutputPath(folder + "/after.mp4");
  QFile claims(Fetchora::RunOwner::lockFolder() + "/.fetchora-owner-" + Fetchora::RunOwner::token() +
               ".claims");
  ASSERT_TRUE(claims.open(QIODevice::ReadOnly));
  const QByteArray listed = claims.readAll();
  EXPECT_TRUE(listed.contains("/.first.mp4.quillon-")) << listed.toStdString();
  EXPECT_TRUE(listed.contains("/.after.mp4.quillon-")) << listed.toStdString();
  EXPECT_FALSE(listed.contains("/.refused.mp4.quillon-")) << listed.toStdString();
  for (const QString& path : {first, refused, after}) Fetchora::RunOwner::releaseTemporaryOutput(path);
}
