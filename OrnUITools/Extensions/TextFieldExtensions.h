#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>

#include "OrnUITools/OrnTextAlignment.h"

class QLabel;
class QLineEdit;

// Restyle a label's or field's current text (set the text first). No font means the default font.
// The text stays plain text: markup in it is shown as written.

void setAttributedString(QLabel* field, const QColor& color, const std::optional<QFont>& font,
                         double lineHeight = 0, OrnTextAlignment alignment = OrnTextAlignment::natural);
void setAttributedString(QLineEdit* field, const QColor& color, const std::optional<QFont>& font,
                         double lineHeight = 0, OrnTextAlignment alignment = OrnTextAlignment::natural);

// The field's current placeholder (empty when it has none) in that colour, font and alignment.
void setAttributedPlaceholder(QLineEdit* field, const QColor& color, const std::optional<QFont>& font,
                              OrnTextAlignment alignment = OrnTextAlignment::natural);

// The current text filled with a linear gradient sized to the control's bounds.
void setLinearGradientAttributedString(QLabel* field, const std::optional<QFont>& font,
                                       OrnTextAlignment alignment, const QList<QColor>& colors,
                                       const QList<double>& location = {}, double angle = 0);
void setLinearGradientAttributedString(QLineEdit* field, const std::optional<QFont>& font,
                                       OrnTextAlignment alignment, const QList<QColor>& colors,
                                       const QList<double>& location = {}, double angle = 0);

// The same with natural alignment.
void setLinearGradientAttributedString(QLabel* field, const std::optional<QFont>& font,
                                       const QList<QColor>& colors, const QList<double>& location = {},
                                       double angle = 0);
void setLinearGradientAttributedString(QLineEdit* field, const std::optional<QFont>& font,
                                       const QList<QColor>& colors, const QList<double>& location = {},
                                       double angle = 0);

// A key where a colour belongs would turn into an invalid colour; refuse it at compile time.
template <typename Field, typename... Rest>
void setAttributedString(Field*, const char*, Rest&&...) = delete;
template <typename Field, typename... Rest>
void setAttributedString(Field*, const QString&, Rest&&...) = delete;
template <typename... Rest>
void setAttributedPlaceholder(QLineEdit*, const char*, Rest&&...) = delete;
template <typename... Rest>
void setAttributedPlaceholder(QLineEdit*, const QString&, Rest&&...) = delete;
