#pragma once

#include <QString>
#include <memory>

#include "Models/DownloadedInfo.h"

// One finished download as the finished list keeps it: the record and the two keys the list searches and
// sorts titles by, worked out once when the record is read (on the loading worker), never per keystroke.
struct DownloadedRow {
  std::shared_ptr<DownloadedInfo> info;
  // The title case-folded, for the search.
  QString foldedTitle;
  // The title's NFC form (the title itself, shared, when it is NFC already), compared by Unicode scalar
  // values: UTF-16 units would put U+FF5E after an emoji.
  QString nameKey;
  // The first eight bytes of nameKey's UTF-8 form, big-endian (zero-padded): they order as the scalar
  // values do, and most name comparisons end here, without reaching the string.
  quint64 namePrefix = 0;
  bool isAudio = false;

  static DownloadedRow make(std::shared_ptr<DownloadedInfo> info);
  // Orders two rows' titles as the scalar values of their NFC forms do.
  static bool nameLess(const DownloadedRow& a, const DownloadedRow& b);
};
