#pragma once

#include <QBrush>
#include <QFont>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

#include "OrnUITools/OrnTextAlignment.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// A text with its style, the toolkit's attributed string: each run puts a foreground (a colour, or a gradient
// image as a texture brush), a font and a paragraph alignment with an optional maximum line height on a
// UTF-16 range. A text without runs carries no attributes at all.
struct StyledTextRun {
  qsizetype start = 0;
  qsizetype length = 0;
  QBrush foreground;
  QFont font;
  OrnTextAlignment alignment = OrnTextAlignment::natural;
  std::optional<double> maximumLineHeight;  // only text the toolkit paints itself honours it
};

struct StyledText {
  QString text;
  QList<StyledTextRun> runs;

  // One run over the whole text.
  static StyledText uniform(const QString& text, const QBrush& foreground, const QFont& font,
                            OrnTextAlignment alignment,
                            std::optional<double> maximumLineHeight = std::nullopt);

  // The run covering the whole text, when the text is styled as one.
  std::optional<StyledTextRun> wholeRun() const;

  // Rich text of the runs; every character is escaped, characters outside the runs keep baseFont.
  QString toHtml(const QFont& baseFont) const;
};

Q_DECLARE_METATYPE(StyledText)

// Puts a styled text on a control and keeps it there to be read back. The style travels through the
// control's palette role (labels WindowText, fields Text, buttons ButtonText), font and alignment, never a
// style sheet, and the text is always shown as plain text; only a multi-run label turns into rich text built
// from escaped runs (it stays a rich-text label until restyled: give it new text through the toolkit).
namespace StyledTextChannel {

void apply(QLabel* label, const StyledText& styled);
void apply(QLineEdit* field, const StyledText& styled);
void applyTitle(QAbstractButton* button, const StyledText& styled);
void applyPlaceholder(QLineEdit* field, const StyledText& styled);

// What was put on the widget last, if anything.
std::optional<StyledText> read(const QWidget* widget);
std::optional<StyledText> readPlaceholder(const QLineEdit* field);

// The label's text as its owner set it: a multi-run label shows rich text made from it.
QString currentText(const QLabel* label);

// The alignment a button's title is painted with (centred unless a styled title said otherwise).
Qt::Alignment titleAlignment(const QAbstractButton* button);

}  // namespace StyledTextChannel
