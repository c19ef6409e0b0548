/*
 * Copies a QPainterPath element by element, and adds curve and line helpers that take the end
 * point first.
 */
#include "OrnUITools/Extensions/BezierPathExtensions.h"

QPainterPath cgPath(const QPainterPath& path) {
  QPainterPath copy;
  copy.setFillRule(path.fillRule());
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        copy.moveTo(e);
        break;
      case QPainterPath::LineToElement:
        copy.lineTo(e);
        break;
      case QPainterPath::CurveToElement:
        // A curve element is the first control point, followed by two data elements: the second
        // control point and the end point. The three make one cubicTo, and i skips the two data
        // elements. A curve without both is dropped.
        if (i + 2 < path.elementCount()) {
          copy.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
          i += 2;
        }
        break;
      case QPainterPath::CurveToDataElement:
        break;  // consumed with its curve
    }
  }
  return copy;
}

void addCurve(QPainterPath& path, const QPointF& to, const QPointF& controlPoint1,
              const QPointF& controlPoint2) {
  // cubicTo takes the control points first and the end point last.
  path.cubicTo(controlPoint1, controlPoint2, to);
}

void addLine(QPainterPath& path, const QPointF& to) {
  path.lineTo(to);
}
