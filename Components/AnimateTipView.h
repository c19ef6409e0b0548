#pragma once

#include <QWidget>
#include <memory>

#include "Components/OvalLayer.h"

class QTimer;

// The downloader home's tip that a finished item waits: a pink dot that grows, then wobbles every half
// second. The home hides the tip by hiding the view or by taking ovalLayer off its layer; either stops the
// wobbling, and startAnimation() shows and starts it again with the view's one timer. Main thread only.
class AnimateTipView : public QWidget {
  Q_OBJECT

 public:
  explicit AnimateTipView(QWidget* parent = nullptr);

  std::shared_ptr<OvalLayer> ovalLayer() const { return ovalLayer_; }

  virtual void startAnimation();
  // One wobble of the dot, as the timer asks every half second; stops the timer once the dot is gone.
  void wobbleOval();

  QTimer* wobbleTimer() const { return timer_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  std::shared_ptr<OvalLayer> ovalLayer_ = std::make_shared<OvalLayer>();
  QTimer* timer_ = nullptr;
};
