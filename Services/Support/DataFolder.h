#pragma once

#include <QString>

// The application's data folder: GenericDataLocation + "/<bundle id>". The log, the database, the recent
// formats and crash files all live there, so there is one place that names and creates it.
namespace DataFolder {

// Absolute path of the data folder; created (with its parents) on every call where it is missing.
// Creation may fail (a file in the way); the path is answered all the same and users of it fail in turn.
QString path();

// path() + "/" + name, for a file or folder inside the data folder.
QString filePath(const QString& name);

}  // namespace DataFolder
