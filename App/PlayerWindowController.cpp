#include "App/PlayerWindowController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "Components/Window/MainWindow.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Platform/Dispatch.h"

PlayerWindowController::PlayerWindowController() : SingleWindowController(WindowButtons{true, true, true}) {}

QWidget* PlayerWindowController::makeContentViewController() {
  return new PlayerViewController;
}

QSize PlayerWindowController::initialSize() const {
  return QSize(900, 506);
}

QString PlayerWindowController::windowTitle() const {
  return QString();
}

void PlayerWindowController::windowDidLoad() {
  SingleWindowController::windowDidLoad();
  if (MainWindow* shown = window()) {
    shown->setMouseTracking(true);
    // Moves over the video reach the widget under the pointer, never the window itself: watch them all,
    // also those of the host views each new file brings.
    qApp->installEventFilter(this);
  }
}

PlayerViewController* PlayerWindowController::playerViewController() const {
  return qobject_cast<PlayerViewController*>(contentViewController());
}

void PlayerWindowController::showPlayerWindow(const PlayerItemInfo& item) {
  PlayerWindowController* player = loadShared();
  if (!player) return;
  if (PlayerViewController* screen = player->playerViewController()) {
    if (!screen->playerItemInfo) {
      screen->playerItemInfo = item;
      // A window already on screen gets no new appearance to start the item.
      if (player->window()->isVisible()) screen->play(item);
    } else {
      screen->stopPlayer();
      screen->playerItemInfo = item;
      screen->play(item);
    }
  }
  player->showWindow();
}

bool PlayerWindowController::windowShouldClose() {
  PlayerViewController* screen = playerViewController();
  if (!screen) return false;
  QPointer<PlayerViewController> guard(screen);
  Dispatch::main().async([guard] {
    // A file played again before this step came has its window on screen: the step is for the one closed.
    if (!guard || guard->isVisible()) return;
    guard->playerItemInfo.reset();
    guard->stopPlayer();
  });
  return true;
}

void PlayerWindowController::mouseMoved() {
  restorePointer();
  PlayerViewController* screen = playerViewController();
  if (cursorHideState) {
    if (screen) screen->showWindow();
    return;
  }
  cursorHideState = true;
  QPointer<PlayerWindowController> self(this);
  QTimer::singleShot(kHideDelayMs, this, [self] {
    if (!self) return;
    if (PlayerViewController* content = self->playerViewController()) content->hideWindow();
    // On the video only: the pointer may have left the window before the timer fired, and then an
    // application-wide blank pointer would hide it over every other window.
    if (self->window() && self->window()->isVisible() && !self->pointerHiddenOn_) {
      if (QWidget* video = self->videoArea()) {
        video->setCursor(Qt::BlankCursor);
        self->pointerHiddenOn_ = video;
      }
    }
    self->cursorHideState = false;
  });
}

void PlayerWindowController::restorePointer() {
  if (pointerHiddenOn_) pointerHiddenOn_->unsetCursor();
  pointerHiddenOn_ = nullptr;
}

QWidget* PlayerWindowController::videoArea() const {
  PlayerViewController* screen = playerViewController();
  if (!screen) return nullptr;
  return screen->tempPlayView ? screen->tempPlayView.data() : static_cast<QWidget*>(screen);
}

void PlayerWindowController::mouseEntered() {
  if (PlayerViewController* screen = playerViewController()) screen->showWindow();
}

void PlayerWindowController::mouseExited() {
  restorePointer();
  if (PlayerViewController* screen = playerViewController()) screen->hideWindow();
}

bool PlayerWindowController::eventFilter(QObject* watched, QEvent* event) {
  MainWindow* shown = window();
  if (!shown) return false;
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget || widget->window() != shown) break;
      auto* move = static_cast<QMouseEvent*>(event);
      if (move->timestamp() == lastMoveStamp_ && move->globalPosition() == lastMovePosition_) break;
      lastMoveStamp_ = move->timestamp();
      lastMovePosition_ = move->globalPosition();
      mouseMoved();
      break;
    }
    case QEvent::Enter:
      if (watched == shown) mouseEntered();
      break;
    case QEvent::Leave:
      if (watched == shown) mouseExited();
      break;
    case QEvent::Close:
      if (watched == shown && !windowShouldClose()) {
        event->ignore();
        return true;
      }
      break;
    case QEvent::Hide:
      if (watched == shown) restorePointer();
      break;
    default:
      break;
  }
  return false;
}
