// A record's pictures: written whole before the record's note, under a hidden name of this run's, given their
// final name when the record is stored, gone with the note otherwise; and never a file that is not the very
// one written, whatever took either name meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include "Fetchora/Process/RunClaims.h"
#include "Services/RecordPicture.h"
#include "support/TestEnvironment.h"

namespace {

using Type = InfoConvertService::BitmapImageFileType;

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  return image;
}

QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(RecordPicture, IsHiddenUntilPlacedThenHasItsExactName) {
  const QString folder = QFileInfo(TestEnvironment::makeFolder("pictures-exact")).canonicalFilePath();
  const QString name = ".fetchora-3-abcdef1700000000-cover.png";
  const std::optional<RecordPicture> written = RecordPicture::write(picture(40, 30), folder, name, Type::png);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->path(), folder + "/" + name);
  // Only the hidden name of this run's, until the record is stored.
  const QStringList before = namesIn(folder);
  ASSERT_EQ(before.size(), 1);
  EXPECT_TRUE(Fetchora::RunClaims::isTemporaryOutputName(before.first()));

  // As the note gives it back, to whoever stores the record.
  const std::optional<RecordPicture> noted = RecordPicture::fromJson(written->toJson(), folder);
  ASSERT_TRUE(noted.has_value());
  EXPECT_EQ(noted->place(), folder + "/" + name);
  EXPECT_EQ(namesIn(folder), QStringList{name});
  EXPECT_EQ(QImage(folder + "/" + name, "PNG").size(), QSize(40, 30));
  // Placed already, as for a record tried again: the same name.
  EXPECT_EQ(written->place(), folder + "/" + name);
  EXPECT_EQ(namesIn(folder), QStringList{name});
}

// Two records of one second, the first not stored yet when the second is noted, and a name that was taken
// before: each picture has a name of its own.
TEST(RecordPicture, PicturesOfOneSecondEachHaveANameOfTheirOwn) {
  const QString folder = QFileInfo(TestEnvironment::makeFolder("pictures-second")).canonicalFilePath();
  ASSERT_TRUE(TestEnvironment::writeFile(folder + "/1700000000-thumbnail.bmp", "an earlier one"));
  const auto first = RecordPicture::write(picture(8, 8), folder, "1700000000-thumbnail.bmp", Type::bmp);
  const auto second = RecordPicture::write(picture(8, 8), folder, "1700000000-thumbnail.bmp", Type::bmp);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->place(), folder + "/1700000000-thumbnail-2.bmp");
  EXPECT_EQ(first->place(), folder + "/1700000000-thumbnail-1.bmp");
  EXPECT_EQ(namesIn(folder), QStringList({"1700000000-thumbnail-1.bmp", "1700000000-thumbnail-2.bmp",
                                          "1700000000-thumbnail.bmp"}));
  EXPECT_EQ(readAll(folder + "/1700000000-thumbnail.bmp"), "an earlier one");
}

TEST(RecordPicture, OnlyTheVeryFileWrittenIsMovedOrRemoved) {
  enum class Then { removed, placedThenRemoved, nameTakenBeforePlaced, replacedAfterPlaced };
  const struct {
    const char* what;
    Then then;
    bool placed;        // place() gave its path
    QStringList left;   // what stays in the folder
    QString otherFile;  // what the other file there still holds
  } cases[] = {
      {"removed with its note before it was placed", Then::removed, false, {}, ""},
      {"placed, then removed as its record was given up", Then::placedThenRemoved, true, {}, ""},
      {"its name taken by another file before it was placed",
       Then::nameTakenBeforePlaced,
       false,
       {"cover.png"},
       "the user's"},
      {"placed, then replaced by another file, then removed",
       Then::replacedAfterPlaced,
       true,
       {"cover.png"},
       "the user's"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder =
        QFileInfo(TestEnvironment::makeFolder(QString("pictures-very-%1").arg(++n))).canonicalFilePath();
    const std::optional<RecordPicture> written =
        RecordPicture::write(picture(8, 8), folder, "cover.png", Type::png);
    ASSERT_TRUE(written.has_value());
    const QString path = folder + "/cover.png";
    QString placed;
    switch (c.then) {
      case Then::removed:
        written->remove();
        break;
      case Then::placedThenRemoved:
        placed = written->place();
        written->remove();
        break;
      case Then::nameTakenBeforePlaced:
        ASSERT_TRUE(TestEnvironment::writeFile(path, "the user's"));
        placed = written->place();
        written->remove();
        break;
      case Then::replacedAfterPlaced:
        placed = written->place();
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(TestEnvironment::writeFile(path, "the user's"));
        written->remove();
        break;
    }
    EXPECT_EQ(!placed.isEmpty(), c.placed);
    EXPECT_EQ(namesIn(folder), c.left);
    if (!c.otherFile.isEmpty()) {
      EXPECT_EQ(readAll(path), c.otherFile);
    }
  }
  // No picture, nothing written.
  const QString empty = TestEnvironment::makeFolder("pictures-none");
  EXPECT_FALSE(RecordPicture::write(QImage(), empty, "cover.png", Type::png).has_value());
  EXPECT_EQ(namesIn(empty), QStringList());
}

// A note is read back from disk: a picture it names anywhere but directly in the folder of its kind, or
// under a hidden name that is no run's, is no picture of ours.
TEST(RecordPicture, ANoteNamingAnyOtherPlaceNamesNoPicture) {
  const QString folder = QFileInfo(TestEnvironment::makeFolder("pictures-noted")).canonicalFilePath();
  const std::optional<RecordPicture> written =
      RecordPicture::write(picture(8, 8), folder, "cover.png", Type::png);
  ASSERT_TRUE(written.has_value());
  const QJsonObject noted = written->toJson();
  const auto changed = [&noted](const QString& key, const QString& value) {
    QJsonObject copy = noted;
    copy[key] = value;
    return copy;
  };
  const struct {
    const char* what;
    QJsonObject entry;
    bool read;
  } cases[] = {
      {"as written", noted, true},
      {"a final name in another folder", changed("path", folder + "/../cover.png"), false},
      {"a final name below the folder", changed("path", folder + "/deeper/cover.png"), false},
      {"a hidden name that is no run's", changed("temporary", folder + "/.cover.png"), false},
      {"a hidden name in another folder",
       changed("temporary", "/tmp/" + QFileInfo(noted["temporary"].toString()).fileName()), false},
      {"no identity", changed("identity", ""), false},
      {"not an entry", QJsonObject{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RecordPicture::fromJson(c.entry, folder).has_value(), c.read);
  }
  written->remove();
}
