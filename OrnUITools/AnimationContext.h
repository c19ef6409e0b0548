#pragma once

#include <QByteArray>
#include <QVariant>
#include <functional>

#include "OrnUITools/TimingFunction.h"

class QObject;
class QPropertyAnimation;

// Implicit animation in the manner the widgets were designed around: changes made through animate() inside
// runAnimationGroup() share the group's duration and curve, and the completion runs once all of them ended.
// Main thread only.
class AnimationContext {
 public:
  static void runAnimationGroup(double seconds, TimingFunctionName timing,
                                const std::function<void()>& changes,
                                const std::function<void()>& completion = {});

  // Animates target's property to value: with the enclosing group's timing, or alone over 0.25 s with the
  // default curve. A newer animation of the same property replaces a running one at once.
  static QPropertyAnimation* animate(QObject* target, const QByteArray& property, const QVariant& value);
};
