#pragma once

#include <QStringList>
#include <memory>

class DownloadedInfoTable;

// What runs of Quillon that were killed left behind (hidden work folders, temporary outputs, analysed JSON)
// is removed at launch: only what such a run claimed as its own (Fetchora::RunOwner). Whatever a live Quillon
// owns stays, and so does anything that merely looks like ours.
namespace LeftoverCleanup {

// The folders whose work folders are looked at: the stored and default download folders, and the Desktop,
// Documents and Downloads folders the download menu offers. Temporary outputs are found through their
// runs' claims, in the folders those runs wrote to.
QStringList downloadFolders();

// Removes what runs that are gone left in downloads and in Fetchora's data folder. A file such a run had
// renamed into place but not yet recorded is recorded first, into table (PendingRecord). Logs each path
// removed or kept, with why. A worker thread: it may wait for the database.
void run(const QStringList& downloads, const std::shared_ptr<DownloadedInfoTable>& table);

// run() on a worker thread, over downloadFolders() and the finished downloads of the data folder.
void runInBackground();

}  // namespace LeftoverCleanup
