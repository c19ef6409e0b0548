#pragma once

#include <QString>

namespace Fetchora::WorkFolder {

// Makes a new hidden folder "<downloadFolder>/.fetchora-<taskID>-<6 random letters or digits>"; the path,
// or empty when it could not be made.
QString create(const QString& downloadFolder, qint64 taskID);

// True only for a real directory (not a link) named like the folders create() makes, directly inside
// downloadFolder. Anything that fails this must never be removed recursively.
bool isWorkFolder(const QString& folder, const QString& downloadFolder);

}  // namespace Fetchora::WorkFolder
