// The names Quillon writes on disk for titles from web pages and for converted files: each one, the hidden
// name written first included, fits the file system's 255 bytes and holds no control character, whatever the
// title; written for real, so the file system itself says whether it takes them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TemporaryOutput.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/DownloadProcessService.h"
#include "Services/FileService.h"
#include "support/TestEnvironment.h"

namespace {

std::string text(const QString& s) {
  return s.toStdString();
}

// Whether a name holds a character that has no business in a file name: a line break, a control character
// or one that reorders or hides text (U+202E makes "mp4.exe" read as "exe.4pm").
bool holdsControlCharacters(const QString& name) {
  for (const char32_t c : name.toUcs4()) {
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph ||
        (category == QChar::Other_Format && c != 0x200C && c != 0x200D)) {
      return true;
    }
  }
  return false;
}

// Writes path the way ffmpeg's output reaches it: a hidden temporary file first, renamed into place. Empty
// on success, else what failed.
QString writeAsFfmpegDoes(const QString& path) {
  const QString temporary = Fetchora::RunClaims::temporaryOutputPath(path);
  if (QFileInfo(temporary).fileName().toUtf8().size() > 255) {
    return "the temporary name is longer than 255 bytes: " + QFileInfo(temporary).fileName();
  }
  if (!TestEnvironment::writeFile(temporary, "media")) return "cannot write " + temporary;
  return Fetchora::TemporaryOutput::rename(temporary, path);
}

void expectEveryNameFits(const QString& folder) {
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
    EXPECT_FALSE(holdsControlCharacters(name)) << name.toStdString();
  }
}

const QString kFamily = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 18 bytes

}  // namespace

TEST(WrittenNames, ADownloadsNameFitsAndHoldsNoControlCharacterWhateverItsTitle) {
  struct Case {
    const char* what;
    QString title;
    QString qualities;
    QString extension;
    QString name;  // the first name given
  };
  const Case cases[] = {
      {"300 bytes of ASCII", QString(300, 'a'), " 360p", "mp4", QString(246, 'a') + " 360p.mp4"},
      {"10,000 Japanese characters", QString(10000, QChar(0x3042)), " 360p", "mp4",
       QString(82, QChar(0x3042)) + " 360p.mp4"},
      // 240 bytes and the family emoji (18 bytes) do not fit in 246: the emoji goes whole, never a face
      // of it.
      {"an emoji at the cut", QString(240, 'a') + kFamily + "tail", " 360p", "mp4",
       QString(240, 'a') + " 360p.mp4"},
      // "e" fits, its accent does not: the letter goes with its accent rather than lose it.
      {"a combining mark at the cut", QString(245, 'a') + QString::fromUtf8("e\u0301x"), " 360p", "mp4",
       QString(245, 'a') + " 360p.mp4"},
      {"only slashes and control characters", QString::fromUtf8("/\n\u202E\t\x01/"), " 128kbps", "mp3",
       "- - 128kbps.mp3"},
      {"only control characters", QString::fromUtf8("\r\n\u202E\x7F"), "", "mp3", "_.mp3"},
      {"line breaks and a right-to-left override inside",
       QString::fromUtf8("Live\r\nat \u202Eenod\u202C Hall\u2028Encore"), " 360p", "mp4",
       "Live at enod Hall Encore 360p.mp4"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = TestEnvironment::makeFolder(QStringLiteral("download-names-%1").arg(++made));
    const QString first = DownloadProcessService::targetPath(folder, c.title, c.qualities, c.extension);
    EXPECT_EQ(text(QFileInfo(first).fileName()), text(c.name));
    EXPECT_EQ(text(writeAsFfmpegDoes(first)), "");
    EXPECT_TRUE(QFileInfo(first).isFile());
    // The same title again takes "-1", which must fit as well.
    const QString second = DownloadProcessService::targetPath(folder, c.title, c.qualities, c.extension);
    EXPECT_NE(text(second), text(first));
    EXPECT_TRUE(QFileInfo(second).fileName().endsWith("-1." + c.extension)) << second.toStdString();
    EXPECT_EQ(text(writeAsFfmpegDoes(second)), "");
    EXPECT_TRUE(QFileInfo(second).isFile());
    expectEveryNameFits(folder);
  }
}

// A converted file is named after its source's first name piece; a source name that fills the 255 bytes
// with a short extension would make its target, and the target's "-1", too long for the target's.
TEST(WrittenNames, AConvertedFilesNameFitsWhateverItsSourcesName) {
  const QString folder = TestEnvironment::makeFolder("converted-names");
  const QString name = QString(251, 'b');  // from "<251 b>.ts"
  const FormatDetail webm{"WebM", "Same as source", -1, -1, 86021, 167, ".webm"};
  ConverterMetaInfo job(name, "id", QUrl::fromLocalFile("/in/" + name + ".ts"),
                        QUrl::fromLocalFile(folder + "/" + name + ".mp4"), 2, "Video", webm);
  job.applyFormatSetting();
  const QString target = job.targetURL().toLocalFile();
  EXPECT_TRUE(QFileInfo(target).fileName().endsWith(".webm")) << target.toStdString();
  EXPECT_EQ(job.name, name) << "the record keeps the whole name";
  EXPECT_EQ(text(writeAsFfmpegDoes(target)), "");
  const QString next = FileService::freePath(target);
  EXPECT_TRUE(QFileInfo(next).fileName().endsWith("-1.webm")) << next.toStdString();
  EXPECT_EQ(text(writeAsFfmpegDoes(next)), "");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
  expectEveryNameFits(folder);
}
