#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "Fetchora/Process/LeftoverSweep.h"

class DownloaderInfo;

namespace Fetchora {

// What one task leaves on disk, and who owns it: the one place that makes and removes its work folder and
// the note of its record.
//
// A download or a conversion works in a hidden work folder ".fetchora-<id>-<6 letters or digits>" directly
// in the folder its file goes to (0700, its files 0600), marked as this run's (OwnerMark, RunClaims). The
// folder's path is made canonical once, when the folder is made: every path of the task (the folder, the
// file's final name, the note) is spelt from it, so that what a run writes and what a later launch reads
// back (LeftoverSweep) name one place in one way, whatever links the user's folders pass through.
//
// A finished file is two writes that no kill may part: it takes its final name by a rename, and its record
// is stored after. Every task ends here in one order: the record to write is noted in the work folder (with
// the identity of the very file being renamed, TaskNote), the file is renamed into place, the caller stores
// the record, the note goes, the folder goes (its owner mark last).
//
// Nothing of the task is reached by its path again once the folder is open: the folder is reached from the
// root one name at a time without following a link (OpenedFolder), and what it holds is made and removed
// through the folder opened and checked.
//
// Any thread; no lock of its own.
class TaskDisk {
 public:
  // What a launch hands a note a gone run left to (LeftoverSweep's).
  using Note = LeftoverSweep::Note;
  using Recorded = LeftoverSweep::Recorded;
  using RecordStep = LeftoverSweep::RecordStep;
  using Leftovers = LeftoverSweep::Leftovers;

  // Makes the task's work folder in folder (made first when missing): 0700, marked as this run's, and
  // folder listed among the run's. None, with why, when it could not be made whole.
  static std::optional<TaskDisk> make(const QString& folder, qint64 taskID, QString* why = nullptr);
  // The same under a name of the caller's (a task moved keeps its folder's name); *taken when something has
  // that name already.
  static std::optional<TaskDisk> makeNamed(const QString& folder, const QString& name, QString* why,
                                           bool* taken);
  // The work folder this run made at workFolder, spelt as make() gave it; none, with why, when nothing there
  // is a work folder of this run (gone, a link, another run's or nobody's).
  static std::optional<TaskDisk> of(const QString& workFolder, QString* why = nullptr);
  static std::optional<TaskDisk> of(const DownloaderInfo& task, QString* why = nullptr);

  // Named like a work folder, a real directory (not a link), directly inside downloadFolder (both spellings
  // resolved). Anything that fails this is never removed recursively.
  static bool isWorkFolder(const QString& folder, const QString& downloadFolder);
  // Whether a file name is one make() gives a work folder.
  static bool isWorkFolderName(const QString& name);

  // The folder the task's file goes to, canonical, and the work folder in it.
  const QString& folder() const { return folder_; }
  QString workFolder() const;

  // Notes record (the caller's, kept as it is) for the file output is, then gives output the name target,
  // directly in folder(), never replacing a file that has that name. Empty when it is named; else why not,
  // and then no note is left.
  QString name(const QString& output, const QString& target, const QJsonObject& record) const;
  // Whether a note of a record still to write is in the folder.
  bool hasNote() const;
  // The record is stored (or given up): the note goes. False, with why, when it stays.
  bool removeNote(QString* why = nullptr) const;
  // Removes target, a file directly in folder(), from the folder opened without a link.
  bool removeFile(const QString& target, QString* why = nullptr) const;
  // Removes the plain files directly in the work folder whose names which picks, but its owner mark and its
  // note. No folder there counts as none left.
  bool removeFilesWhere(const std::function<bool(const QString& name)>& which, QString* why = nullptr) const;
  // Removes the folder with everything in it, its owner mark last. Nothing there counts as removed.
  bool remove(QString* why = nullptr) const;
  // The same, but a folder that holds a note keeps it and its owner mark: a later launch stores the record.
  bool removeAllButNote(QString* why = nullptr) const;

  // The steps of a task's end at which a test may stop the process as a kill would: the note is written
  // and the file not yet named; the file is named and its record not yet stored; the record is stored and
  // the note about to go.
  enum class EndStep { noted, named, recorded };
  static void setEndStepForTesting(std::function<void(EndStep)> reached);

 private:
  TaskDisk(QString folder, QString name) : folder_(std::move(folder)), name_(std::move(name)) {}
  static void reached(EndStep step);

  QString folder_;  // canonical
  QString name_;    // the work folder's name in it
};

}  // namespace Fetchora
