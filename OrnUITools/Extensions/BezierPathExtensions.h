#pragma once

#include <QPainterPath>
#include <QPointF>

// QPainterPath stands for both path kinds of the original, so "conversion" is an element-by-element copy:
// moves, lines and cubic curves keep their order and control points (a closed subpath is a line back to its
// start in Qt).
QPainterPath cgPath(const QPainterPath& path);

// A cubic curve to end with the two control points in the order given.
void addCurve(QPainterPath& path, const QPointF& to, const QPointF& controlPoint1,
              const QPointF& controlPoint2);
void addLine(QPainterPath& path, const QPointF& to);
