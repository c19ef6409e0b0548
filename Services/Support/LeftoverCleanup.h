#pragma once

#include <QStringList>

// What runs of Quillon that were killed left behind (hidden work folders, temporary outputs, analysed JSON)
// is removed at launch, from the folders Quillon itself writes to: the download folders it offers, the
// output folders of the converter and its thumbnail folders. Whatever a live Quillon owns stays.
namespace LeftoverCleanup {

// The folders looked at: the stored and default download folders, the Desktop, Documents and Downloads
// folders the download menu offers, the stored and default converter output folders and the thumbnail
// folders.
QStringList downloadFolders();
QStringList outputFolders();

// Runs the clean-up on a worker thread and logs each removed path.
void runInBackground();

}  // namespace LeftoverCleanup
