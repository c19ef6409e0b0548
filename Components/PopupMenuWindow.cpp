/*
 * Hosts an open popup menu in a frameless, translucent popup window. host() fills the window with
 * the menu through a zero-margin layout. A press outside the window's rectangle goes to
 * outsidePress instead of closing the window. closeEvent and hideEvent both lead to notifyClosed,
 * so closed runs at most once.
 */
#include "Components/PopupMenuWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "Components/PopupMenu.h"

PopupMenuWindow::PopupMenuWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  // The press that closes the popup is not replayed to the widget under it.
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_TranslucentBackground);
}

void PopupMenuWindow::host(PopupMenu* menu) {
  if (!menu) return;
  auto* pinned = new QVBoxLayout(this);
  pinned->setContentsMargins(0, 0, 0, 0);
  pinned->setSpacing(0);
  menu->setParent(this);
  menu->setGeometry(0, 0, width(), height());
  pinned->addWidget(menu);
  menu->show();
}

void PopupMenuWindow::mousePressEvent(QMouseEvent* event) {
  if (!rect().contains(event->position().toPoint())) {
    // QWidget would close a popup here; the menu decides for itself.
    event->accept();
    if (outsidePress) outsidePress();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PopupMenuWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  notifyClosed();
}

void PopupMenuWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  notifyClosed();
}

void PopupMenuWindow::notifyClosed() {
  // A close also hides the window, so both events arrive. The flag is never cleared, so closed
  // runs once in the window's lifetime.
  if (closedNotified_) return;
  closedNotified_ = true;
  if (closed) closed();
}
