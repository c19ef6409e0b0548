// What a launch removes of the files runs left behind: only Fetchora's own names, only in the folders it is
// given, and only when the run that owns them is no longer alive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "Fetchora/InfoJsonStore.h"
#include "Fetchora/RunOwner.h"
#include "Fetchora/WorkFolder.h"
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

}  // namespace

TEST(RunOwner, LaunchRemovesOnlyTheLeftoversOfRunsThatAreGone) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("leftovers")).canonicalFilePath();
  const QString data = root + "/data";
  const QString downloads = root + "/downloads";
  const QString outputs = root + "/outputs";
  const QString outside = root + "/outside";
  for (const QString& folder : {data, downloads, outputs, outside}) ASSERT_TRUE(QDir().mkpath(folder));
  Fetchora::InfoJsonStore::setDataFolder(data);

  // A second program that is alive: it holds the lock of its token for as long as it runs.
  const QString liveToken = "live02";
  QProcess second;
  // -o: only flock itself holds the lock, so that killing it lets go.
  second.start("flock", {"-o", data + "/.fetchora-owner-" + liveToken + ".lock", "sleep", "60"});
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Fetchora::RunOwner::isAlive(liveToken); }, 10000));
  const QString deadToken = "dead01";
  TestEnvironment::writeFile(data + "/.fetchora-owner-" + deadToken + ".lock", "");
  EXPECT_FALSE(Fetchora::RunOwner::isAlive(deadToken));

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
      {"a stale work folder", downloads + "/.fetchora-7-abcDEF", true},
      {"a work folder that names no owner", downloads + "/.fetchora-8-xyzXYZ", true},
      {"a stale temporary output", outputs + "/.clip.mp4.quillon-dead01-1.mp4", true},
      {"a stale temporary output in a download folder", downloads + "/.a b.mkv.quillon-dead01-4.mkv", true},
      {"a stale analysed-JSON folder", data + QString("/.fetchora-info-%1").arg(endedProcessID()), true},
      {"a dead owner's lock file", data + "/.fetchora-owner-dead01.lock", true},
      {"a live program's work folder", downloads + "/.fetchora-9-liveAA", false},
      {"a live program's temporary output", outputs + "/.clip.mp4.quillon-live02-3.mp4", false},
      {"a live program's analysed-JSON folder", data + QString("/.fetchora-info-%1").arg(second.processId()),
       false},
      {"a live program's lock file", data + "/.fetchora-owner-live02.lock", false},
      {"this program's work folder", ownWork, false},
      {"this program's temporary output", ownOutput, false},
      {"the user's own hidden file", downloads + "/.notes.txt", false},
      {"the user's file named almost like ours", outputs + "/.clip.mp4.quillon-x.mp4", false},
      {"a link named like a work folder", downloads + "/.fetchora-11-linkAA", false},
      {"what that link points at", outside + "/keep.txt", false},
  };
  makeFolderOwnedBy(downloads + "/.fetchora-7-abcDEF", deadToken);
  makeFolderOwnedBy(downloads + "/.fetchora-8-xyzXYZ", QString());
  TestEnvironment::writeFile(outputs + "/.clip.mp4.quillon-dead01-1.mp4", "48 bytes of nothing");
  TestEnvironment::writeFile(downloads + "/.a b.mkv.quillon-dead01-4.mkv", "half");
  makeFolderOwnedBy(cases[4].path, deadToken);
  makeFolderOwnedBy(downloads + "/.fetchora-9-liveAA", liveToken);
  TestEnvironment::writeFile(outputs + "/.clip.mp4.quillon-live02-3.mp4", "being written");
  makeFolderOwnedBy(cases[8].path, liveToken);
  TestEnvironment::writeFile(downloads + "/.notes.txt", "mine");
  TestEnvironment::writeFile(outputs + "/.clip.mp4.quillon-x.mp4", "mine");
  ASSERT_TRUE(QFile::link(outside, downloads + "/.fetchora-11-linkAA"));

  const QStringList removed = Fetchora::RunOwner::removeLeftovers({downloads}, {outputs});
  for (const auto& c : cases) {
    const QFileInfo item(c.path);
    EXPECT_EQ(!item.exists() && !item.isSymLink(), c.removed) << c.what;
    EXPECT_EQ(removed.contains(c.path), c.removed) << c.what;
  }
  EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));

  second.kill();
  second.waitForFinished();
  // Once the second program is gone, what it owned goes at the next launch.
  Fetchora::RunOwner::removeLeftovers({downloads}, {outputs});
  EXPECT_FALSE(QFileInfo::exists(downloads + "/.fetchora-9-liveAA"));
  EXPECT_FALSE(QFileInfo::exists(outputs + "/.clip.mp4.quillon-live02-3.mp4"));
  EXPECT_TRUE(QFileInfo::exists(ownWork));
  Fetchora::InfoJsonStore::setDataFolder(QString());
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
