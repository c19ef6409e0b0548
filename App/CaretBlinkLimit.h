#pragma once

#include <QObject>
#include <QTimer>

// The text caret blinks while the user works at the keyboard or with the mouse, and stops (shown, still)
// once nothing has come for kIdleAfterMs: its blinking is a timer and a repaint of everything under it
// twice a second, and an idle window should wake for nothing. The next key, click or focus brings the
// blinking back. Main thread; one object watches the whole application.
class CaretBlinkLimit : public QObject {
 public:
  static constexpr int kIdleAfterMs = 10000;

  explicit CaretBlinkLimit(QObject* parent = nullptr, int idleAfterMs = kIdleAfterMs);
  ~CaretBlinkLimit() override;

  bool isBlinkStopped() const { return stopped_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stop();

  QTimer idle_;
  int flashTime_ = 0;  // the platform's, restored on input
  bool stopped_ = false;
};
