#pragma once

#include <QString>

// The application's data folder: GenericDataLocation + "/<bundle id>". The log, the database, the recent
// formats and crash files all live there, so there is one place that names and creates it.
//
// What lies there may tell where the user went (a tool's line in the log, the analysed pages, the events
// waiting to be sent): the folder and every folder in it are the user's alone (0700), and every file written
// there too (0600).
namespace DataFolder {

// Absolute path of the data folder; created (with its parents) on every call where it is missing, and made
// the user's alone when it is not (a folder an earlier version made open to all). Creation may fail (a file
// in the way); the path is answered all the same and users of it fail in turn.
QString path();

// path() + "/" + name, for a file or folder inside the data folder.
QString filePath(const QString& name);

// A folder of the data folder (or any folder given by its absolute path), made with its parents when missing
// and the user's alone (0700). False when it cannot be made or its mode not set.
bool makePrivateFolder(const QString& folder);

// Makes a file the user's alone (0600). False when it is missing or its mode cannot be set.
bool makePrivateFile(const QString& file);

}  // namespace DataFolder
