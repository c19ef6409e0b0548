/*
 * Holds one converted file's stored fields as plain values, in the form ConvertedInfoTable reads
 * and writes them.
 */
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// One file a conversion produced ("ConvertedInfo").
class ConvertedInfo {
 public:
  ConvertedInfo(qint64 id, QString title, QString type, QUrl url, qint64 duration, qint64 fileSize,
                qint64 width, qint64 height, std::optional<QUrl> thumbnail)
      : id(id),
        title(std::move(title)),
        type(std::move(type)),
        url(std::move(url)),
        duration(duration),
        fileSize(fileSize),
        width(width),
        height(height),
        thumbnail(std::move(thumbnail)) {}

  qint64 id = 0;
  QString title;
  QString type;
  QUrl url;  // the converted file
  qint64 duration = 0;
  qint64 fileSize = 0;
  qint64 width = 0;
  qint64 height = 0;
  // Empty when the file has none; the table stores that case as an empty text.
  std::optional<QUrl> thumbnail;
};
