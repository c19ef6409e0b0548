// What a launch does with the note of a record that a killed run left in its work folder: the note is read
// back from disk, where anything may have happened to it and to the file it names since.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Process/LeftoverSweep.h"
#include "Services/InfoConvertService.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/SQLService.h"
#include "Services/TaskEnd.h"
#include "support/ClipMaker.h"
#include "support/GoneTask.h"
#include "support/TestEnvironment.h"

namespace {

QString leaveNamed(const QString& downloads, qint64 id, const QString& output, const QString& name,
                   const QJsonObject& record) {
  // Keeps only the work folder from leaveNamedAsGone's result; the tests build the note's path
  // inside it.
  return leaveNamedAsGone(downloads, id, output, name, record).workFolder;
}

// Records of the file at target, however its path is spelt.
int rowsOf(DownloadedInfoTable& table, const QString& target) {
  // Counts rows whose url equals the path as given or its canonical form, so a record stored under
  // either spelling counts. A missing file has an empty canonical path, so only the given spelling
  // can match it.
  const QString canonical = QFileInfo(target).canonicalFilePath();
  int rows = 0;
  for (const auto& row : table.tableData()) rows += row->url == target || row->url == canonical ? 1 : 0;
  return rows;
}

}  // namespace

TEST(LeftoverRecord, OnlyTheFileItsRunRenamedIsRecordedOrRemoved) {
  // The root is made canonical so the paths compared below are spelt without links.
  const QString root = QFileInfo(TestEnvironment::makeFolder("pending-records")).canonicalFilePath();
  const QString downloads = root + "/downloads";
  const QString elsewhere = root + "/elsewhere";
  for (const QString& folder : {downloads, elsewhere}) ASSERT_TRUE(QDir().mkpath(folder));
  DownloadedInfoTable table(QUrl::fromLocalFile(root), root);
  ClipMaker::Clip clip;
  clip.seconds = 1;
  const QString media = root + "/clip.mp4";
  ASSERT_TRUE(ClipMaker::make(media, clip));

  // Each change is applied after the note is left and before the sweep. It either replaces the
  // file under the target name, writes non-media bytes as the output, points the note outside the
  // download folder, or deletes the target.
  enum class Change { none, replaced, notMedia, targetOutside, gone };
  // Only the unchanged media file gets a record. A file that does not read as media is removed
  // without one, while a replaced file or one moved outside stays but is not recorded.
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
    ++n;
    // Per-case numbers keep targets, outputs and work folders apart, since one table and one
    // download folder serve all cases.
    QString target = downloads + QString("/clip %1 360p.mp4").arg(n);
    const QString output = downloads + QString("/.clip %1 360p.mp4.quillon-gone11-1.mp4").arg(n);
    if (c.change == Change::notMedia) {
      ASSERT_TRUE(TestEnvironment::writeFile(output, QByteArray(4096, 'x')));
    } else {
      ASSERT_TRUE(QFile::copy(media, output));
    }
    DownloaderInfo task;
    task.title = "clip";
    task.videoQualityText = "360p";
    // From here the file lives under target: the replaced and gone cases remove it and the outside
    // case renames it, each asserted to succeed.
    const QString work = leaveNamed(downloads, n, output, QFileInfo(target).fileName(),
                                    InfoConvertService::downloadNote(task));
    const QString note = work + "/.quillon-record";
    if (c.change == Change::replaced) {
      ASSERT_TRUE(QFile::remove(target));
      ASSERT_TRUE(QFile::copy(media, target));
    } else if (c.change == Change::targetOutside) {
      QFile file(note);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      QJsonObject changed = QJsonDocument::fromJson(file.readAll()).object();
      file.close();
      // The ".." leads out of the download folder, and the file is moved there so the changed note
      // names a real file outside.
      target = downloads + "/../elsewhere/" + QFileInfo(target).fileName();
      ASSERT_TRUE(QFile::rename(downloads + "/" + QFileInfo(target).fileName(), target));
      changed["target"] = target;
      ASSERT_TRUE(TestEnvironment::writeFile(note, QJsonDocument(changed).toJson()));
    } else if (c.change == Change::gone) {
      ASSERT_TRUE(QFile::remove(target));
    }

    // The note's bytes are kept before the sweep removes the work folder, so the same note can be
    // laid down again for the second sweep.
    QFile noted(note);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QByteArray bytes = noted.readAll();
    noted.close();
    // The second table, for converted files, is null here.
    const auto record = [&table](const Fetchora::LeftoverSweep::Note& found, QString* said) {
      return TaskEnd::recordNoted(found, &table, nullptr, said);
    };
    // The sweep hands each note it finds to record and gathers its messages in said, which is
    // printed when a check fails.
    Fetchora::LeftoverSweep::Leftovers done = Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
    const QString said = done.said.join('\n');
    const int rows = rowsOf(table, target);
    EXPECT_EQ(rows, c.recorded ? 1 : 0) << c.what << ": " << said.toStdString();
    EXPECT_EQ(QFileInfo::exists(target), c.fileStays) << c.what << ": " << said.toStdString();
    // Whatever the outcome, the sweep removes the work folder.
    EXPECT_FALSE(QFileInfo::exists(work)) << c.what;
    // Again with the note, as after a launch killed once the record was stored: nothing more.
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(TestEnvironment::writeFile(note, bytes));
    // Rebuilds the work folder with the note and an owner mark, so the sweep treats it as a
    // leftover again.
    ASSERT_TRUE(TestEnvironment::writeFile(work + "/.fetchora-owner", "gone55"));
    done = Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
    // The row count stays as the first sweep left it, so a note seen twice never records its file
    // twice.
    EXPECT_EQ(rowsOf(table, target), rows) << c.what;
    EXPECT_FALSE(QFileInfo::exists(work)) << c.what;
  }
}

// A conversion's note names its kind: its file goes into the converted files, under the title its run
// noted. A note of this version holds the record as its run saw the file, and the picture of the source,
// written before the note: the record is that one. A note of an earlier version names the title alone: the
// rest is read from the file, and it names no picture.
TEST(LeftoverRecord, AConversionsNoteIsRecordedAmongTheConvertedFiles) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("pending-conversion")).canonicalFilePath();
  const QString converted = root + "/Converted";
  ASSERT_TRUE(QDir().mkpath(converted));
  DownloadedInfoTable downloaded(QUrl::fromLocalFile(root), root);
  // Both tables share the database under root; the final check confirms conversions reach the
  // converted table only.
  ConvertedInfoTable table(QUrl::fromLocalFile(root), root);
  ClipMaker::Clip clip;
  clip.seconds = 2;
  // This callback gets both tables, so the note's kind decides which table receives the row.
  const auto record = [&](const Fetchora::LeftoverSweep::Note& found, QString* said) {
    return TaskEnd::recordNoted(found, &downloaded, &table, said);
  };
  QImage source(48, 27, QImage::Format_RGB32);
  source.fill(Qt::darkGreen);
  // The first note carries 00:01:05, 640×360 and a picture, and the row takes those over the
  // two-second clip. The second note has only kind and title, so duration 2 and width 320 come
  // from the file itself.
  const struct {
    const char* what;
    QString name;
    QJsonObject record;
    bool pictured;
    QString type;
    qint64 duration;
    qint64 width;
  } cases[] = {
      {"this version's note",
       "holiday.mp4",
       {{"kind", "converted"},
        {"title", "holiday"},
        {"durationText", "00:01:05"},
        {"width", 640},
        {"height", 360},
        {"picture", true}},
       true,
       "Video",
       65,
       640},
      {"an earlier version's note",
       "sea.mp4",
       {{"kind", "converted"}, {"title", "sea"}},
       false,
       "Video",
       2,
       320},
  };
  // Pre-increment gives each case its own task id, 10 and then 11.
  qint64 id = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The output sits in the converted folder under a hidden name; the row is later looked up
    // under c.name in the same folder.
    const QString output = converted + "/." + c.name + ".quillon-gone11-1.mp4";
    ASSERT_TRUE(ClipMaker::make(output, clip));
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(converted, ++id);
    ASSERT_TRUE(disk.has_value());
    // Only the first case hands TaskEnd::name a picture, so only its note can name a thumbnail
    // written before it.
    const QList<TaskEnd::Picture> pictures =
        c.pictured
            ? QList<TaskEnd::Picture>{{"thumbnail", source, InfoConvertService::convertedThumbnailFolder(),
                                       "1700000000-thumbnail.bmp",
                                       InfoConvertService::BitmapImageFileType::bmp}}
            : QList<TaskEnd::Picture>{};
    TaskEnd::Noted noted;
    // An empty string from name means the rename and the note succeeded.
    ASSERT_EQ(TaskEnd::name(*disk, output, disk->folder() + "/" + c.name, c.record, pictures, &noted), "");
    markAsGone(disk->workFolder(), "gone55");
    // Two sweeps play two launches; the row count at the end shows the second adds nothing.
    for (int launch = 0; launch < 2; ++launch) Fetchora::LeftoverSweep::removeLeftovers({converted}, record);
    std::shared_ptr<ConvertedInfo> row;
    for (const auto& found : table.tableData()) {
      if (found->url.toLocalFile() == converted + "/" + c.name) row = found;
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, c.record.value("title").toString());
    EXPECT_EQ(row->type, c.type);
    EXPECT_EQ(row->duration, c.duration);
    EXPECT_EQ(row->fileSize, QFileInfo(converted + "/" + c.name).size());
    EXPECT_EQ(row->width, c.width);
    EXPECT_EQ(row->thumbnail.has_value(), c.pictured);
    if (row->thumbnail) {
      // The thumbnail read back from disk has the 48×27 size of the source image.
      EXPECT_EQ(QImage(row->thumbnail->toLocalFile()).size(), source.size());
    }
    EXPECT_FALSE(QFileInfo::exists(disk->workFolder()));
  }
  EXPECT_EQ(table.tableData().size(), 2);
  // No converted file ended up in the downloads table.
  for (const auto& row : downloaded.tableData()) EXPECT_NE(row->url.left(converted.size()), converted);
}

// Another program holds the database at the launch: the note, its file and the folder's owner mark wait for
// a later launch (the streams go), which records the file once the database is free.
TEST(LeftoverRecord, ANoteTheDatabaseRefusesWaitsForALaterLaunch) {
  const QString root = QFileInfo(TestEnvironment::makeFolder("pending-held")).canonicalFilePath();
  const QString downloads = root + "/downloads";
  ASSERT_TRUE(QDir().mkpath(downloads));
  SQLService::forgetConnectionForTesting();
  // A fresh connection with a 200 ms busy timeout, so the held database makes the sweep give up
  // quickly rather than wait.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(200));
  DownloadedInfoTable table(QUrl::fromLocalFile(root), root);
  ClipMaker::Clip clip;
  clip.seconds = 1;
  const QString output = downloads + "/.held.mp4.quillon-gone11-1.mp4";
  ASSERT_TRUE(ClipMaker::make(output, clip));
  DownloaderInfo task;
  task.title = "held";
  const QString work = leaveNamed(downloads, 1, output, "held.mp4", InfoConvertService::downloadNote(task));
  // A leftover stream in the work folder, which the sweep is expected to delete while the note
  // stays.
  ASSERT_TRUE(TestEnvironment::writeFile(work + "/stream-0.mp4", "a stream"));
  const auto record = [&table](const Fetchora::LeftoverSweep::Note& found, QString* said) {
    return TaskEnd::recordNoted(found, &table, nullptr, said);
  };
  auto other =
      std::make_unique<SQLite::Database>((root + "/db.sqlite3").toStdString(), SQLite::OPEN_READWRITE);
  other->exec("BEGIN EXCLUSIVE");
  const Fetchora::LeftoverSweep::Leftovers held =
      Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
  other->exec("ROLLBACK");
  other.reset();
  // Only the owner mark and the note remain; the stream is gone while the record waits.
  EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({".fetchora-owner", ".quillon-record"}));
  // The file keeps its final name while its record waits.
  EXPECT_TRUE(QFileInfo::exists(downloads + "/held.mp4"));
  EXPECT_EQ(held.kept.filter(work + ": ").size(), 1) << held.kept.join('\n').toStdString();
  EXPECT_EQ(held.said.filter("recorded at a later launch").size(), 1) << held.said.join('\n').toStdString();
  // The busy timeout goes back to zero before the later launch, which now finds the database free.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));

  // This second sweep plays the later launch: it records the file and removes the work folder.
  Fetchora::LeftoverSweep::removeLeftovers({downloads}, record);
  EXPECT_EQ(rowsOf(table, downloads + "/held.mp4"), 1);
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_TRUE(QFileInfo::exists(downloads + "/held.mp4"));
}
