#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Finds the keys that C++ sources look up, for the check that both string tables hold every key the code
// asks for. A key is a literal that is the whole key argument of localizedString(...) or
// LocalizedText::localized(...) (a text kept to be said in any language), or of a helper that
// hands one of its parameters to it (a free function in its own file and header, a member anywhere): the
// argument itself, a branch of a conditional, or a parameter's default. In a file that looks keys up from
// variables, a literal of the key shape (lower-case words joined by "_") listed in braces is a key of a
// table. Pieces joined at run time, comments, and literals given to anything else are not keys.
namespace LocalizedKeyScanner {

// key -> "file:line" of its first use, over every .cpp and .h under the given folders of root.
QMap<QString, QString> scan(const QString& root, const QStringList& folders);

// key -> "file:line" of its first use, for the keys read from Setting.plist: the literal that is the whole
// key argument of SettingInfo::value(...) or SettingInfo::arrayValue(...).
QMap<QString, QString> scanSettings(const QString& root, const QStringList& folders);

// Keys of a ".strings" file; empty (and error set) when it cannot be read.
QSet<QString> tableKeys(const QString& path, QString* error = nullptr);

// Lines of a text file, trimmed, without blanks and "#" comments.
QStringList listFile(const QString& path);

}  // namespace LocalizedKeyScanner
