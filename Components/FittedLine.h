#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QLabel;

// One line of text in a label of a row, at whatever width the row's layout gives the label: whole when it
// fits, else cut at the end with "…". The label asks its layout for no width of its own, so that no text,
// however long, can push the row wider than its list or a button of the row out of view. Main thread only.
namespace FittedLine {

// From now on the label shows line (on one line; isolated from the words around it when isolated, so that
// an outside text's direction reaches nothing beyond it), followed by suffix when the whole fits; cut to
// the label's width, and fitted again whenever its width or font changes. A text set on the label by other
// means is the label's until this is called again.
void show(QLabel* label, const QString& line, bool isolated, const QString& suffix = {});

// The same for a label that wraps its words: as many lines as its height holds, the last of them cut with
// "…" when the text goes on.
void showWrapped(QLabel* label, const QString& text, bool isolated);

// text broken into at most lines lines of width in font, at word boundaries where a word fits and anywhere
// between graphemes where one does not; when the text goes on past them, the last line is cut at a whole
// grapheme and ends in "…", within width.
QStringList wrapped(const QFont& font, const QString& text, int width, int lines);

// text as it fits width in font: whole, or cut at a whole grapheme and ended with "…", within width.
QString cutToWidth(const QFont& font, const QString& text, int width);

// What the label shows of line at width in its font.
QString fitted(const QLabel* label, const QString& line, bool isolated, const QString& suffix, int width);

}  // namespace FittedLine
