/*
 * Stores a StyledText on a widget as a dynamic property and maps it onto the widget's palette,
 * font, alignment and text. Each apply stores the value first, so read and readPlaceholder return
 * the whole value even where the control can show only the first run. A label whose runs do not
 * form one whole run becomes rich text built by toHtml. Its markup is kept in a second property,
 * so currentText can tell it apart from text set later by other code. Both field setters end with
 * StyledPlaceholderView::refresh, which reads the stored placeholder back.
 */
#include "OrnUITools/StyledText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "OrnUITools/StyledPlaceholderView.h"

namespace {

constexpr char kStyledTextProperty[] = "_ornStyledText";
constexpr char kStyledPlaceholderProperty[] = "_ornStyledPlaceholder";
constexpr char kTitleAlignmentProperty[] = "_ornTitleAlignment";
constexpr char kRichTextProperty[] = "_ornRichText";

// Replaces only the horizontal part and keeps the widget's vertical one, or centres vertically
// when none is set: AlignTop|AlignLeft given AlignRight becomes AlignTop|AlignRight.
Qt::Alignment keepVertical(Qt::Alignment current, Qt::Alignment horizontal) {
  Qt::Alignment vertical = current & Qt::AlignVertical_Mask;
  if (vertical == 0) vertical = Qt::AlignVCenter;
  return vertical | horizontal;
}

// Works on a copy of the palette so that only the one role changes and all other roles stay as
// they were.
void setRoleBrush(QWidget* widget, QPalette::ColorRole role, const QBrush& brush) {
  QPalette palette = widget->palette();
  palette.setBrush(role, brush);
  widget->setPalette(palette);
}

}  // namespace

StyledText StyledText::uniform(const QString& text, const QBrush& foreground, const QFont& font,
                               OrnTextAlignment alignment, std::optional<double> maximumLineHeight) {
  StyledText styled;
  styled.text = text;
  styled.runs.append(StyledTextRun{0, text.size(), foreground, font, alignment, maximumLineHeight});
  return styled;
}

std::optional<StyledTextRun> StyledText::wholeRun() const {
  // For "Hello", one run from 0 with length 5 counts as whole; a run of length 4, or two runs,
  // does not.
  if (runs.size() == 1 && runs.first().start == 0 && runs.first().length == text.size()) {
    return runs.first();
  }
  return std::nullopt;
}

QString StyledText::toHtml(const QFont& baseFont) const {
  // Which run styles each UTF-16 unit; a later run wins where runs overlap.
  QList<int> owner(text.size(), -1);
  for (int r = 0; r < runs.size(); ++r) {
    const StyledTextRun& run = runs[r];
    const qsizetype end = std::min(text.size(), run.start + run.length);
    for (qsizetype i = std::max<qsizetype>(0, run.start); i < end; ++i) owner[i] = r;
  }

  QTextDocument document;
  document.setDefaultFont(baseFont);
  QTextCursor cursor(&document);
  if (!runs.isEmpty()) {
    QTextBlockFormat block;
    // The whole document takes the first run's alignment; the alignments of later runs are not
    // used.
    block.setAlignment(qtAlignment(runs.first().alignment));
    cursor.setBlockFormat(block);
  }
  qsizetype i = 0;
  while (i < text.size()) {
    // j stops at the first unit with another owner, so owner [0, 0, 1, 1] inserts "ab" and then
    // "cd".
    qsizetype j = i + 1;
    while (j < text.size() && owner[j] == owner[i]) ++j;
    QTextCharFormat format;
    // Units owned by no run get an empty format and so keep the document's baseFont.
    if (owner[i] >= 0) {
      const StyledTextRun& run = runs[owner[i]];
      format.setFont(run.font, QTextCharFormat::FontPropertiesAll);
      format.setForeground(run.foreground);
    }
    // The document escapes what it writes out: a run's text never becomes markup.
    cursor.insertText(text.mid(i, j - i), format);
    i = j;
  }
  return document.toHtml();
}

namespace StyledTextChannel {

void apply(QLabel* label, const StyledText& styled) {
  if (!label) return;
  label->setProperty(kStyledTextProperty, QVariant::fromValue(styled));
  const std::optional<StyledTextRun> whole = styled.wholeRun();
  // No runs, or one whole run, stays plain text styled through palette, font and alignment; with
  // no runs the label keeps its present style and only the text changes.
  if (styled.runs.isEmpty() || whole) {
    label->setTextFormat(Qt::PlainText);
    if (whole) {
      setRoleBrush(label, QPalette::WindowText, whole->foreground);
      label->setFont(whole->font);
      label->setAlignment(keepVertical(label->alignment(), qtAlignment(whole->alignment)));
    }
    label->setText(styled.text);
    return;
  }
  label->setAlignment(keepVertical(label->alignment(), qtAlignment(styled.runs.first().alignment)));
  label->setTextFormat(Qt::RichText);
  // Links in the generated markup are not opened by the label when clicked.
  label->setOpenExternalLinks(false);
  const QString html = styled.toHtml(label->font());
  // Kept so currentText can later recognise exactly this markup.
  label->setProperty(kRichTextProperty, html);
  label->setText(html);
}

void apply(QLineEdit* field, const StyledText& styled) {
  if (!field) return;
  field->setProperty(kStyledTextProperty, QVariant::fromValue(styled));
  // Without runs the field keeps its palette, font and alignment, and only the text is set.
  if (!styled.runs.isEmpty()) {
    // A line edit shows one style; the first run gives it.
    const StyledTextRun& run = styled.runs.first();
    setRoleBrush(field, QPalette::Text, run.foreground);
    field->setFont(run.font);
    field->setAlignment(keepVertical(field->alignment(), qtAlignment(run.alignment)));
  }
  // Skipping an equal text spares the field a setText, which would move the cursor to the end and
  // clear undo history.
  if (field->text() != styled.text) {
    field->setText(styled.text);
  }
  StyledPlaceholderView::refresh(field);
}

void applyTitle(QAbstractButton* button, const StyledText& styled) {
  if (!button) return;
  button->setProperty(kStyledTextProperty, QVariant::fromValue(styled));
  // Without runs the title is centred, the same fallback titleAlignment uses.
  Qt::Alignment alignment = Qt::AlignHCenter;
  if (!styled.runs.isEmpty()) {
    const StyledTextRun& run = styled.runs.first();
    setRoleBrush(button, QPalette::ButtonText, run.foreground);
    button->setFont(run.font);
    alignment = qtAlignment(run.alignment);
  }
  button->setProperty(kTitleAlignmentProperty, int(alignment));
  if (button->text() != styled.text) {
    button->setText(styled.text);
  }
  // The alignment lives only in a property, and changing a property does not repaint; update makes
  // the new alignment show.
  button->update();
}

void applyPlaceholder(QLineEdit* field, const StyledText& styled) {
  if (!field) return;
  field->setProperty(kStyledPlaceholderProperty, QVariant::fromValue(styled));
  // Qt's placeholder always gets the text; refresh then either recolours it or hides it behind the
  // overlay.
  field->setPlaceholderText(styled.text);
  StyledPlaceholderView::refresh(field);
}

std::optional<StyledText> read(const QWidget* widget) {
  if (!widget) return std::nullopt;
  const QVariant v = widget->property(kStyledTextProperty);
  // Only a value of exactly this metatype counts; anything else under the property name reads as
  // nothing, with no conversion.
  if (v.metaType() != QMetaType::fromType<StyledText>()) return std::nullopt;
  return v.value<StyledText>();
}

std::optional<StyledText> readPlaceholder(const QLineEdit* field) {
  if (!field) return std::nullopt;
  const QVariant v = field->property(kStyledPlaceholderProperty);
  if (v.metaType() != QMetaType::fromType<StyledText>()) return std::nullopt;
  return v.value<StyledText>();
}

QString currentText(const QLabel* label) {
  if (!label) return {};
  // Only the markup made here stands for the styled text; anything else set since is the text itself.
  if (label->textFormat() == Qt::RichText && label->text() == label->property(kRichTextProperty).toString()) {
    if (const std::optional<StyledText> styled = read(label)) return styled->text;
  }
  return label->text();
}

Qt::Alignment titleAlignment(const QAbstractButton* button) {
  const QVariant v = button ? button->property(kTitleAlignmentProperty) : QVariant();
  // A null button, or one never given a styled title, reads as centred.
  if (!v.isValid()) return Qt::AlignHCenter;
  return Qt::Alignment(v.toInt());
}

}  // namespace StyledTextChannel
