#pragma once

#include <QByteArray>
#include <QString>

namespace Fetchora {

class OpenedFolder;

// The file ".fetchora-owner" in a folder of ours (a task's work folder, the analysed descriptions' folder):
// it names the run that made the folder by its token (RunClaims), and is what makes the folder ours to
// remove once that run is gone. A folder goes with everything in it, its mark last, so that a removal cut
// short leaves the folder its gone run's to a later launch.
//
// Whether the run still lives is read from the mark itself: the run holds an flock on it from before it
// names the run until the folder goes (or the process ends, however it ends), so a launch tells a live
// run's folder from a gone one's whatever data folder either of them uses. A run keeps at most half the
// descriptors it may open for that; a mark beyond them, or where locks do not work, is said once in the log
// and its folder's life is then read from the run's lock in the data folder alone.
//
// Any thread. Its lock of the marks held is taken under no lock but InfoJsonStore's folder lock, and takes
// none.
class OwnerMark {
 public:
  static const QByteArray& fileName();

  // Marks a folder just made, and open, as this run's, and holds the mark's lock. where is the folder it is
  // in, as the log names it. Empty, or why not.
  static QString write(const OpenedFolder& folder, const QString& where);
  // The token the mark in an open folder names, or empty.
  static QString ownerIn(const OpenedFolder& folder);
  // Whether some process holds the lock of the mark in an open folder: its run lives. Unknown (and why)
  // when that cannot be read there (no locks, no mark any more).
  enum class Holder { held, free, unknown };
  static Holder holderOf(const OpenedFolder& folder, QString* why = nullptr);
  // Removes the folder open as work, named name in the open folder parent, with everything in it, its mark
  // last, and lets go of the mark's lock. shown is its path as a log line names it. Empty, or why not.
  static QString removeMarked(const OpenedFolder& parent, const QByteArray& name, const OpenedFolder& work,
                              const QString& shown);

  // A run-wide folder of ours that is not a task's (the analysed descriptions): marked as this run's, and
  // removed, mark last, as a work folder is. False when anything is left.
  static bool markOwned(const QString& folder);
  static QString ownerOf(const QString& folder);
  static bool removeOwnedFolder(const QString& folder, QString* why = nullptr);
};

}  // namespace Fetchora
