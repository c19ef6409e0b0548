/*
 * Restyles labels and line edits by building a styled string from their current text with
 * OrnUITool and handing it to StyledTextChannel. Every function does nothing for a null field and
 * turns a missing font into a default QFont. Labels are read through
 * StyledTextChannel::currentText, line edits through text(). The gradient variants size the
 * gradient to the control's rect at the moment of the call. The overloads without an alignment
 * forward with natural alignment.
 */
#include "OrnUITools/Extensions/TextFieldExtensions.h"

#include <QLabel>
#include <QLineEdit>

#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/StyledText.h"

void setAttributedString(QLabel* field, const QColor& color, const std::optional<QFont>& font,
                         double lineHeight, OrnTextAlignment alignment) {
  if (!field) return;
  // The label's text comes from StyledTextChannel::currentText, not QLabel::text(), so the text
  // restyled is whatever that channel reports.
  StyledTextChannel::apply(field,
                           OrnUITool::getAttributedString(StyledTextChannel::currentText(field), color,
                                                          font.value_or(QFont()), lineHeight, alignment));
}

void setAttributedString(QLineEdit* field, const QColor& color, const std::optional<QFont>& font,
                         double lineHeight, OrnTextAlignment alignment) {
  if (!field) return;
  // The line edit is read straight from text(), so text set just before the call is the text that
  // gets styled.
  StyledTextChannel::apply(field, OrnUITool::getAttributedString(field->text(), color, font.value_or(QFont()),
                                                                 lineHeight, alignment));
}

void setAttributedPlaceholder(QLineEdit* field, const QColor& color, const std::optional<QFont>& font,
                              OrnTextAlignment alignment) {
  if (!field) return;
  // The placeholder is styled with line height 0 and goes through applyPlaceholder rather than
  // apply, so it is handled as placeholder, not field text.
  StyledTextChannel::applyPlaceholder(
      field,
      OrnUITool::getAttributedString(field->placeholderText(), color, font.value_or(QFont()), 0, alignment));
}

void setLinearGradientAttributedString(QLabel* field, const std::optional<QFont>& font,
                                       OrnTextAlignment alignment, const QList<QColor>& colors,
                                       const QList<double>& location, double angle) {
  if (!field) return;
  // The rect is read now. Give the label its final size before calling, or the gradient will span
  // a different box than the one shown.
  StyledTextChannel::apply(field, OrnUITool::getLinearGradientAttributedString(
                                      QRectF(field->rect()), StyledTextChannel::currentText(field),
                                      font.value_or(QFont()), alignment, colors, location, angle));
}

void setLinearGradientAttributedString(QLineEdit* field, const std::optional<QFont>& font,
                                       OrnTextAlignment alignment, const QList<QColor>& colors,
                                       const QList<double>& location, double angle) {
  if (!field) return;
  // The same as for labels: the gradient spans field->rect() as it is at this moment.
  StyledTextChannel::apply(field, OrnUITool::getLinearGradientAttributedString(
                                      QRectF(field->rect()), field->text(), font.value_or(QFont()), alignment,
                                      colors, location, angle));
}

void setLinearGradientAttributedString(QLabel* field, const std::optional<QFont>& font,
                                       const QList<QColor>& colors, const QList<double>& location,
                                       double angle) {
  // Forwards with natural alignment, the same default the plain-colour overloads use.
  setLinearGradientAttributedString(field, font, OrnTextAlignment::natural, colors, location, angle);
}

void setLinearGradientAttributedString(QLineEdit* field, const std::optional<QFont>& font,
                                       const QList<QColor>& colors, const QList<double>& location,
                                       double angle) {
  // Forwards with natural alignment, like the label overload above.
  setLinearGradientAttributedString(field, font, OrnTextAlignment::natural, colors, location, angle);
}
