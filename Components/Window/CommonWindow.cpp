#include "Components/Window/CommonWindow.h"

#include <QEvent>
#include <QLayout>

CommonWindow::CommonWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) {
  titleBarAccessoryViewController_ = new TitlebarAccessoryViewController(this);
  addTitlebarAccessoryViewController(this, titleBarAccessoryViewController_);
}

void CommonWindow::layoutIfNeeded() {
  if (QLayout* own = layout()) own->activate();
  layoutWindowButtons();
}

void CommonWindow::layoutWindowButtons() {
  // The window manager draws the buttons and gives no way to move them: the missing-buttons case.
}

bool CommonWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  if (event->type() == QEvent::LayoutRequest) layoutWindowButtons();
  return handled;
}
