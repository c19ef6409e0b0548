/*
 * Main window that installs a title-bar accessory controller when it is built, and lets callers
 * choose the title-bar buttons. The window flags are rebuilt only when they change.
 */
#include "App/MainWindow.h"

#include <QLayout>

#include "App/TitlebarAccessoryViewController.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  titleBarAccessoryViewController_ = new TitlebarAccessoryViewController(this);
  addTitlebarAccessoryViewController(this, titleBarAccessoryViewController_);
}

MainWindow::~MainWindow() = default;

TitlebarAccessoryViewController* MainWindow::titleBarAccessoryViewController() const {
  return titleBarAccessoryViewController_;
}

void MainWindow::setupWindowButtons(bool close, bool miniaturize, bool zoom) {
  // Customised hints list every decoration wanted; the border and resizing stay.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (close) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
  if (miniaturize) flags |= Qt::WindowMinimizeButtonHint;
  if (zoom) flags |= Qt::WindowMaximizeButtonHint;
  // Unchanged flags return early, because setWindowFlags() would hide the window for nothing.
  if (flags == windowFlags()) return;
  const bool wasVisible = isVisible();
  setWindowFlags(flags);  // hides a shown window
  // Only a window that was on screen is shown again; a hidden one stays hidden.
  if (wasVisible) show();
}

void MainWindow::layoutIfNeeded() {
  if (QLayout* windowLayout = layout()) windowLayout->activate();
}
