#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// What one stat() tells of a file's version: which file it is (device and inode), its size and its
// modification time to the nanosecond. An edit that keeps the size and lands in the same second still
// changes the nanoseconds; a replacement by rename changes the inode.
struct FileStamp {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedSeconds = 0;
  qint64 modifiedNanoseconds = 0;

  // None when the file cannot be looked at (missing, no permission) or is not a regular file.
  static std::optional<FileStamp> of(const QString& path);

  // True when the file was modified so close to `readAtSeconds` (wall-clock time just before its bytes were
  // read) that a later write within the file system's timestamp tick could leave every field unchanged.
  bool isRacy(qint64 readAtSeconds) const;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
