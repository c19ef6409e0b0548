#pragma once

#include <QByteArray>
#include <QString>

namespace Fetchora {

class OpenedFolder;

// The file ".fetchora-owner" in a folder of ours (a task's work folder, the analysed descriptions' folder):
// it names the run that made the folder by its token (RunClaims), and is what makes the folder ours to
// remove once that run is gone. A folder goes with everything in it, its mark last, so that a removal cut
// short leaves the folder its gone run's to a later launch. Any thread.
class OwnerMark {
 public:
  static const QByteArray& fileName();

  // Marks a folder just made, and open, as this run's. Empty, or why not.
  static QString write(const OpenedFolder& folder);
  // The token the mark in an open folder names, or empty.
  static QString ownerIn(const OpenedFolder& folder);
  // Removes the folder open as work, named name in the open folder parent, with everything in it, its mark
  // last. shown is its path as a log line names it. Empty, or why not.
  static QString removeMarked(const OpenedFolder& parent, const QByteArray& name, const OpenedFolder& work,
                              const QString& shown);

  // A run-wide folder of ours that is not a task's (the analysed descriptions): marked as this run's, and
  // removed, mark last, as a work folder is. False when anything is left.
  static bool markOwned(const QString& folder);
  static QString ownerOf(const QString& folder);
  static bool removeOwnedFolder(const QString& folder, QString* why = nullptr);
};

}  // namespace Fetchora
