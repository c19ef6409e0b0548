#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Who owns the files Fetchora leaves on disk while it works: hidden work folders of downloads, hidden
// temporary outputs of ffmpeg and the analysed-JSON folder. A process that is killed cannot tidy up, so each
// of these is claimed by its run, and a later launch removes what runs that are gone claimed, and nothing
// else: a name that merely looks like one of ours may be the user's, or an older version's that claimed
// nothing.
//
// The run is this process: a token of six letters or digits, and a lock file "<data>/.fetchora-owner-
// <token>.lock" on which the process holds an flock from its first use until it ends (the kernel lets go
// when it dies, however it dies). Work and analysed-JSON folders name their run in a file ".fetchora-owner"
// inside them. A temporary output is a file, which cannot hold such a file: its run lists it in
// "<data>/.fetchora-owner-<token>.claims" from before it is written until it is handed over or removed, with
// the folder it is written in, and carries the token in its name, which must match. That list is read back
// from disk at a later launch: a claimed file is removed only directly inside a folder the list names,
// reached without following a link.
namespace Fetchora::RunOwner {

// count letters or digits, at random: the unique part of Fetchora's hidden names.
QString randomLetters(int count);

// This process's token; the lock is taken on first use.
QString token();

// Where the lock files live: Fetchora's data folder (InfoJsonStore::folder()'s parent).
QString lockFolder();

// True while some process holds the lock of token (this process for its own token).
bool isAlive(const QString& token);

// Writes this process's token into "<folder>/.fetchora-owner".
bool markOwned(const QString& folder);
// The token written in a folder, or empty when there is none.
QString ownerOf(const QString& folder);

// Removes a folder that markOwned() marked, with everything in it, links removed and never followed. Its
// owner file goes last: a removal cut short (a kill, a file that would not go) leaves the folder marked, and
// a later launch finishes it. False when anything is left.
bool removeOwnedFolder(const QString& folder);
// Removes what such a folder holds but its owner file and the names in kept; the folder stays.
bool emptyOwnedFolder(const QString& folder, const QStringList& kept);
// Tests: called before each entry of an owned folder is removed; false stops the removal there, as a kill
// would. An empty function restores the plain removal.
void setRemovalStepForTesting(std::function<bool(const QString& path)> step);

// The hidden name ffmpeg writes to instead of target, in target's folder and with its extension:
// ".<file name>.quillon-<token>-<n>.<ext>", the file name cut between two graphemes where the whole would
// pass 255 bytes. It does not exist when it is given, and it is claimed as this run's until
// releaseTemporaryOutput(). Empty (logged) when the claim could not be written, or no lock backs it: nothing
// may be written then.
QString temporaryOutputPath(const QString& target);
// Drops the claim on a temporary output once it is no longer this run's to remove: renamed into place,
// removed, or found to be a file that something else made under that name.
void releaseTemporaryOutput(const QString& path);
// Whether a file name is one temporaryOutputPath() makes; its owner's token in *owner.
bool isTemporaryOutputName(const QString& fileName, QString* owner = nullptr);

// Removes, at launch, what runs that are no longer alive left behind, and only that: work folders
// (".fetchora-<id>-<xxxxxx>") directly inside the download folders whose owner file names such a run, the
// temporary outputs such a run claimed in the folders it named, and in the data folder its analysed-JSON
// folder (".fetchora-info-<pid>") and its own records. Links, folders without an owner file, unclaimed
// files and anything of a run that still runs are left alone. beforeRemoving, when given, is called with
// each such work folder before it goes, and keeps it by answering false. Answers the paths removed; *kept
// gets "<path>: <why>" for each claimed path or gone run's work folder that stays.
using FolderCheck = std::function<bool(const QString& workFolder)>;
QStringList removeLeftovers(const QStringList& downloadFolders, const FolderCheck& beforeRemoving = {},
                            QStringList* kept = nullptr);

}  // namespace Fetchora::RunOwner
