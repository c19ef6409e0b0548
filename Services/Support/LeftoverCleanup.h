#pragma once

#include <QStringList>

// What runs of Quillon that were killed left behind (hidden work folders, temporary outputs, analysed JSON)
// is removed at launch: only what such a run claimed as its own (Fetchora::RunOwner). Whatever a live Quillon
// owns stays, and so does anything that merely looks like ours.
namespace LeftoverCleanup {

// The folders whose work folders are looked at: the stored and default download folders, and the Desktop,
// Documents and Downloads folders the download menu offers. Temporary outputs are found through their
// runs' claims, wherever they were written.
QStringList downloadFolders();

// Runs the clean-up on a worker thread and logs each removed path.
void runInBackground();

}  // namespace LeftoverCleanup
