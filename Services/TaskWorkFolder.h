#pragma once

#include <QString>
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
  // names its finished file).
  static bool remove(const QUrl& workFolder, const QUrl& downloadFolder, QString* error = nullptr);

  // Moves the task into destination: a new folder named like its work folder is made directly inside it
  // (failing when one exists), the old work folder is removed when there is one, and the task's work folder
  // and target folder become the new ones. A destination that is the work folder or lies inside it is
  // refused before anything is made. On any failure the task keeps its folders and nothing new is left.
  static bool moveInto(DownloaderInfo& task, const QString& destination, QString* error = nullptr);
};
