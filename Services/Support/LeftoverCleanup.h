#pragma once

#include <QStringList>
#include <memory>

class ConvertedInfoTable;
class DownloadedInfoTable;

// What runs of Quillon that were killed left behind (hidden work folders, temporary outputs, analysed JSON)
// is removed at launch: only what such a run claimed as its own (Fetchora::LeftoverSweep). Whatever a live
// Quillon owns stays, and so does anything that merely looks like ours.
namespace LeftoverCleanup {

// The folders whose work folders are looked at besides those the gone runs listed: the stored and default
// download folders, and the Desktop, Documents and Downloads folders the download menu offers.
QStringList downloadFolders();

// Removes what runs that are gone left in downloads, in the folders they listed and in Fetchora's data
// folder. A file such a run had renamed into place but not yet recorded is recorded first
// (TaskEnd::recordNoted). Logs each path removed or kept, with why, one line each. A worker thread: it may
// wait for the database.
void run(const QStringList& downloads, const std::shared_ptr<DownloadedInfoTable>& downloaded,
         const std::shared_ptr<ConvertedInfoTable>& converted = {});

// run() on a worker thread, over downloadFolders() and the tables of the data folder.
void runInBackground();

}  // namespace LeftoverCleanup
