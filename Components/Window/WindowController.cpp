/*
 * Makes and presents a controller's single MainWindow. loadWindow() builds it once from the
 * subclass hooks, then calls windowDidLoad(), which sets the title, the optional application menu
 * and the buttons. showWindow() restores, shows, raises and centres the window. One function-local
 * attacher is shared by all controllers.
 */
#include "Components/Window/WindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include "Components/Window/MainWindow.h"

namespace {

WindowController::ApplicationMenuAttacher& applicationMenuAttacher() {
  static WindowController::ApplicationMenuAttacher attacher;
  return attacher;
}

}  // namespace

void WindowController::setApplicationMenuAttacher(ApplicationMenuAttacher attacher) {
  applicationMenuAttacher() = std::move(attacher);
}

WindowController::WindowController(WindowButtons buttons, QObject* parent)
    : QObject(parent), buttons_(buttons) {}

WindowController::~WindowController() = default;

MainWindow* WindowController::window() const {
  return window_;
}

QWidget* WindowController::contentViewController() const {
  return window_ ? window_->centralWidget() : nullptr;
}

MainWindow* WindowController::loadWindow() {
  if (window_) return window_;
  auto* window = new MainWindow;
  // Closing hides: the controller's screen keeps its state (running downloads, typed texts) until the next
  // show.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setReleasesNativeWindowWhenClosed(releasesWindowWhenClosed());
  window->setCentralWidget(makeContentViewController());
  window->resize(initialSize());
  // Set before windowDidLoad(), because setupWindow() and the button setup do nothing while
  // window_ is null.
  window_ = window;
  windowDidLoad();
  return window_;
}

void WindowController::windowDidLoad() {
  setupWindow();
  if (window_) window_->setupWindowButtons(buttons_.close, buttons_.miniaturize, buttons_.zoom);
}

void WindowController::setupWindow() {
  if (!window_) return;
  window_->setWindowTitle(windowTitle());
  if (carriesApplicationMenu() && applicationMenuAttacher()) applicationMenuAttacher()(window_);
}

void WindowController::showWindow() {
  if (!window_) return;
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  // Centred before the first show too, so that a new window does not appear elsewhere first.
  if (!window_->isVisible()) centre(window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Centred again after show, because the frame geometry, which includes decorations, can differ
  // once the window is on screen.
  centre(window_);
}

void WindowController::centre(QWidget* window) {
  if (!window) return;
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  // For example, an 800 × 600 frame on a 1920 × 1040 available area at the origin gets its
  // top-left at (560, 220).
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}
