#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "Services/Models/DownloadedInfo.h"

// One finished download as the finished list keeps it: the record and the two keys the list searches and
// sorts titles by, worked out once when the record is read (on the loading worker), never per keystroke.
struct DownloadedRow {
  std::shared_ptr<DownloadedInfo> info;
  // The title case-folded, for the search.
  QString foldedTitle;
  // The UTF-8 bytes of the title's NFC form: bytes order as Unicode scalar values do, where UTF-16 units
  // would put U+FF5E after an emoji.
  QByteArray nameKey;
  // nameKey's first eight bytes, big-endian (zero-padded): most name comparisons end here, without
  // reaching the string.
  quint64 namePrefix = 0;
  bool isAudio = false;

  static DownloadedRow make(std::shared_ptr<DownloadedInfo> info);
};
