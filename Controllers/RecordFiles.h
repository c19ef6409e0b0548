#pragma once

#include <QString>
#include <QStringList>

// Deleting a listed record "with its files", the same in the finished and the converted lists: the media
// file goes first, then its pictures, and a record whose media file stays on disk stays too, since it still
// describes that file. What stayed is named to the user in one alert.
namespace RecordFiles {

// What became of one record's delete.
struct DeleteOutcome {
  bool deleted = false;    // the record's database rows are gone
  bool fileStays = false;  // kept on purpose: its media file could not be removed
  QStringList notRemoved;  // files that were to go and are still on disk (logged)
};

// Removes media and, when it is gone (by this call or before it), each picture that exists. The first
// failure ends the removals and is logged under function (a string literal).
// Answers the file whose removal failed (none when every removal asked for worked). Any thread.
QStringList remove(const QString& media, const QStringList& pictures, const char* function);

// True when the record's media file is among the files that stayed.
inline bool mediaStays(const QStringList& notRemoved, const QString& media) {
  return !notRemoved.isEmpty() && notRemoved.first() == media;
}

// The alert that names the files a delete left on disk; nothing when there are none. Main thread.
void alertNotRemoved(const QStringList& files);

}  // namespace RecordFiles
