#pragma once

#include <QColor>
#include <QList>
#include <QSizeF>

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

// A size in the widget's device pixels and back (the screen's pixel ratio).
QSizeF convertSizeToBacking(const QWidget* view, const QSizeF& size);
QSizeF convertSizeFromBacking(const QWidget* view, const QSizeF& size);

// The widget tree below view, one line per widget with its class, name and geometry, on standard output.
void printSubtreeDescription(const QWidget* view);
// The same tree with each widget's layout, size hint and minimum and maximum sizes, for layout faults.
void printAutolayoutTrace(const QWidget* view);

// A borderless, transparent push button that takes no focus and shows the pointing hand: the screens' text
// and icon buttons, whose titles the toolkit styles. extraRules adds style rules such as padding or
// "text-align: left;".
QPushButton* makeFlatButton(QWidget* parent, const QString& extraRules = {});

// A label that shows its text as plain text: titles, names and server replies are never read as markup.
QLabel* makePlainLabel(QWidget* parent);
