#pragma once

#include <sys/types.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DownloaderInfo;

namespace Fetchora {

// What a task leaves on disk, and who owns it: the one place that makes, reads back and removes it.
//
// A download or a conversion works in a hidden work folder ".fetchora-<id>-<6 letters or digits>" directly
// in the folder its file goes to (0700, its files 0600). The folder's path is made canonical once, when the
// folder is made: every path of the task (the folder, the file's final name, the note) is spelt from it, so
// that what a run writes and what a later launch reads back name one place in one way, whatever links the
// user's folders pass through.
//
// A process that is killed cannot tidy up, so what a task makes is claimed by its run, and a later launch
// removes what runs that are gone claimed, and nothing else: a name that merely looks like one of ours may be
// the user's, or an older version's. The run is this process: a token of six letters or digits, and a lock
// file "<data>/.fetchora-owner-<token>.lock" on which the process holds an flock from its first use until it
// ends (the kernel lets go when it dies, however it dies). A work folder names its run in a file
// ".fetchora-owner" inside it (its owner mark). A hidden temporary output is a file, which cannot hold a
// mark: its run lists it in "<data>/.fetchora-owner-<token>.claims" from before it is written until it is
// named or removed, and the name carries the token. The same list names every folder the run made a work
// folder or a temporary output in, so that a later launch looks there too.
//
// A finished file is two writes that no kill may part: it takes its final name by a rename, and its record
// is stored after. Every task ends here in one order: the record to write is noted in the work folder (with
// the identity of the very file being renamed), the file is renamed into place, the caller stores the
// record, the note goes, the folder goes (its owner mark last). A later launch that finds a note in a folder
// of a gone run hands it to the caller's record step, when the note names the very file its run renamed;
// a file is removed only when that step has shown it not to be media.
//
// Removal never follows a link: a folder is reached from the root one name at a time without following
// one, and what it holds is removed through the folder opened and checked, never by its path again.
//
// Any thread. Lock order: the token lock, then the claims lock; the token lock, then InfoJsonStore's
// data-folder lock. Nothing is called back under either.
class TaskDisk {
 public:
  // ---- This run

  // count letters or digits, at random.
  static QString randomLetters(int count);
  // This process's token; the lock is taken on first use.
  static QString token();
  // Where the lock files live: Fetchora's data folder (InfoJsonStore::folder()'s parent). When the host
  // names another one once this run has its lock, the run's lock and list move there at its next use.
  static QString lockFolder();
  // True while some process holds the lock of token (this process for its own token).
  static bool isAlive(const QString& token);
  // A clean end of the run (called once the application object goes): when nothing of the run is left on
  // disk for a later launch (no work folder of its own in a folder it listed, no claimed file), its list and
  // lock file go; otherwise both stay, and the next launch finishes what they name. Nothing is claimed or
  // made under the run afterwards.
  static void endRun();

  // A run-wide folder of ours that is not a task's (the analysed descriptions): marked as this run's, and
  // removed, mark last, as a work folder is. False when anything is left.
  static bool markOwned(const QString& folder);
  static QString ownerOf(const QString& folder);
  static bool removeOwnedFolder(const QString& folder, QString* why = nullptr);

  // The hidden name ffmpeg writes to instead of target, in target's folder and with its extension:
  // ".<file name>.quillon-<token>-<n>.<ext>", the file name cut between two graphemes where the whole would
  // pass 255 bytes. It does not exist when it is given, and it is claimed as this run's until
  // releaseTemporaryOutput(). Empty (logged) when the claim could not be written, or no lock backs it.
  static QString temporaryOutputPath(const QString& target);
  // Drops the claim once the output is no longer this run's to remove: named, removed, or someone else's.
  static void releaseTemporaryOutput(const QString& path);
  // Whether a file name is one temporaryOutputPath() makes; its owner's token in *owner.
  static bool isTemporaryOutputName(const QString& fileName, QString* owner = nullptr);

  // ---- One task

  // Makes the task's work folder in folder (made first when missing): 0700, marked as this run's, and
  // folder listed among the run's. None, with why, when it could not be made whole.
  static std::optional<TaskDisk> make(const QString& folder, qint64 taskID, QString* why = nullptr);
  // The work folder this run made at workFolder, spelt as make() gave it; none, with why, when nothing there
  // is a work folder of this run (gone, a link, another run's or nobody's).
  static std::optional<TaskDisk> of(const QString& workFolder, QString* why = nullptr);
  static std::optional<TaskDisk> of(const DownloaderInfo& task, QString* why = nullptr);

  // Named like a work folder, a real directory (not a link), directly inside downloadFolder (both spellings
  // resolved). Anything that fails this is never removed recursively.
  static bool isWorkFolder(const QString& folder, const QString& downloadFolder);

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
  // Removes the folder with everything in it, its owner mark last. Nothing there counts as removed.
  bool remove(QString* why = nullptr) const;
  // The same, but a folder that holds a note keeps it and its owner mark: a later launch stores the record.
  bool removeAllButNote(QString* why = nullptr) const;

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

  // ---- A launch

  // A note a gone run left: the record it was to store, for the file at target (directly in the work
  // folder's folder, the very file its run renamed, sizeBytes long).
  struct Note {
    QString workFolder;
    QString target;
    QJsonObject record;
    qint64 sizeBytes = 0;
  };
  enum class Recorded {
    done,      // the record is stored (or was already): the note and the folder go
    notMedia,  // the file was read and holds no media: it goes too, from the folder checked
    later,     // not now (say why): the note, and the folder with its mark, stay for a later launch
  };
  using RecordStep = std::function<Recorded(const Note& note, QString* said)>;

  struct Leftovers {
    QStringList removed;  // paths
    QStringList kept;     // "<path>: <why>", one line each, its path's control characters escaped
    QStringList said;     // what the record step said of each note
  };
  // Removes what runs that are no longer alive left: work folders directly inside the folders given and
  // inside every folder such a run listed, whose owner mark names such a run, each after its note went
  // through record; the temporary outputs such a run claimed, directly in a folder it listed; in the data
  // folder, its analysed-description folder and its own records. A folder being finished is locked, so that
  // two launches at once never finish one note twice. Links, folders without a mark, unclaimed files and
  // anything of a live run stay, each said in kept with why.
  static Leftovers removeLeftovers(const QStringList& folders, const RecordStep& record = {});

  // A path as one line of a log: control characters written as \n, \t, \xNN.
  static QString printable(const QString& path);

  // ---- Tests

  // Called before each entry of a folder of ours is removed; false stops the removal there, as a kill
  // would. An empty function restores the plain removal.
  static void setRemovalStepForTesting(std::function<bool(const QString& path)> step);
  // The steps of a task's end at which a test may stop the process as a kill would: the note is written
  // and the file not yet named; the file is named and its record not yet stored; the record is stored and
  // the note about to go.
  enum class EndStep { noted, named, recorded };
  static void setEndStepForTesting(std::function<void(EndStep)> reached);

 private:
  TaskDisk(QString folder, QString name) : folder_(std::move(folder)), name_(std::move(name)) {}
  // make() under a name of the caller's; *taken when something has that name already.
  static std::optional<TaskDisk> makeNamed(const QString& folder, const QString& name, QString* why,
                                           bool* taken);
  static void reached(EndStep step);

  QString folder_;  // canonical
  QString name_;    // the work folder's name in it
};

}  // namespace Fetchora
