#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Fetchora {

class OpenedFolder;

// The note of a record still to write, in a task's work folder (TaskDisk): the record, and the file it is
// for, by its path and by the identity of the very file that was renamed into place, so that a later launch
// tells that file from one that took its name since. Any thread; no lock.
class TaskNote {
 public:
  static const QByteArray& fileName();

  // Writes the note of record for file (found at target) in the open work folder, whole beside it, then
  // renamed, so that a note is either there entire or not at all. Empty, or why not.
  static QString write(const OpenedFolder& work, const QString& target, const struct stat& file,
                       const QJsonObject& record);
  // Whether the open work folder holds a note.
  static bool isIn(const OpenedFolder& work);
  // The note in the open work folder; an empty one when it is none of ours.
  static TaskNote readFrom(const OpenedFolder& work);

  bool isEmpty() const { return note_.isEmpty(); }
  // The file the note is for, as it was noted.
  QString target() const;
  // The record it holds. An earlier version wrote a download's fields beside the file's.
  QJsonObject record() const;
  // Whether file is the very file the note was written for.
  bool names(const struct stat& file) const;

 private:
  explicit TaskNote(QJsonObject note) : note_(std::move(note)) {}

  QJsonObject note_;
};

}  // namespace Fetchora
