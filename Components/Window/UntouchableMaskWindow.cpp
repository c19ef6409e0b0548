/*
 * Sets up a frameless, shadowless, always-on-top window with a translucent background and zero
 * opacity, so it draws nothing visible.
 */
#include "Components/Window/UntouchableMaskWindow.h"

UntouchableMaskWindow::UntouchableMaskWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setWindowOpacity(0);
}
