#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class ConvertedInfoTable;
class ConverterDoneProtocol;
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

  // Stores a finished download (runs on the main thread). (true, "") when the row was stored; otherwise
  // (false, "<path>: Not Exist") when the target file is gone (nothing written), (false, "Table Instance is
  // Nil") without a table, or (false, the insert's message).
  static std::pair<bool, QString> store(DownloadedInfoTable* table, const DownloaderInfo& task);

  // Stores a successful conversion (runs on Fetchora's thread) and then tells delegate->converterDone().
  // Without a table nothing is stored; a failed insert is logged; in both cases the delegate is not told.
  // (true, "") when the row was stored, else (false, why).
  static std::pair<bool, QString> storeConverted(const std::shared_ptr<ConverterMetaInfo>& job,
                                                 ConverterDoneProtocol* delegate, ConvertedInfoTable* table);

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
