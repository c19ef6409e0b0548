#pragma once

#include <QString>

class DownloadedInfoTable;

// A finished download is two writes that no kill may part: its file takes its final name by a rename, and
// its record goes into the database after. Just before the rename, the job notes in the task's work folder
// the record it is about to write and which file is being renamed (readable by the user only); the note goes
// once the record is stored, before the folder's owner mark. A later launch that finds a note in a work
// folder whose run is gone records the file under the final name when it is the very file that was renamed
// and reads as media, removes it when it is that file but does not read, and otherwise touches nothing: a
// file of that name that anyone else made is not ours.
namespace PendingRecord {

// What the record will say that only the task knows; the file tells the rest.
struct Entry {
  QString workFolder;
  QString target;  // the final name, directly in the work folder's parent
  QString title;
  QString videoQuality;
  QString audioQuality;
  QString subtitleFormat;
};

// The note's name in the work folder.
QString fileName();

// Notes entry in its work folder, with the identity of output, the file about to take the target's name.
// Empty when it was written, else why not: the rename must then not happen. Any thread.
QString write(const Entry& entry, const QString& output);

// Removes the note from workFolder; false (why in *error) when it is still there.
bool remove(const QString& workFolder, QString* error = nullptr);

// At launch, for the work folder of a run that is gone: finishes what its note left to do. True when the
// folder may go (no note, or it was dealt with); false keeps the folder for a later launch, since the record
// could not be written. What was done, in words for the log, in *done. A worker thread.
bool finish(const QString& workFolder, DownloadedInfoTable* table, QString* done);

}  // namespace PendingRecord
