/*
 * Exercises InfoConvertService: recording finished downloads and conversions in their tables, and
 * writing pictures to disk. Each test freezes the service's clock and drops any cached database
 * connection before and after it runs. Each test also deletes the picture folders under the Movies
 * location, so it starts without files from other tests. Results come back as a StoreResult, a
 * Stored value (stored, later, busy or failed) with a message; the local store() helper folds that
 * into a pair for short comparisons. Conversions also notify a ConverterDoneProtocol delegate,
 * counted here to see whether the converting screen was told.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <csignal>
#include <future>
#include <limits>
#include <thread>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/InfoConvertService.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/SQLService.h"
#include "support/ClipMaker.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace {

// Fixed time the service's clock returns in every test; kStamp is its whole-second part, as the
// picture names below spell it.
constexpr double kNow = 1700000000.75;
const QString kStamp = "1700000000";

// A finished download's record as the program stores it, its pictures at the paths given: (true, "") when
// stored, else (false, why).
std::pair<bool, QString> store(DownloadedInfoTable* table, const DownloaderInfo& task,
                               const QString& cover = {}, const QString& webIcon = {}) {
  // Only Stored::stored counts as true; later, busy and failed all become false, carrying the
  // service's message.
  const InfoConvertService::StoreResult stored = InfoConvertService::store(table, task, cover, webIcon);
  return {stored.stored == InfoConvertService::Stored::stored, stored.message};
}

// Counts converterDone() calls, so a test can tell whether and how often a conversion reached the
// delegate.
struct CountingDelegate : ConverterDoneProtocol {
  void converterDone() override { ++calls; }
  int calls = 0;
};

// Solid red RGB32 image of the given size, used as the source thumbnail and as input to the
// picture writer.
QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty expected signature.
QByteArray head(const QString& path, int bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

class InfoConvertServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // Forgets any open connection so this test's tables connect afresh to the database in their
    // own data folder.
    SQLService::forgetConnectionForTesting();
    InfoConvertService::setClockForTesting([] { return kNow; });
    movies_ = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The Movies location must lie inside the test environment's root, since folders under it are
    // deleted recursively.
    ASSERT_TRUE(movies_.startsWith(TestEnvironment::root()));
    // Other tests of this program record files too, with their pictures: each test here starts without them.
    removePictureFolders();
  }
  void TearDown() override {
    // Clears the test clock set in SetUp, so later tests are not left frozen at kNow.
    InfoConvertService::setClockForTesting({});
    SQLService::forgetConnectionForTesting();
    removePictureFolders();
  }
  void removePictureFolders() const {
    QDir(movies_ + "/Harrowgate").removeRecursively();
    QDir(movies_ + "/Quillon").removeRecursively();
  }

  QString dataFolder() const { return tmp_.filePath("data"); }
  // Paths under Movies that the records are expected to name; removePictureFolders deletes their
  // parents.
  QString downloadThumbnails() const { return movies_ + "/Harrowgate/Downloaded/.thumbnail"; }
  QString convertedThumbnails() const { return movies_ + "/Quillon/Converted/Thumbnail"; }

  // A finished task whose streams landed in "<tmp>/Downloads/<title>.mp4".
  std::unique_ptr<DownloaderInfo> finishedTask(const QString& title, const QByteArray& bytes = "0123456789") {
    // Rows are checked against the duration of 93 and the written bytes. The work folder is only
    // named, never created. A failed write is reported, but the task is still returned.
    auto task = std::make_unique<DownloaderInfo>();
    task->title = title;
    task->duration = 93;
    task->workFolderURL = QUrl::fromLocalFile(tmp_.filePath("Downloads/.work-" + title) + "/");
    const QString target = tmp_.filePath("Downloads/" + title + ".mp4");
    EXPECT_TRUE(TestEnvironment::writeFile(target, bytes));
    task->targetFileURL = QUrl::fromLocalFile(target);
    return task;
  }

  // The target MediaFileInfo carries the width, height and "00:01:05" duration the record should
  // copy, and the source carries a 32×24 thumbnail. The file at output is left untouched, so each
  // case makes its own.
  std::shared_ptr<ConverterMetaInfo> convertedJob(const QString& output, float width, float height) {
    auto job = std::make_shared<ConverterMetaInfo>(
        "holiday", "id", QUrl::fromLocalFile("/in/holiday.mov"), QUrl::fromLocalFile(output), 1, "Video",
        FormatDetail{"MP4", "Same as source", -1, -1, 86018, 27, ".mp4"});
    auto info = std::make_shared<ConverterInfo>(1);
    MediaFileInfo source;
    source.thumbnail = picture(32, 24);
    info->setSourceMediaInfo(source);
    MediaFileInfo target;
    target.fileURL = QUrl::fromLocalFile(output);
    target.durationText = "00:01:05";
    target.width = width;
    target.height = height;
    info->setTargetMediaInfo(target);
    job->setConverterInfo(info);
    return job;
  }

  QTemporaryDir tmp_;
  QString movies_;
};

}  // namespace

TEST_F(InfoConvertServiceTest, DownloadWhoseFileIsGoneIsNotRecorded) {
  DownloadedInfoTable table(QUrl::fromLocalFile(dataFolder()), dataFolder());
  auto task = finishedTask("gone");
  const QString target = task->targetFileURL.toLocalFile();
  // The task still names the file, so only the store's check of the disk can refuse it.
  QFile::remove(target);

  EXPECT_EQ(store(&table, *task), std::make_pair(false, target + ": Not Exist"));
  EXPECT_TRUE(table.tableData().isEmpty());
}

TEST_F(InfoConvertServiceTest, DownloadRowTellsTypeAndTagsFromTheChosenStreams) {
  DownloadedInfoTable table(QUrl::fromLocalFile(dataFolder()), dataFolder());
  struct Case {
    QString video;
    QString audio;
    QString subtitleFormat;
    QString type;
    QString resolution;
  };
  // Type is Audio only with an audio quality and no video quality; with neither it is still Video.
  // Resolution joins video quality, audio quality and "CC" when a subtitle format is set. It stays
  // comma-separated when parts are empty, for example ",128kbps,".
  const Case cases[] = {
      {"1080p HD", "", "vtt", "Video", "1080p HD,,CC"},
      {"", "128kbps", "", "Audio", ",128kbps,"},
      {"", "", "", "Video", ",,"},
      {"720p", "160kbps", "", "Video", "720p,160kbps,"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A unique title per case and 777 bytes of content, so fileSize is checked against the real
    // file rather than the default ten bytes.
    auto task = finishedTask(QString("task%1").arg(n++), QByteArray(777, 'x'));
    task->videoQualityText = c.video;
    task->audioQualityText = c.audio;
    task->subtitleFormat = c.subtitleFormat;
    EXPECT_EQ(store(&table, *task), std::make_pair(true, QString()));
    // Rows accumulate in one table across cases, so the newest is last and the count equals the
    // cases run so far.
    const auto rows = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
    ASSERT_EQ(rows.size(), n);
    const DownloadedInfo& row = *rows.last();
    EXPECT_EQ(row.type, c.type) << c.resolution.toStdString();
    EXPECT_EQ(row.resolution, c.resolution);
    EXPECT_EQ(row.title, task->title);
    EXPECT_EQ(row.url, task->targetFileURL.toLocalFile());
    EXPECT_EQ(row.duration, 93);
    EXPECT_EQ(row.fileSize, 777);
  }
}

// The record names its pictures where they are, an empty text for one that is not.
TEST_F(InfoConvertServiceTest, DownloadRecordNamesItsPictures) {
  DownloadedInfoTable table(QUrl::fromLocalFile(dataFolder()), dataFolder());
  // No file is ever written at these paths; the test checks only that the record names them as
  // given.
  const QString cover = downloadThumbnails() + "/.work-both" + kStamp + "-cover.png";
  const QString icon = downloadThumbnails() + "/.work-both" + kStamp + "-webIcon.png";
  ASSERT_TRUE(store(&table, *finishedTask("cover"), cover).first);
  ASSERT_TRUE(store(&table, *finishedTask("both"), cover, icon).first);
  const auto rows = table.searchKeyForDownloadedInfo("select * from DownloadedInfo");
  ASSERT_EQ(rows.size(), 2);
  // The first row was given no icon, and it reads back as an empty string rather than an empty
  // optional.
  EXPECT_EQ(rows[0]->coverImage, std::optional<QString>(cover));
  EXPECT_EQ(rows[0]->downloadWebIcon, std::optional<QString>(""));
  EXPECT_EQ(rows[1]->coverImage, std::optional<QString>(cover));
  EXPECT_EQ(rows[1]->downloadWebIcon, std::optional<QString>(icon));
}

TEST_F(InfoConvertServiceTest, DownloadWithoutAUsableTableReportsWhy) {
  auto task = finishedTask("lonely");
  EXPECT_EQ(store(nullptr, *task), std::make_pair(false, QString("Table Instance is Nil")));

  // A regular file sits where the data folder should be, so the table cannot be used and the store
  // fails with "Empty".
  const QString blocker = tmp_.filePath("blocker");
  ASSERT_TRUE(TestEnvironment::writeFile(blocker, "x"));
  DownloadedInfoTable unusable(QUrl::fromLocalFile(blocker), blocker);
  EXPECT_EQ(store(&unusable, *task), std::make_pair(false, QString("Empty")));
}

// A converted file's record describes the file as its run saw it, with the thumbnail given, and the
// converting screen is told; a file that cannot be read now gets no record yet, and its record waits.
TEST_F(InfoConvertServiceTest, ConversionIsRecordedOnlyWhenItsFileReads) {
  ConvertedInfoTable table(QUrl::fromLocalFile(dataFolder()), dataFolder());
  const QString video = tmp_.filePath("out/holiday.mp4");
  // One Clip shape makes a one-second video and then, with video off and an m4a container, an
  // audio-only file. The text file gives a third output that does not read as media.
  ClipMaker::Clip shape;
  shape.seconds = 1;
  ASSERT_TRUE(ClipMaker::make(video, shape));
  const QString sound = tmp_.filePath("out/holiday.m4a");
  shape.video = false;
  shape.container = "m4a";
  ASSERT_TRUE(ClipMaker::make(sound, shape));
  const QString notMedia = tmp_.filePath("out/holiday.txt");
  ASSERT_TRUE(TestEnvironment::writeFile(notMedia, "not media"));
  const QString thumbnail = convertedThumbnails() + "/" + kStamp + "-thumbnail.bmp";

  struct Case {
    QString output;
    float width;
    float height;
    QString thumbnail;
    QString type;  // empty: no record yet
    qint64 storedWidth;
    qint64 storedHeight;
  };
  // NaN, infinity and ±1e30 appear only with outputs that get no record. The 1280.7×720.2 case
  // shows the sizes are truncated to 1280×720.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {video, 1280.7f, 720.2f, thumbnail, "Video", 1280, 720},
      {notMedia, nan, inf, thumbnail, "", 0, 0},
      {sound, -1, -1, "", "Audio", 0, 0},  // no picture: no frame size, whatever the format's placeholder
      {tmp_.filePath("out/missing.mp4"), 1e30f, -1e30f, "", "", 0, 0},
      {video, 640, 360, "", "Video", 640, 360},
  };
  // One delegate serves all cases; its count rises only for stored cases, so it equals n after
  // each of them.
  CountingDelegate delegate;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.toStdString());
    const InfoConvertService::StoreResult stored = InfoConvertService::storeConverted(
        *convertedJob(c.output, c.width, c.height), &delegate, &table, c.thumbnail);
    // An unreadable or missing output returns later, with no row and no delegate call. n is not
    // advanced, so later cases still line up with the row count.
    if (c.type.isEmpty()) {
      EXPECT_EQ(stored.stored, InfoConvertService::Stored::later);
      EXPECT_EQ(stored.message, c.output + ": could not be read now");
      EXPECT_EQ(table.selectAll().size(), n);
      continue;
    }
    EXPECT_EQ(stored.stored, InfoConvertService::Stored::stored) << stored.message.toStdString();
    EXPECT_EQ(delegate.calls, ++n);
    const auto rows = table.selectAll();
    ASSERT_EQ(rows.size(), n);
    const ConvertedInfo& row = *rows.last();
    EXPECT_EQ(row.title, "holiday");
    EXPECT_EQ(row.type, c.type);
    EXPECT_EQ(row.url.toLocalFile(), c.output);
    EXPECT_EQ(row.duration, 65);
    EXPECT_EQ(row.fileSize, QFileInfo(c.output).size());
    EXPECT_EQ(row.width, c.storedWidth);
    EXPECT_EQ(row.height, c.storedHeight);
    // An empty thumbnail path gives no thumbnail at all rather than an empty URL.
    EXPECT_EQ(row.thumbnail,
              c.thumbnail.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(c.thumbnail)));
  }
}

// Another program holds the database: a record is busy, to be tried again, never failed; within the wait the
// thread asked for, whether it is the database's lock that is held or our own connection, which another of
// our threads holds while it waits for that lock.
TEST_F(InfoConvertServiceTest, ARecordTheDatabaseHoldsIsBusyNotFailed) {
  DownloadedInfoTable downloads(QUrl::fromLocalFile(dataFolder()), dataFolder());
  ConvertedInfoTable conversions(QUrl::fromLocalFile(dataFolder()), dataFolder());
  // Each table is read once first, so the database file and its tables exist before the second
  // connection opens it read-write without create.
  downloads.tableData();
  conversions.selectAll();
  const QString output = tmp_.filePath("out/held.mp4");
  ClipMaker::Clip shape;
  shape.seconds = 1;
  ASSERT_TRUE(ClipMaker::make(output, shape));
  const auto task = finishedTask("held");
  const auto job = convertedJob(output, 320, 240);
  // Far longer than the test: only the thread's own limit ends the wait.
  SQLService::setBusyTimeoutForTesting(std::chrono::minutes(10));
  // A separate connection outside SQLService takes the exclusive lock, as another program would.
  SQLite::Database other((dataFolder() + "/db.sqlite3").toStdString(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN EXCLUSIVE");
  // A read of ours that waits for the database holds our connection meanwhile.
  std::promise<void> taken;
  std::promise<void> letGo;
  // The reader holds SQLService's lock until letGo is set; waiting on taken ensures it holds the
  // lock before the first round begins.
  std::thread reader([&] {
    const auto held = SQLService::lock();
    taken.set_value();
    letGo.get_future().wait();
  });
  taken.get_future().wait();
  // In the first round our connection is held by the reader, which is then released and joined.
  // The second round therefore meets only the database's exclusive lock.
  for (const bool connectionHeld : {true, false}) {
    SCOPED_TRACE(connectionHeld ? "our connection held by a read that waits" : "the database's lock held");
    CountingDelegate delegate;
    // Caps this thread's wait at 300 ms within one round, so each store returns busy long before
    // the ten-minute busy timeout.
    const SQLService::WaitAtMost wait(std::chrono::milliseconds(300));
    EXPECT_EQ(InfoConvertService::store(&downloads, *task, {}, {}).stored, InfoConvertService::Stored::busy);
    EXPECT_EQ(InfoConvertService::storeConverted(*job, &delegate, &conversions, {}).stored,
              InfoConvertService::Stored::busy);
    // A busy conversion recorded nothing, so the delegate must not be told.
    EXPECT_EQ(delegate.calls, 0);
    if (connectionHeld) {
      letGo.set_value();
      reader.join();
    }
  }
  // Once the exclusive lock is released and the busy timeout cleared, the same download task
  // stores on retry.
  other.exec("ROLLBACK");
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(store(&downloads, *task), std::make_pair(true, QString()));
}

// The disk fills while a picture is written: no partial picture is left, and the record names none.
TEST_F(InfoConvertServiceTest, APictureThatCannotBeWrittenWholeLeavesNothing) {
  const QString folder = tmp_.filePath("full");
  ASSERT_TRUE(QDir().mkpath(folder));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Ignoring SIGXFSZ makes a write past the file-size limit fail with an error instead of killing
  // the test process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 64 * 1024;  // a 320×240 bitmap needs about 230 kB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString path;
  const bool written = InfoConvertService::getImageFromNSImage(
      picture(320, 240), "big.bmp", folder, InfoConvertService::BitmapImageFileType::bmp, &path);
  // The limit and the handler are restored before any further check.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_TRUE(path.isEmpty());
  // Hidden entries are listed too, so a partial or temporary file left by the writer would also be
  // caught.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(InfoConvertServiceTest, ConversionWithoutAUsableTableReportsWhy) {
  const QString output = tmp_.filePath("out/holiday.mp4");
  ClipMaker::Clip shape;
  shape.seconds = 1;
  ASSERT_TRUE(ClipMaker::make(output, shape));
  const auto job = convertedJob(output, 1, 1);
  CountingDelegate delegate;
  // Collects error lines for the check below of what finish(_:_:) logged.
  LogCapture log;
  const InfoConvertService::StoreResult lonely =
      InfoConvertService::storeConverted(*job, &delegate, nullptr, {});
  EXPECT_EQ(lonely.stored, InfoConvertService::Stored::failed);
  EXPECT_EQ(lonely.message, "Table Instance is Nil");

  const QString blocker = tmp_.filePath("blocker");
  ASSERT_TRUE(TestEnvironment::writeFile(blocker, "x"));
  ConvertedInfoTable unusable(QUrl::fromLocalFile(blocker), blocker);
  const InfoConvertService::StoreResult refused =
      InfoConvertService::storeConverted(*job, &delegate, &unusable, {});
  EXPECT_EQ(refused.stored, InfoConvertService::Stored::failed);
  EXPECT_EQ(refused.message, "Empty");
  // The list is compared with a one-element list of its own first entry, which demands exactly one
  // such line across both calls. The null table logs none; the refusing table logs one.
  EXPECT_EQ(log.errorLinesOf("finish(_:_:)"), QStringList{log.errorLinesOf("finish(_:_:)").value(0)});
  EXPECT_TRUE(log.errorLinesOf("finish(_:_:)").value(0).endsWith("Database insert fail: Empty"));
  EXPECT_EQ(delegate.calls, 0);
}

TEST_F(InfoConvertServiceTest, PictureWriterSaysTrueOnlyWhenAFileWasWritten) {
  // This folder does not exist yet; the successful cases create it while writing.
  const QString folder = tmp_.filePath("pictures/deep");
  const QString file = tmp_.filePath("plain");
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));
  using Type = InfoConvertService::BitmapImageFileType;
  struct Case {
    const char* what;
    QImage image;
    QString destination;
    Type type;
    bool written;
    QByteArray magic;
  };
  const Case cases[] = {
      {"png", picture(8, 8), folder, Type::png, true, "\x89PNG"},
      {"bmp", picture(8, 8), folder, Type::bmp, true, "BM"},
      {"no picture", QImage(), folder, Type::png, false, ""},
      {"folder under a file", picture(8, 8), file + "/below", Type::png, false, ""},
  };
  LogCapture log;
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a fresh file name, so a file from an earlier case cannot satisfy a later
    // check.
    const QString name = QString("p%1").arg(n++);
    EXPECT_EQ(InfoConvertService::getImageFromNSImage(c.image, name, c.destination, c.type), c.written)
        << c.what;
    // With an empty magic, left(0) is empty whatever was read, so the failing cases rely on the
    // existence check.
    EXPECT_EQ(head(c.destination + "/" + name, 4).left(c.magic.size()), c.magic) << c.what;
    EXPECT_EQ(QFileInfo::exists(c.destination + "/" + name), c.written) << c.what;
  }
  // The four cases together log exactly one error line.
  EXPECT_EQ(log.errorLinesOf("getImageFromNSImage(image:filename:destination:type:)").size(), 1);
}
