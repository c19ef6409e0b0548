#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/DownloadedInfo.h"

class ConvertedInfoTable;
class ConverterMetaInfo;
class DownloadedInfoTable;
class DownloaderInfo;

// Turns finished work into stored rows with their pictures: a download into a DownloadedInfo row with cover
// and site icon, a conversion into a ConvertedInfo row with a thumbnail.
//
// Pictures go to fixed folders in the Movies folder, named by the time stamp of the recording (whole
// seconds). Every record has its own picture: a name already taken gets "-1", "-2"… before its extension.
// A picture is written under a hidden temporary name and renamed when complete, so a failed write (a full
// disk) leaves no partial picture behind.
class InfoConvertService {
 public:
  enum class BitmapImageFileType : int { bmp = 1, png = 4 };

  // A record's write, in three parts, so that a record tried again (another program held the database)
  // keeps the pictures written for it the first time: the record made with its pictures, then its insert,
  // which tells a busy database from any other failure.
  enum class Stored { stored, busy, failed };
  struct StoreResult {
    Stored stored = Stored::failed;
    QString message;  // why, when not stored
  };
  // A finished download's record, its file as it is on disk now; none, with "<path>: Not Exist", when the
  // file is gone (nothing written then).
  static std::optional<DownloadedInfo> downloadedRecord(const DownloaderInfo& task, QString* why);
  static StoreResult insert(DownloadedInfoTable* table, const DownloadedInfo& info);
  // A converted file's record; its thumbnail is picture, written as a BMP. kind is "Video" or "Audio".
  static ConvertedInfo convertedRecord(const QString& title, const QUrl& file, const QString& kind,
                                       qint64 durationSeconds, float width, float height,
                                       const QImage& picture);
  static StoreResult insert(ConvertedInfoTable* table, const ConvertedInfo& info);
  // The converted record of job; none when its file cannot be read now (nothing written then).
  static std::optional<ConvertedInfo> convertedRecord(const ConverterMetaInfo& job);

  // What a task's note keeps of its record (Fetchora::TaskDisk), for a later launch to make it again from
  // the file: what only the task knows.
  static QJsonObject downloadNote(const DownloaderInfo& task);
  static QJsonObject convertedNote(const ConverterMetaInfo& job);

  // Writes image as "<destination>/<filename>" in the given type, making the folder first; when that name
  // is taken, as the first free "<name>-<n>.<ext>". True only when the file was written; its path then in
  // *written.
  static bool getImageFromNSImage(const QImage& image, const QString& filename, const QString& destination,
                                  BitmapImageFileType type, QString* written = nullptr);

  // The folders of the pictures: "<Movies>/Harrowgate/Downloaded/.thumbnail" for downloads,
  // "<Movies>/Quillon/Converted/Thumbnail" for conversions.
  static QString downloadThumbnailFolder();
  static QString convertedThumbnailFolder();

  // Tests only: where the stamps' seconds come from; an empty function restores the system clock.
  static void setClockForTesting(std::function<double()> nowSeconds);
};
