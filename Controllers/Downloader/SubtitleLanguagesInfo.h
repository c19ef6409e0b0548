#pragma once

#include <QMap>
#include <QString>

// The names the single-video sheet shows for subtitle languages: the resource "Languages.plist", language
// code (lower case) to English name.
class SubtitleLanguagesInfo {
 public:
  // Read anew at every call. Only entries whose key and value are both texts count; a missing or unreadable
  // file, or one that is no dictionary, gives an empty map.
  static QMap<QString, QString> languages();
};
