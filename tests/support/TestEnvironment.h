#pragma once

#include <QString>

namespace TestEnvironment {

// Points HOME, XDG_*, TMPDIR and the resources at folders under root; keeps QT_QPA_PLATFORM when already set.
void prepare(const QString& root);

// The folder prepare() was given.
QString root();

// A new empty folder under the test's root, named name (under a folder of its own when name was taken).
QString makeFolder(const QString& name);

// Writes bytes to a file, creating its folder; returns false when that fails.
bool writeFile(const QString& path, const QByteArray& bytes);
// Sets a file's access and modification times to the nanosecond, as an edit at that moment would.
bool setModifiedTime(const QString& path, qint64 seconds, long nanoseconds);

}  // namespace TestEnvironment
