#pragma once

#include <QString>

// What goes into a name Quillon writes on disk. Titles come from web pages and file names from anywhere: they
// may hold line breaks, characters that make a name read backwards in a file manager ("clip\u202E4pm.exe"
// shows as "clipexe.mp4"), or run to thousands of characters, and a name the file system refuses means no
// file at all.
namespace Fetchora::FileNames {

// The longest name, in bytes, that Linux file systems take.
inline constexpr int kLimitBytes = 255;

// text without what a name should not hold: a run of line breaks or tabs becomes one space (none at either
// end), and every other control or format character goes. The joiners U+200C and U+200D and the emoji tag
// characters stay: some scripts and emoji are spelt with them, and they show nothing of their own.
QString cleaned(const QString& text);

// The longest start of text that fits in maxBytes of UTF-8 and ends between two graphemes: never inside a
// character, never a letter without its accent or one face of a family emoji.
QString cutToBytes(const QString& text, int maxBytes);

// start, cut as cutToBytes() does, followed by ending, within kLimitBytes: the start gives way so that the
// ending (a quality, a "-2", an extension) stays whole.
QString fitted(const QString& start, const QString& ending);

}  // namespace Fetchora::FileNames
