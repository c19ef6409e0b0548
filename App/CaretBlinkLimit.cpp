#include "CaretBlinkLimit.h"

#include <QApplication>
#include <QEvent>

CaretBlinkLimit::CaretBlinkLimit(QObject* parent, int idleAfterMs)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
  idle_.setSingleShot(true);
  idle_.setInterval(idleAfterMs);
  connect(&idle_, &QTimer::timeout, this, &CaretBlinkLimit::stop);
  idle_.start();
  qApp->installEventFilter(this);
}

CaretBlinkLimit::~CaretBlinkLimit() {
  qApp->removeEventFilter(this);
  if (stopped_) QApplication::setCursorFlashTime(flashTime_);
}

void CaretBlinkLimit::stop() {
  // A platform whose caret does not blink has nothing to stop.
  if (flashTime_ <= 0) return;
  stopped_ = true;
  // Every caret shows still from here on: the text fields follow the style hint as it changes.
  QApplication::setCursorFlashTime(0);
}

bool CaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
      if (stopped_) {
        stopped_ = false;
        QApplication::setCursorFlashTime(flashTime_);
      }
      idle_.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
