// What a launch does with a note of a record that a killed run left in its work folder: the note is read
// back from disk, where anything may have happened to it and to the file it names since.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "Services/Models/DownloadedInfoTable.h"
#include "Services/PendingRecord.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

// Each case notes a record, renames the output to its target as a run would, changes something on
// disk, and then has finish act on the note twice.
TEST(PendingRecord, OnlyTheFileItsRunRenamedIsRecordedOrRemoved) {
  // Canonical paths let the rows the table stores be compared with the paths built here, even when
  // the temporary root goes through a symlink.
  const QString root = QFileInfo(TestEnvironment::makeFolder("pending-records")).canonicalFilePath();
  const QString downloads = root + "/downloads";
  const QString elsewhere = root + "/elsewhere";
  for (const QString& folder : {downloads, elsewhere}) ASSERT_TRUE(QDir().mkpath(folder));
  DownloadedInfoTable table(QUrl::fromLocalFile(root), root);
  ClipMaker::Clip clip;
  clip.seconds = 1;
  const QString media = root + "/clip.mp4";
  // A one-second clip gives a file that reads as media, which finish is expected to accept.
  ASSERT_TRUE(ClipMaker::make(media, clip));

  enum class Change { none, replaced, notMedia, targetOutside, gone };
  const struct {
    const char* what;
    Change change;
    bool recorded;
    bool fileStays;
  } cases[] = {
      {"the file its run renamed, whole", Change::none, true, true},
      {"another file put under its name since", Change::replaced, false, true},
      {"the file its run renamed, which does not read as media", Change::notMedia, false, false},
      {"a note changed to name a file outside the download folder", Change::targetOutside, false, true},
      {"no file under the name", Change::gone, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own work folder and file names, so the cases share a table but not their
    // files.
    const QString work = downloads + QString("/.fetchora-%1-noteAA").arg(++n);
    ASSERT_TRUE(QDir().mkpath(work));
    QString target = downloads + QString("/clip %1 360p.mp4").arg(n);
    const QString output = downloads + QString("/.clip %1 360p.mp4.quillon-noteAA-1.mp4").arg(n);
    if (c.change == Change::notMedia) {
      ASSERT_TRUE(TestEnvironment::writeFile(output, QByteArray(4096, 'x')));
    } else {
      ASSERT_TRUE(QFile::copy(media, output));
    }
    const PendingRecord::Entry entry{work, target, "clip", "360p", "", ""};
    // An empty string from write means the note was stored.
    ASSERT_EQ(PendingRecord::write(entry, output), QString()) << c.what;
    ASSERT_TRUE(QFile::rename(output, target));
    if (c.change == Change::replaced) {
      ASSERT_TRUE(QFile::remove(target));
      // A copy of the same clip under the same name is still a different file, so finish neither
      // records it nor removes it.
      ASSERT_TRUE(QFile::copy(media, target));
    } else if (c.change == Change::targetOutside) {
      QFile file(work + "/" + PendingRecord::fileName());
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      QJsonObject changed = QJsonDocument::fromJson(file.readAll()).object();
      file.close();
      // The note is rewritten to a path that climbs out of downloads through "..", and the file
      // really is moved there, so only the path check can reject it.
      target = downloads + "/../elsewhere/" + QFileInfo(target).fileName();
      ASSERT_TRUE(QFile::rename(downloads + "/" + QFileInfo(target).fileName(), target));
      changed["target"] = target;
      ASSERT_TRUE(TestEnvironment::writeFile(file.fileName(), QJsonDocument(changed).toJson()));
    } else if (c.change == Change::gone) {
      ASSERT_TRUE(QFile::remove(target));
    }

    const QString note = work + "/" + PendingRecord::fileName();
    QFile noted(note);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QByteArray bytes = noted.readAll();
    noted.close();
    QString done;
    EXPECT_TRUE(PendingRecord::finish(work, &table, &done)) << c.what;
    const QString kept = QFileInfo(target).canonicalFilePath();
    int rows = 0;
    // A row may hold the path either as written or in canonical form, so both are counted.
    for (const auto& row : table.tableData()) rows += row->url == target || row->url == kept ? 1 : 0;
    EXPECT_EQ(rows, c.recorded ? 1 : 0) << c.what << ": " << done.toStdString();
    EXPECT_EQ(QFileInfo::exists(target), c.fileStays) << c.what << ": " << done.toStdString();
    // Again with the note, as after a launch killed once the record was stored: nothing more.
    ASSERT_TRUE(TestEnvironment::writeFile(note, bytes));
    // Running finish again on the restored note must not add a second row.
    EXPECT_TRUE(PendingRecord::finish(work, &table, &done)) << c.what;
    int again = 0;
    for (const auto& row : table.tableData()) again += row->url == target || row->url == kept ? 1 : 0;
    EXPECT_EQ(again, rows) << c.what;
  }
}
