#pragma once

#include <QColor>
#include <QList>

class QLabel;
class QPushButton;
class QString;
class QWidget;

// Operations every screen may use on any widget.

// Draws the widget (children included) entirely in color, each pixel keeping its alpha. An invalid colour
// removes the tint.
void tint(QWidget* view, const QColor& color);

// Takes every direct child widget away at once (unparented and hidden now, deleted later), in order.
void removeAllSubviews(QWidget* view);

// Adds each widget as a child of view, in order, and shows it.
void addSubviews(QWidget* view, const QList<QWidget*>& subviews);

// The direct child widgets, then each child's own allSubviews in the same order.
QList<QWidget*> allSubviews(const QWidget* view);

// A borderless, transparent push button that takes no focus and shows the pointing hand: the screens' text
// and icon buttons, whose titles the toolkit styles. extraRules adds style rules such as padding or
// "text-align: left;".
QPushButton* makeFlatButton(QWidget* parent, const QString& extraRules = {});

// A label that shows its text as plain text: titles, names and server replies are never read as markup.
QLabel* makePlainLabel(QWidget* parent);
