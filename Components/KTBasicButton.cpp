#include "Components/KTBasicButton.h"

#include <QEnterEvent>

KTBasicButton::KTBasicButton(QWidget* parent) : QPushButton(parent) {}

KTBasicButton::KTBasicButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void KTBasicButton::setup(double) {}

void KTBasicButton::updateBackground(bool) {}

void KTBasicButton::updateTitle(bool) {}

void KTBasicButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  isHover_ = true;
  if (status_) {
    setCursor(Qt::PointingHandCursor);
    updateBackground(true);
    updateTitle(true);
  } else {
    setCursor(Qt::ForbiddenCursor);
  }
}

void KTBasicButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  isHover_ = false;
  setCursor(Qt::ArrowCursor);
  // The background goes back to rest whatever the status, so the title must too, or it would keep the
  // colour of a background that is no longer there.
  updateBackground(false);
  updateTitle(false);
}
