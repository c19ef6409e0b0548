#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Fetchora/Process/Descriptor.h"

namespace Fetchora {

// This run (this process) and what it claims on disk, so that a later launch removes what a run that is gone
// left, and nothing of a run that lives.
//
// The run is a token of six letters or digits, and a lock file "<data>/.fetchora-owner-<token>.lock" on
// which the process holds an flock from its first use until it ends (the kernel lets go when it dies,
// however it dies). A folder the run makes is marked with its token, and the run holds the mark's own lock
// (OwnerMark), so that whether its run lives is read from the folder, by a launch with any data folder. A
// hidden temporary output is a file, which cannot hold a mark: the run lists it in
// "<data>/.fetchora-owner-<token>.claims" from before it is written until it is named or removed, and the
// name carries the token. A launch removes a temporary output only as a gone run's list names it, and reads
// that list beside the lock that tells whether its run lives: one with another data folder never sees the
// list, and leaves the file. The same list names every folder the run made a work folder or a temporary
// output in, so that a later launch looks there too.
//
// Where locks do not work (a file system without them) the run cannot take its lock: that is said once, no
// lock file is left, and the run goes on without the guarantee. Its list is written all the same; a launch
// there cannot take the lock of a gone run either, and leaves what the list names.
//
// Any thread. Lock order (CONTRIBUTING.md): InfoJsonStore's folder lock, then the token lock, then the claims
// lock; the data-folder lock and the lock of the folders said to have no locks are leaves, taken under the
// token lock or InfoJsonStore's. Nothing is called back under any of them.
class RunClaims {
 public:
  // ---- Where the run's records are

  // Fetchora's data folder, set by the host; without it the XDG data location's "Fetchora" folder. The
  // run's lock file and list are there. When the host names another one once this run has its lock, the
  // run's lock and list move there at its next use.
  static void setDataFolder(const QString& folder);
  static QString dataFolder();

  // ---- This run

  // count letters or digits, at random.
  static QString randomLetters(int count);
  // Six letters or digits, as a token is.
  static bool isToken(const QString& text);
  // This process's token; the lock is taken on first use.
  static QString token();
  // Whether the run of token lives, as its lock in the data folder says (this process for its own token):
  // unknown when no lock file of it is there, or locks do not work there.
  enum class Life { alive, gone, unknown };
  static Life lifeOf(const QString& token);
  // True while some process holds the lock of token (this process for its own token).
  static bool isAlive(const QString& token);
  // A clean end of the run (called once the application object goes): when nothing of the run is left on
  // disk for a later launch (no work folder of its own in a folder it listed, no claimed file), its list and
  // lock file go; otherwise both stay, and the next launch finishes what they name. Nothing is claimed or
  // made under the run afterwards.
  static void endRun();

  // Lists folder (canonical) among the run's folders before anything of the run is made in it. False
  // (logged) when the list could not be written, or no lock backs it.
  static bool listFolder(const QString& folder);

  // The hidden name ffmpeg writes to instead of target, in target's folder and with its extension:
  // ".<file name>.quillon-<token>-<n>.<ext>", the file name cut between two graphemes where the whole would
  // pass 255 bytes. It does not exist when it is given, and it is claimed as this run's until
  // releaseTemporaryOutput(). Empty (logged) when the claim could not be written, or no lock backs it.
  static QString temporaryOutputPath(const QString& target);
  // Drops the claim once the output is no longer this run's to remove: named, removed, or someone else's.
  static void releaseTemporaryOutput(const QString& path);
  // Whether a file name is one temporaryOutputPath() makes; its owner's token in *owner.
  static bool isTemporaryOutputName(const QString& fileName, QString* owner = nullptr);

  // ---- Locks

  // An exclusive flock on fd, taken without waiting: 0, or the error (EWOULDBLOCK: someone holds it).
  static int tryLock(int fd);
  // Every lock taken through tryLock() fails with error, as where the file system has no locks; 0 lets
  // them be taken again.
  static void setLockFailureForTesting(int error);
  // Says once for folder that a lock could not be taken there for another reason than its being held: what
  // the lock was to guarantee does not hold there, and the run goes on without it.
  static void sayLocksDoNotWork(const QString& folder, int error);

  // ---- Runs that are gone, for a launch's sweep

  // A run's list as read back: the folders it wrote in, then the temporary outputs.
  struct Claims {
    bool namesFolders = false;  // false: written by a version that did not name them
    QStringList folders;
    QStringList files;
  };
  struct GoneRun {
    QString token;
    bool hadLockFile = false;
  };
  // The runs whose lock file or list lies in data and that are not alive.
  static QList<GoneRun> goneRunsIn(const QString& data);
  // Holds a gone run's lock for the time its leftovers are dealt with, so that another launch doing the same
  // at the same moment takes the run as alive and leaves them. Closed when the run is alive after all, or
  // (with why) when its lock cannot be taken there.
  static Descriptor takeOver(const QString& data, const QString& token, QString* why = nullptr);
  static Claims claimsOf(const QString& data, const QString& token);
  // Replaces a gone run's list (nothing left: the file goes). False when it could not be written.
  static bool rewriteClaims(const QString& data, const QString& token, const Claims& claims);
  static QString claimsPath(const QString& data, const QString& token);
  // Removes a gone run's lock file, once what its list named is dealt with; false when there was none.
  static bool removeLockFile(const QString& data, const QString& token);
  static QString lockPath(const QString& data, const QString& token);
};

}  // namespace Fetchora
