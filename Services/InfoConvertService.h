#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/DownloadedInfo.h"

class ConvertedInfoTable;
class ConverterDoneProtocol;
class ConverterMetaInfo;
class DownloadedInfoTable;
class DownloaderInfo;

// Turns finished work into stored rows with their pictures: a download into a DownloadedInfo row with cover
// and site icon, a conversion into a ConvertedInfo row with a thumbnail. Both are reached through the end of
// a task (TaskEnd), which writes the pictures before the record is noted and gives their paths here.
//
// Pictures go to fixed folders in the Movies folder, named by the time stamp of the recording (whole
// seconds). Every record has its own picture: a name already taken gets "-1", "-2"… before its extension.
// A picture is written under a hidden temporary name and renamed when complete, so a failed write (a full
// disk) leaves no partial picture behind.
class InfoConvertService {
 public:
  enum class BitmapImageFileType : int { bmp = 1, png = 4 };

  // How storing a record went. busy: another program holds the database, and the record is to be tried
  // again (RecordWriter); later: the file cannot be read now, and its record waits for a later launch.
  enum class Stored { stored, busy, failed, later };
  struct StoreResult {
    Stored stored = Stored::failed;
    QString message;  // why, when not stored
  };

  // Stores a finished download's record, its file as it is on disk now, with the pictures at coverPath and
  // webIconPath (empty: none). "<path>: Not Exist" when the file is gone, "Table Instance is Nil" without a
  // table, else the insert's message when not stored.
  static StoreResult store(DownloadedInfoTable* table, const DownloaderInfo& task, const QString& coverPath,
                           const QString& webIconPath);
  // Stores a successful conversion's record, with the thumbnail at thumbnailPath (empty: none), then tells
  // delegate->converterDone(). A failed insert is logged ("Database insert fail: "); then, without a table,
  // or when the database is held, the delegate is not told. later when the file cannot be read now.
  static StoreResult storeConverted(const ConverterMetaInfo& job, ConverterDoneProtocol* delegate,
                                    ConvertedInfoTable* table, const QString& thumbnailPath);

  // What a task's note keeps of its record (Fetchora::TaskDisk), for a later launch to store the very record
  // this run would have: what only the task knows. Its pictures are TaskEnd's.
  static QJsonObject downloadNote(const DownloaderInfo& task);
  static QJsonObject convertedNote(const ConverterMetaInfo& job);

  // Writes image as "<destination>/<filename>" in the given type, making the folder first; when that name
  // is taken, as the first free "<name>-<n>.<ext>". True only when the file was written; its path then in
  // *written.
  static bool getImageFromNSImage(const QImage& image, const QString& filename, const QString& destination,
                                  BitmapImageFileType type, QString* written = nullptr);
  // Writes image whole as a new file at path, in the given type; false (logged) with nothing left at path
  // when it could not, or when something has the name already.
  static bool writePicture(const QImage& image, const QString& path, BitmapImageFileType type);

  // The folders of the pictures: "<Movies>/Harrowgate/Downloaded/.thumbnail" for downloads,
  // "<Movies>/Quillon/Converted/Thumbnail" for conversions.
  static QString downloadThumbnailFolder();
  static QString convertedThumbnailFolder();
  // The stamp that names a recording's pictures: the seconds of now, from the clock below.
  static QString timeStamp();

  // Tests only: where the stamps' seconds come from; an empty function restores the system clock.
  static void setClockForTesting(std::function<double()> nowSeconds);
};
