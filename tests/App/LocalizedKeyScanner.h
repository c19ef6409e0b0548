#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Finds the literal keys passed to localizedString(...) in C++ sources, for the check that both string
// tables hold every key the code asks for.
namespace LocalizedKeyScanner {

// key -> "file:line" of its first use, over every .cpp and .h under the given folders of root.
QMap<QString, QString> scan(const QString& root, const QStringList& folders);

// Keys of a ".strings" file; empty (and error set) when it cannot be read.
QSet<QString> tableKeys(const QString& path, QString* error = nullptr);

// Lines of a text file, trimmed, without blanks and "#" comments.
QStringList listFile(const QString& path);

}  // namespace LocalizedKeyScanner
