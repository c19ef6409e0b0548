#pragma once

#include <QList>
#include <QRectF>

#include "OrnUITools/ShapeLayer.h"

class QAbstractAnimation;
class QSequentialAnimationGroup;
class QVariantAnimation;

// A small pink dot that grows from a point and wobbles. Its oval lies in the layer's y-up coordinates, so
// in its view it sits at the bottom-left. Every step lasts animationDuration; a grown dot keeps its size,
// and each wobble plays twice over whatever runs already (the newest animation is the one shown), as the
// tip has always looked. Main thread only.
class OvalLayer : public ShapeLayer {
 public:
  OvalLayer();
  ~OvalLayer() override;

  double animationDuration = 0.3;

  // From the point (5, 5) to the oval in (0, 0, 8, 8), held there.
  virtual void expand();
  // Squeezes the oval through four shapes and back, twice.
  virtual void wobble();

  // The rectangle of the oval shown now (y-up).
  QRectF ovalRect() const;

  // The grow animation (null before expand()) and the wobbles still running, oldest first.
  QVariantAnimation* expandAnimation() const { return expand_; }
  QList<QSequentialAnimationGroup*> wobbleAnimations() const { return wobbles_; }

 private:
  void showCurrent();

  QRectF modelRect_;
  QVariantAnimation* expand_ = nullptr;
  QList<QSequentialAnimationGroup*> wobbles_;
};
