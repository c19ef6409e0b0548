#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

#include "Components/KTButton.h"

// Words on a screen that a user cannot read whole: a label whose text is larger than the room it is drawn
// in, or a button whose title is clipped or cut short with an ellipsis. Judged by the widget's own font
// metrics, as Qt lays the text out, so it holds for any font and language.
namespace CutTexts {

// Why the text of a label or button is not shown whole, or an empty text when it is.
inline QString whyCut(const QWidget* widget) {
  const auto describe = [&](const QString& text, const QString& why) {
    return QStringLiteral("%1 \"%2\": %3").arg(widget->objectName(), text, why);
  };
  if (const auto* button = qobject_cast<const KTButton*>(widget); button && button->isSetUp()) {
    if (button->shownTitle() != button->text())
      return describe(button->text(), "shown as " + button->shownTitle());
    return {};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->text().isEmpty()) return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat()) option.features |= QStyleOptionButton::Flat;
    int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    if (!option.icon.isNull()) room -= option.iconSize.width() + 4;
    const int needed = button->fontMetrics().horizontalAdvance(button->text());
    if (needed > room)
      return describe(button->text(), QStringLiteral("needs %1 px, has %2").arg(needed).arg(room));
    return {};
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
      return {};
    }
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // Laid out as the label lays it out: its breaks, and wrapped at its width when it wraps.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    int lines = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room.width());
      widest = std::max(widest, line.naturalTextWidth());
      ++lines;
    }
    layout.endLayout();
    // Each line counts the height of the label's own font: a fallback font (Japanese in a Latin font) draws
    // taller lines whose letters still fit.
    const int tall = lines * label->fontMetrics().height();
    if (widest > room.width() || tall > room.height()) {
      return describe(label->text(), QStringLiteral("needs %1 px wide in %2 lines (%3 px), has %4x%5")
                                         .arg(qCeil(widest))
                                         .arg(lines)
                                         .arg(tall)
                                         .arg(room.width())
                                         .arg(room.height()));
    }
    return {};
  }
  return {};
}

// Every label and button under root, root included, that is shown and does not show its text whole.
inline QStringList in(const QWidget* root) {
  QStringList cut;
  QList<const QWidget*> widgets{root};
  for (const QWidget* child : root->findChildren<QWidget*>()) widgets.append(child);
  for (const QWidget* widget : widgets) {
    if (!widget->isVisible()) continue;
    const QString why = whyCut(widget);
    if (!why.isEmpty()) cut.append(why);
  }
  return cut;
}

// For EXPECT_TRUE: passes when nothing under root is cut, and names what is.
inline ::testing::AssertionResult noneIn(const QWidget* root) {
  const QStringList cut = in(root);
  if (cut.isEmpty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cut short: " << cut.join("; ").toStdString();
}

}  // namespace CutTexts
