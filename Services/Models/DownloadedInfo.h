#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "Services/Models/DownloadedMetaInfo.h"

// One finished download ("DownloadedInfo"), shared by std::shared_ptr between the table, the recording and
// the finished list.
class DownloadedInfo {
 public:
  DownloadedInfo(qint64 id, std::optional<QString> coverImage, std::optional<QString> downloadWebIcon,
                 QString title, QString type, QString url, qint64 duration, qint64 fileSize,
                 QString resolution)
      : id(id),
        coverImage(std::move(coverImage)),
        downloadWebIcon(std::move(downloadWebIcon)),
        title(std::move(title)),
        type(std::move(type)),
        url(std::move(url)),
        duration(duration),
        fileSize(fileSize),
        resolution(std::move(resolution)) {}

  qint64 id = 0;                           // 0 for a record not stored yet
  std::optional<QString> coverImage;       // path of the cover picture; stored as "" when absent
  std::optional<QString> downloadWebIcon;  // path of the site-icon picture; likewise
  QString title;
  QString type;         // "Audio" or "Video"
  QString url;          // file-system path of the downloaded file
  qint64 duration = 0;  // seconds
  qint64 fileSize = 0;  // bytes
  QString resolution;   // tag texts joined by ","
  // Not stored in the row; the finished list fills it after reading.
  QList<std::shared_ptr<DownloadedMetaInfo>> metaData;
};
