#pragma once

#include <QString>

class DownloaderInfo;

namespace Fetchora {

// A task's work folder moved into the folder chosen for its download before the download starts: the task
// keeps its folder's name, and its work folder is made anew there (marked, listed, spelt once: TaskDisk) and
// the old one removed. Any thread; no lock.
class TaskMove {
 public:
  // Why a work folder cannot go into a destination chosen before its download starts.
  enum class MoveRefusal {
    none,
    noWorkFolder,      // the task has no work folder, or no destination was given
    insideWorkFolder,  // the destination is the work folder or lies inside it
    noSuchFolder,      // the destination is no existing folder
    nameTaken,         // the destination already holds something named like the work folder
    notWritable,       // no folder can be made in the destination
    notMoved,          // the new folder was made, but the old one could not be removed
  };
  // Whether the task's work folder can go into destination, checked without making or removing anything.
  // The folder that holds the work folder now passes: there is nothing to move.
  static MoveRefusal checkMove(const DownloaderInfo& task, const QString& destination,
                               QString* error = nullptr);
  // Moves the task into destination: a work folder of the same name is made there (failing when one
  // exists), the old one removed, and the task's work folder and target folder become the new ones. On any
  // failure the task keeps its folders and nothing new is left.
  static bool moveInto(DownloaderInfo& task, const QString& destination, QString* error = nullptr,
                       MoveRefusal* refusal = nullptr);
};

}  // namespace Fetchora
