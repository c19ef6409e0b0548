/*
 * Turns a TimingFunctionName into a QEasingCurve. Every name except linear becomes one cubic
 * Bézier segment from (0, 0) to (1, 1), with the two control points given in the switch.
 */
#include "OrnUITools/TimingFunction.h"

#include <QPointF>

namespace {

QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

}  // namespace

QEasingCurve easingCurve(TimingFunctionName name) {
  switch (name) {
    case TimingFunctionName::linear:
      return QEasingCurve(QEasingCurve::Linear);
    case TimingFunctionName::easeIn:
      return bezier(0.42, 0.0, 1.0, 1.0);
    case TimingFunctionName::easeOut:
      return bezier(0.0, 0.0, 0.58, 1.0);
    case TimingFunctionName::easeInEaseOut:
      return bezier(0.42, 0.0, 0.58, 1.0);
    case TimingFunctionName::systemDefault:
      break;
  }
  // systemDefault, and any value outside the enum, both reach this curve after the switch.
  return bezier(0.25, 0.1, 0.25, 1.0);
}
