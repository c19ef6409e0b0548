#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class DownloaderInfo;

// What the option sheets and the downloading tab do with a task's work folder before its download starts.
// Only a folder that passes Fetchora's work-folder test, directly inside the task's target folder, is ever
// removed, and always recursively; anything else is reported, never touched. Any thread, one task at a time.
class TaskWorkFolder {
 public:
  // The folder the task downloads into: its target folder, or the folder of its finished file once the
  // job has named it (the target then names that file, made or not yet).
  static QUrl downloadFolderOf(const DownloaderInfo& task);
  // Removes the task's work folder. False with a reason when it is not the task's work folder (a missing
  // folder included) or could not be removed.
  static bool remove(const DownloaderInfo& task, QString* error = nullptr);
  // The same for a work folder that must lie directly inside downloadFolder (a task whose target already
  // names its finished file). The folder's owner mark goes last, so that a removal cut short leaves it to
  // the next launch. With kept names, only what the folder holds goes, but for them and its owner mark.
  static bool remove(const QUrl& workFolder, const QUrl& downloadFolder, QString* error = nullptr,
                     const QStringList& kept = {});

  // Why a work folder cannot go into a destination.
  enum class MoveRefusal {
    none,
    noWorkFolder,      // the task has no work folder, or no destination was given
    insideWorkFolder,  // the destination is the work folder or lies inside it
    noSuchFolder,      // the destination is no existing folder
    nameTaken,         // the destination already holds something named like the work folder
    notWritable,       // no folder can be made in the destination
    notMoved,          // the new folder was made, but the old one could not be removed
  };

  // Whether the task's work folder can go into destination, checked without making or removing anything
  // (the move itself may still find the destination unwritable). The folder that holds the work folder now
  // passes: there is nothing to move.
  static MoveRefusal checkMove(const DownloaderInfo& task, const QString& destination,
                               QString* error = nullptr);
  // Moves the task into destination: a new folder named like its work folder is made directly inside it
  // (failing when one exists), the old work folder is removed when there is one, and the task's work folder
  // and target folder become the new ones. The folder that holds the work folder now changes nothing and
  // succeeds. Whatever checkMove refuses is refused before anything is made. On any failure the task keeps
  // its folders, nothing new is left, and refusal says why.
  static bool moveInto(DownloaderInfo& task, const QString& destination, QString* error = nullptr,
                       MoveRefusal* refusal = nullptr);
};
