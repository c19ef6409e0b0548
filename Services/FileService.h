#pragma once

#include <QString>
#include <QUrl>

// Folders on demand for the rest of the program: the application's folders at launch and the data folder
// when the database is first opened.
class FileService {
 public:
  // True when something (folder or file) exists at the location afterwards; an existing thing is left as it
  // is. A folder that cannot be made is logged and gives false.
  static bool createFolder(const QUrl& url);
  // path when nothing exists there (a dangling link counts as something), else the first
  // "<folder>/<base>-<n>.<suffix>" (n from 1) that is free, its base cut between two graphemes where the
  // number would take the name past 255 bytes.
  static QString freePath(const QString& path);
};
