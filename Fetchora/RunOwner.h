#pragma once

#include <QString>
#include <QStringList>

// Who owns the files Fetchora leaves on disk while it works: hidden work folders of downloads, hidden
// temporary outputs of ffmpeg and the analysed-JSON folder. A process that is killed cannot tidy up, so
// each of these names an owner, and a later launch removes what belongs to owners that are gone.
//
// The owner is this process: a token of six letters or digits, and a lock file "<data>/.fetchora-owner-
// <token>.lock" on which the process holds an flock from its first use until it ends (the kernel lets go
// when it dies, however it dies). Work and analysed-JSON folders name their owner in a file ".fetchora-owner"
// inside them; a temporary output names it in its own name.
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

// The hidden name ffmpeg writes to instead of target, in target's folder and with its extension:
// ".<file name>.quillon-<token>-<n>.<ext>", the file name cut between two graphemes where the whole would
// pass 255 bytes. It does not exist when it is given.
QString temporaryOutputPath(const QString& target);
// Whether a file name is one temporaryOutputPath() makes; its owner's token in *owner.
bool isTemporaryOutputName(const QString& fileName, QString* owner = nullptr);

// Removes, at launch, what runs that are no longer alive left behind, and only that: work folders
// (".fetchora-<id>-<xxxxxx>") directly inside the download folders, temporary outputs directly inside the
// download and output folders, analysed-JSON folders (".fetchora-info-<pid>") and lock files in the data
// folder. Links, other names and anything whose owner still runs are left alone. Answers the paths removed.
QStringList removeLeftovers(const QStringList& downloadFolders, const QStringList& outputFolders);

}  // namespace Fetchora::RunOwner
