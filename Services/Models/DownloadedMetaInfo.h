#pragma once

#include <QString>

// One key/value row that belongs to a finished download ("DownloadedMetaInfo").
class DownloadedMetaInfo {
 public:
  DownloadedMetaInfo(qint64 id, qint64 relatedID, QString metaKey, QString metaValue)
      : id(id), relatedID(relatedID), metaKey(std::move(metaKey)), metaValue(std::move(metaValue)) {}

  qint64 id = 0;         // 0 until stored
  qint64 relatedID = 0;  // the id of its DownloadedInfo
  QString metaKey;
  QString metaValue;
};
