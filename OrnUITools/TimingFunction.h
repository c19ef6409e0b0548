#pragma once

#include <QEasingCurve>

// The named timing curves of the original design, as cubic Béziers: the one place where a name becomes a
// curve, so that every animation of the program eases alike.
enum class TimingFunctionName { linear, easeIn, easeOut, easeInEaseOut, systemDefault };

QEasingCurve easingCurve(TimingFunctionName name);
