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
#include "Fetchora/Process/RunOwner.h"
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
std::function<double()> gClock;

QString timeStamp() {
  std::function<double()> clock;
  {
    const std::lock_guard lock(gClockMutex);
    clock = gClock;
  }
  return DateStamp::timeStamp(clock ? clock() : DateStamp::nowSeconds());
}

QString moviesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

// Whole pixels; what is not a finite number within 64 bits counts as 0.
qint64 wholeNumber(float value) {
  constexpr float kLimit = 9223372036854775808.0f;  // 2^63
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) {
    return 0;
  }
  return static_cast<qint64>(value);
}

// What a player would call the file: "Video" with a picture stream (a cover is none), "Audio" for any other
// readable media, "" when it cannot be read. The conversion looked at its file before giving it its name;
// what it saw is the file's, and the file is not read again.
QString mediaKind(const QString& path, std::optional<bool> seenPicture) {
  if (seenPicture) {
    return *seenPicture ? QStringLiteral("Video") : QStringLiteral("Audio");
  }
  const Fetchora::MediaProbeResult probed = Fetchora::MediaProbe::probe(path);
  if (!probed.ok) {
    return QString();
  }
  return probed.hasVideo ? QStringLiteral("Video") : QStringLiteral("Audio");
}

std::uintmax_t fileSize(const QString& path, std::error_code& error) {
  const auto size =
      std::filesystem::file_size(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
  return error ? 0 : size;
}

}  // namespace

QString InfoConvertService::downloadThumbnailFolder() {
  return moviesFolder() + QStringLiteral("/Harrowgate/Downloaded/.thumbnail");
}

QString InfoConvertService::convertedThumbnailFolder() {
  return moviesFolder() + QStringLiteral("/Quillon/Converted/Thumbnail");
}

void InfoConvertService::setClockForTesting(std::function<double()> nowSeconds) {
  const std::lock_guard lock(gClockMutex);
  gClock = std::move(nowSeconds);
}

bool InfoConvertService::getImageFromNSImage(const QImage& image, const QString& filename,
                                             const QString& destination, BitmapImageFileType type,
                                             QString* written) {
  if (!QDir().mkpath(destination)) {
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The folder \"%1\" could not be created.").arg(destination));
    return false;
  }
  if (image.isNull()) {
    return false;
  }
  const QString path = QDir(destination).filePath(filename);
  const QString temporary = Fetchora::RunOwner::temporaryOutputPath(path);
  if (temporary.isEmpty()) {
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The picture \"%1\" could not be written: no temporary name.").arg(path));
    return false;
  }
  const char* format = type == BitmapImageFileType::png ? "PNG" : "BMP";
  QFile file(temporary);
  // A file that took the name meanwhile is not ours: it is neither written nor removed.
  const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
  const bool saved =
      made && image.save(&file, format) && file.flush() && file.error() == QFileDevice::NoError;
  file.close();
  if (!saved) {
    if (made) QFile::remove(temporary);
    Fetchora::RunOwner::releaseTemporaryOutput(temporary);
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The picture \"%1\" could not be written.").arg(path));
    return false;
  }
  // Another record may take a name between the look and the rename: the rename never replaces, and the
  // next free name is tried.
  QString why;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString free = FileService::freePath(path);
    why = Fetchora::TemporaryOutput::rename(temporary, free);
    if (why.isEmpty()) {
      Fetchora::RunOwner::releaseTemporaryOutput(temporary);
      if (written) *written = free;
      return true;
    }
  }
  QFile::remove(temporary);
  Fetchora::RunOwner::releaseTemporaryOutput(temporary);
  LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)", why);
  return false;
}

std::pair<bool, QString> InfoConvertService::store(DownloadedInfoTable* table, const DownloaderInfo& task) {
  const QString target = task.targetFileURL.toLocalFile();
  if (!QFileInfo::exists(target)) {
    return {false, target + QStringLiteral(": Not Exist")};
  }
  const QString stamp = timeStamp();
  const QString workFolderName = QFileInfo(QDir::cleanPath(task.workFolderURL.toLocalFile())).fileName();
  const QString folder = downloadThumbnailFolder();

  QString coverPath;
  getImageFromNSImage(task.coverImage, workFolderName + stamp + QStringLiteral("-cover.png"), folder,
                      BitmapImageFileType::png, &coverPath);
  QString iconPath;
  getImageFromNSImage(task.siteIcon, workFolderName + stamp + QStringLiteral("-webIcon.png"), folder,
                      BitmapImageFileType::png, &iconPath);

  const bool audioOnly = task.videoQualityText.isEmpty() && !task.audioQualityText.isEmpty();
  const QString type = audioOnly ? QStringLiteral("Audio") : QStringLiteral("Video");
  const QString resolution = task.videoQualityText + QLatin1Char(',') + task.audioQualityText +
                             QLatin1Char(',') +
                             (task.subtitleFormat.isEmpty() ? QString() : QStringLiteral("CC"));

  std::error_code error;
  const auto size = fileSize(target, error);
  if (error) {
    LOG_ERROR_AT("store(to:with:)", QString::fromStdString(error.message()));
  }

  const DownloadedInfo info(0, coverPath, iconPath, task.title, type, target, task.duration.load(),
                            static_cast<qint64>(size), resolution);
  if (!table) {
    return {false, QStringLiteral("Table Instance is Nil")};
  }
  const auto [rowID, message] = table->insert(info);
  if (rowID == -1) {
    return {false, message};
  }
  return {true, QString()};
}

std::pair<bool, QString> InfoConvertService::storeConverted(const std::shared_ptr<ConverterMetaInfo>& job,
                                                            ConverterDoneProtocol* delegate,
                                                            ConvertedInfoTable* table) {
  if (!job) {
    return {false, QStringLiteral("No job")};
  }
  const std::shared_ptr<ConverterInfo> converterInfo = job->converterInfo();
  const MediaFileInfo source = converterInfo ? converterInfo->sourceMediaInfo() : MediaFileInfo();
  const MediaFileInfo target = converterInfo ? converterInfo->targetMediaInfo() : MediaFileInfo();

  const qint64 duration = Formatter::seconds(target.durationText);
  const QString stamp = timeStamp();
  const QString folder = convertedThumbnailFolder();
  std::optional<QUrl> thumbnail;
  QString thumbnailPath;
  if (getImageFromNSImage(source.thumbnail, stamp + QStringLiteral("-thumbnail.bmp"), folder,
                          BitmapImageFileType::bmp, &thumbnailPath)) {
    thumbnail = QUrl::fromLocalFile(thumbnailPath);
  }

  const QUrl output = job->targetURL();
  std::error_code unreadable;
  const auto size = static_cast<qint64>(fileSize(output.toLocalFile(), unreadable));
  // A file without a picture has no frame size, whatever the format asked for ("same as source" is -1).
  const QString kind =
      mediaKind(output.toLocalFile(), converterInfo ? converterInfo->outputHasPicture() : std::nullopt);
  const bool picture = kind == QLatin1String("Video");
  const ConvertedInfo info(0, job->name, kind, output, duration, size,
                           picture ? wholeNumber(target.width) : 0, picture ? wholeNumber(target.height) : 0,
                           thumbnail);
  if (!table) {
    return {false, QStringLiteral("Table Instance is Nil")};
  }
  std::pair<bool, QString> stored{false, QString()};
  table->insert(info, [delegate, &stored](bool success, const QString& message) {
    stored = {success, success ? QString() : message};
    if (!success) {
      LOG_ERROR_AT("finish(_:_:)", QStringLiteral("Database insert fail: ") + message);
      return;
    }
    if (delegate) {
      delegate->converterDone();
    }
  });
  return stored;
}
