/*
 * Records finished downloads and conversions as database rows and writes their pictures. store and
 * storeConverted check the file on disk, build a DownloadedInfo or ConvertedInfo row and hand it
 * to its table through the two inserted helpers, which turn each table's way of reporting failure
 * into one StoreResult. getImageFromNSImage writes a picture through writePicture under a claimed
 * temporary name, then renames it to the first free name FileService::freePath gives. timeStamp
 * names the pictures; its clock is shared with setClockForTesting under a mutex.
 */
#include "Services/InfoConvertService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TemporaryOutput.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/FileService.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DateStamp.h"
#include "Services/Support/Formatter.h"

namespace {

std::mutex gClockMutex;
// Empty unless a test has set it; read and written only under gClockMutex.
std::function<double()> gClock;

QString moviesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

// Whole pixels; what is not a finite number within 64 bits counts as 0.
qint64 wholeNumber(float value) {
  constexpr float kLimit = 9223372036854775808.0f;  // 2^63
  // Infinity, NaN and anything outside [-2^63, 2^63) would make the cast undefined, so they become
  // 0.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) {
    return 0;
  }
  return static_cast<qint64>(value);
}

// What a player would call the file: "Video" with a picture stream (a cover is none), "Audio" for any other
// readable media, "" when it cannot be read. The conversion looked at its file before giving it its name;
// what it saw is the file's, and the file is not read again.
QString mediaKind(const QString& path, std::optional<bool> seenPicture) {
  // A known answer from the conversion wins, and no probe runs.
  if (seenPicture) {
    return *seenPicture ? QStringLiteral("Video") : QStringLiteral("Audio");
  }
  const Fetchora::MediaProbeResult probed = Fetchora::MediaProbe::probe(path);
  // A probe that fails gives "", which storeConverted turns into later.
  if (!probed.ok) {
    return QString();
  }
  return probed.hasVideo ? QStringLiteral("Video") : QStringLiteral("Audio");
}

std::uintmax_t fileSize(const QString& path, std::error_code& error) {
  const auto size =
      std::filesystem::file_size(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
  // On error the size is 0; store logs the error, storeConverted stores the 0 without a log.
  return error ? 0 : size;
}

InfoConvertService::StoreResult inserted(DownloadedInfoTable* table, const DownloadedInfo& info) {
  bool busy = false;
  const auto [rowID, message] = table->insert(info, &busy);
  // A row ID of -1 means the insert failed; the busy flag then chooses between busy and failed.
  if (rowID == -1) {
    return {busy ? InfoConvertService::Stored::busy : InfoConvertService::Stored::failed, message};
  }
  return {InfoConvertService::Stored::stored, QString()};
}

InfoConvertService::StoreResult inserted(ConvertedInfoTable* table, const ConvertedInfo& info) {
  // Starts as failed, StoreResult's default; the callback overwrites it, and busy only replaces a
  // failure, never a success.
  InfoConvertService::StoreResult result;
  bool busy = false;
  table->insert(
      info,
      [&result](bool success, const QString& message) {
        result.stored = success ? InfoConvertService::Stored::stored : InfoConvertService::Stored::failed;
        result.message = success ? QString() : message;
      },
      &busy);
  if (result.stored == InfoConvertService::Stored::failed && busy) {
    result.stored = InfoConvertService::Stored::busy;
  }
  return result;
}

}  // namespace

QString InfoConvertService::downloadThumbnailFolder() {
  return moviesFolder() + QStringLiteral("/Harrowgate/Downloaded/.thumbnail");
}

QString InfoConvertService::convertedThumbnailFolder() {
  return moviesFolder() + QStringLiteral("/Quillon/Converted/Thumbnail");
}

QString InfoConvertService::timeStamp() {
  std::function<double()> clock;
  {
    const std::lock_guard lock(gClockMutex);
    // The function is copied under the lock and called outside it, so a slow clock never holds the
    // mutex and a clock that calls setClockForTesting does not block on it.
    clock = gClock;
  }
  // Without a test clock, DateStamp's current seconds are used.
  return DateStamp::timeStamp(clock ? clock() : DateStamp::nowSeconds());
}

void InfoConvertService::setClockForTesting(std::function<double()> nowSeconds) {
  const std::lock_guard lock(gClockMutex);
  gClock = std::move(nowSeconds);
}

bool InfoConvertService::writePicture(const QImage& image, const QString& path, BitmapImageFileType type) {
  if (image.isNull()) return false;
  // Every type but png is written as BMP.
  const char* format = type == BitmapImageFileType::png ? "PNG" : "BMP";
  QFile file(path);
  // A file that took the name meanwhile is not ours: it is neither written nor removed.
  const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
  const bool saved =
      made && image.save(&file, format) && file.flush() && file.error() == QFileDevice::NoError;
  file.close();
  if (!saved) {
    // Only a file this call created is removed.
    if (made) QFile::remove(path);
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The picture \"%1\" could not be written.").arg(path));
  }
  return saved;
}

bool InfoConvertService::getImageFromNSImage(const QImage& image, const QString& filename,
                                             const QString& destination, BitmapImageFileType type,
                                             QString* written) {
  // The folder is made before the image is checked, so a null image still leaves the folder
  // behind.
  if (!QDir().mkpath(destination)) {
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The folder \"%1\" could not be created.").arg(destination));
    return false;
  }
  if (image.isNull()) {
    return false;
  }
  const QString path = QDir(destination).filePath(filename);
  // A temporary name for path, claimed until released; each return below releases it.
  const QString temporary = Fetchora::RunClaims::temporaryOutputPath(path);
  if (temporary.isEmpty()) {
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The picture \"%1\" could not be written: no temporary name.").arg(path));
    return false;
  }
  if (!writePicture(image, temporary, type)) {
    Fetchora::RunClaims::releaseTemporaryOutput(temporary);
    return false;
  }
  // Another record may take a name between the look and the rename: the rename never replaces, and the
  // next free name is tried.
  QString why;
  // Gives up after 100 refused renames, keeping the last reason for the log.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString free = FileService::freePath(path);
    // An empty string from rename means success; otherwise it holds the reason.
    why = Fetchora::TemporaryOutput::rename(temporary, free);
    if (why.isEmpty()) {
      Fetchora::RunClaims::releaseTemporaryOutput(temporary);
      if (written) *written = free;
      return true;
    }
  }
  // The complete picture under its temporary name is removed before the claim is released.
  QFile::remove(temporary);
  Fetchora::RunClaims::releaseTemporaryOutput(temporary);
  LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)", why);
  return false;
}

InfoConvertService::StoreResult InfoConvertService::store(DownloadedInfoTable* table,
                                                          const DownloaderInfo& task,
                                                          const QString& coverPath,
                                                          const QString& webIconPath) {
  const QString target = task.targetFileURL.toLocalFile();
  if (!QFileInfo::exists(target)) {
    return {Stored::failed, target + QStringLiteral(": Not Exist")};
  }
  // A quality text for audio only, with none for video, makes the row Audio; when both are empty
  // it counts as Video.
  const bool audioOnly = task.videoQualityText.isEmpty() && !task.audioQualityText.isEmpty();
  const QString type = audioOnly ? QStringLiteral("Audio") : QStringLiteral("Video");
  // For example, video "1080p", no audio text and a subtitle format give "1080p,,CC".
  const QString resolution = task.videoQualityText + QLatin1Char(',') + task.audioQualityText +
                             QLatin1Char(',') +
                             (task.subtitleFormat.isEmpty() ? QString() : QStringLiteral("CC"));
  std::error_code error;
  const auto size = fileSize(target, error);
  // A size that cannot be read is only logged; the row is stored with size 0.
  if (error) {
    LOG_ERROR_AT("store(to:with:)", QString::fromStdString(error.message()));
  }
  // Checked after the file, so a missing file is reported before a missing table.
  if (!table) {
    return {Stored::failed, QStringLiteral("Table Instance is Nil")};
  }
  return inserted(table, DownloadedInfo(0, coverPath, webIconPath, task.title, type, target,
                                        task.duration.load(), static_cast<qint64>(size), resolution));
}

InfoConvertService::StoreResult InfoConvertService::storeConverted(const ConverterMetaInfo& job,
                                                                   ConverterDoneProtocol* delegate,
                                                                   ConvertedInfoTable* table,
                                                                   const QString& thumbnailPath) {
  const std::shared_ptr<ConverterInfo> converterInfo = job.converterInfo();
  const MediaFileInfo target = converterInfo ? converterInfo->targetMediaInfo() : MediaFileInfo();
  const QUrl output = job.targetURL();
  const QString kind =
      mediaKind(output.toLocalFile(), converterInfo ? converterInfo->outputHasPicture() : std::nullopt);
  // later is returned before the table check, so an unreadable file waits for a later launch even
  // without a table.
  if (kind.isEmpty()) {
    return {Stored::later, output.toLocalFile() + QStringLiteral(": could not be read now")};
  }
  std::error_code unreadable;
  // A size that cannot be read gives 0 with no log, unlike store.
  const auto size = static_cast<qint64>(fileSize(output.toLocalFile(), unreadable));
  // A file without a picture has no frame size, whatever the format asked for ("same as source" is -1).
  const bool hasPicture = kind == QLatin1String("Video");
  const ConvertedInfo info(
      0, job.name, kind, output, Formatter::seconds(target.durationText), size,
      hasPicture ? wholeNumber(target.width) : 0, hasPicture ? wholeNumber(target.height) : 0,
      thumbnailPath.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(thumbnailPath)));
  if (!table) {
    return {Stored::failed, QStringLiteral("Table Instance is Nil")};
  }
  const StoreResult result = inserted(table, info);
  // Only a plain failure is logged; busy is returned for the caller to try again.
  if (result.stored == Stored::failed) {
    LOG_ERROR_AT("finish(_:_:)", QStringLiteral("Database insert fail: ") + result.message);
  } else if (result.stored == Stored::stored && delegate) {
    delegate->converterDone();
  }
  return result;
}

QJsonObject InfoConvertService::downloadNote(const DownloaderInfo& task) {
  // The file's size is not kept here; store reads it from disk when the record is stored.
  return {
      {QStringLiteral("kind"), QStringLiteral("download")},
      {QStringLiteral("title"), task.title},
      {QStringLiteral("video"), task.videoQualityText},
      {QStringLiteral("audio"), task.audioQualityText},
      {QStringLiteral("subtitleFormat"), task.subtitleFormat},
  };
}

QJsonObject InfoConvertService::convertedNote(const ConverterMetaInfo& job) {
  QJsonObject note{
      {QStringLiteral("kind"), QStringLiteral("converted")},
      {QStringLiteral("title"), job.name},
  };
  // What ffmpeg's file was seen to be before it took its name: the record's length, frame size and kind,
  // whichever launch stores it.
  if (const std::shared_ptr<ConverterInfo> converterInfo = job.converterInfo()) {
    const MediaFileInfo target = converterInfo->targetMediaInfo();
    note.insert(QStringLiteral("durationText"), target.durationText);
    // JSON has no word for what is not a finite number: it is written as the 0 it is recorded as.
    note.insert(QStringLiteral("width"), std::isfinite(target.width) ? double(target.width) : 0.0);
    note.insert(QStringLiteral("height"), std::isfinite(target.height) ? double(target.height) : 0.0);
    // Left out when the conversion did not see the file's streams.
    if (const std::optional<bool> picture = converterInfo->outputHasPicture()) {
      note.insert(QStringLiteral("picture"), *picture);
    }
  }
  return note;
}
