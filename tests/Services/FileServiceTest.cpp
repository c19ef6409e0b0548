/*
 * Tests FileService::createFolder on file URLs. It succeeds for an existing folder, for a path
 * already taken by a file, and for three missing levels, leaving existing contents untouched and
 * logging no error. It returns false and logs for a path below a file and for a dangling link.
 * touch writes exactly one byte, so the file's size later shows it was not rewritten.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "Services/FileService.h"
#include "support/LogCapture.h"

namespace {

bool touch(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

}  // namespace

TEST(FileService, CreatesWhatIsMissingAndLeavesWhatExists) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString existing = tmp.filePath("existing");
  ASSERT_TRUE(QDir().mkpath(existing));
  ASSERT_TRUE(touch(existing + "/inside.txt"));
  const QString file = tmp.filePath("plain.txt");
  ASSERT_TRUE(touch(file));

  struct Case {
    const char* what;
    QString path;
    bool folderAfterwards;
  };
  const Case cases[] = {
      {"existing folder", existing, true},
      {"file in the way", file, false},
      {"three missing levels", tmp.filePath("one/two/three"), true},
  };
  LogCapture log;
  for (const Case& c : cases) {
    EXPECT_TRUE(FileService::createFolder(QUrl::fromLocalFile(c.path))) << c.what;
    // The file in the way still gives true, yet stays a file.
    EXPECT_EQ(QFileInfo(c.path).isDir(), c.folderAfterwards) << c.what;
  }
  EXPECT_EQ(QDir(existing).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"inside.txt"}));
  EXPECT_TRUE(QFileInfo(file).isFile());
  EXPECT_EQ(QFileInfo(file).size(), 1);
  EXPECT_TRUE(log.errorLines().isEmpty());
}

TEST(FileService, FolderThatCannotBeMadeIsLoggedAndGivesFalse) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString file = tmp.filePath("plain.txt");
  ASSERT_TRUE(touch(file));
  const QString dangling = tmp.filePath("dangling");
  ASSERT_TRUE(QFile::link(tmp.filePath("nowhere"), dangling));

  LogCapture log;
  EXPECT_FALSE(FileService::createFolder(QUrl::fromLocalFile(file + "/below")));
  // A link to nothing counts as missing, and the link itself is in the way.
  EXPECT_FALSE(FileService::createFolder(QUrl::fromLocalFile(dangling)));
  // Both failures are logged under the operation name createFolder(url:).
  EXPECT_EQ(log.errorLinesOf("createFolder(url:)").size(), 2);
}
