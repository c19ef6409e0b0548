#include "Components/Window/MainWindow.h"

#include <QCloseEvent>
#include <QLayout>
#include <QTimer>

#include "Components/Window/TitlebarAccessoryViewController.h"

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
  if (flags == windowFlags()) return;
  const bool wasVisible = isVisible();
  setWindowFlags(flags);  // hides a shown window
  if (wasVisible) show();
}

void MainWindow::layoutIfNeeded() {
  if (QLayout* windowLayout = layout()) windowLayout->activate();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted() || !releasesNativeWindow_) return;
  // A hidden window would keep a pixel buffer of its whole size until it is shown again. Released once the
  // close has hidden it, and only if it is still hidden by then; Qt makes a new one at the next show, as it
  // does when a window is reparented.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible() && windowHandle()) destroy();
  });
}
