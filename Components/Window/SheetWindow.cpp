/*
 * A frameless, translucent dialog, modal to its window, that moves on each show to the top of its
 * root window, centred across it.
 */
#include "Components/Window/SheetWindow.h"

#include <QShowEvent>

SheetWindow::SheetWindow(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_TranslucentBackground);
}

void SheetWindow::setRootWindow(QWidget* window) {
  rootWindow_ = window;
  if (window && parentWidget() != window) {
    setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
  }
}

QPoint SheetWindow::sheetPosition() const {
  if (!rootWindow_) return pos();
  const QRect root = rootWindow_->geometry();
  // With the root at x 100 and width 800, a 400-wide sheet goes to x 300, at the root's top y.
  return QPoint(root.x() + (root.width() - width()) / 2, root.y());
}

void SheetWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (rootWindow_) move(sheetPosition());
}
