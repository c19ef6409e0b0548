#pragma once

#include <QString>
#include <QUrl>

// Small media helpers the application shares with Fetchora.
class MediaServcie {
 public:
  // Text the host may append to converted file titles; set once at launch (to the empty text).
  static QString Convert_Suffix_Title();
  static void setConvert_Suffix_Title(const QString& text);

  // The file-name text the player loads for a media location: the local path of a file URL, the path itself
  // for a plain path, and the full address of anything else.
  static QString handleURL(const QUrl& url);
  static QString handleURL(const QString& pathOrUrl);
};
