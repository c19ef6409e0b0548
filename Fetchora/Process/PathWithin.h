#pragma once

#include <sys/stat.h>

#include <QString>

// A path read back from a file of ours (a claims list, a note of a record to write) may have been written
// by an older version, cut short, or changed by someone else: before anything is read, kept or removed
// through it, it must name an entry directly inside the folder it belongs to, and no symbolic link on the way
// may lead it elsewhere. Any thread; no lock is taken.
namespace Fetchora::PathWithin {

enum class Found {
  file,      // a plain file, looked at without following a link
  missing,   // the folder is there, the entry is not
  noFolder,  // the folder itself is not there (a drive not mounted)
  refused,   // anything else: outside the folder, a link on the way or at the end, not a plain file
};

struct Look {
  Found found = Found::refused;
  QString why;  // for anything but a file: why, in words for the log
  struct stat info {};
};

// path and folder are absolute; "." and ".." in them are resolved as text, never through the disk. path must
// then lie directly in folder. Each folder from the root down is opened without following a link.
Look look(const QString& path, const QString& folder);

// Removes path when look() finds a plain file there, from the folder it opened. Empty when it was removed,
// else why not (a missing file included).
QString removeFile(const QString& path, const QString& folder);

}  // namespace Fetchora::PathWithin
