#pragma once

#include <QPointF>
#include <QPointer>

#include "Components/Window/SingleWindowController.h"
#include "Components/Window/WindowController.h"
#include "Services/Support/PlayerItemInfo.h"

class PlayerViewController;

// The player window: plays one file at a time, grows to the video's size, hides its controls and the
// pointer three seconds after the pointer starts moving, and stops the engine when it closes.
class PlayerWindowController : public SingleWindowController<PlayerWindowController> {
  Q_OBJECT

 public:
  // Plays item: when the player is idle it is kept and starts as the window comes on screen; otherwise the
  // running file stops and item starts at once. The window comes forward, centred.
  static void showPlayerWindow(const PlayerItemInfo& item);

  // Whether the window may close now; it also schedules the player's return to idle.
  bool windowShouldClose();

  void mouseMoved();
  void mouseEntered();
  void mouseExited();

  // True while a controls-hide timer is pending.
  bool cursorHideState = false;

  // How long the controls stay after the move that armed the timer.
  static constexpr int kHideDelayMs = 3000;

 protected:
  friend class SingleWindowController<PlayerWindowController>;
  PlayerWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  bool carriesApplicationMenu() const override { return false; }
  void windowDidLoad() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The player opens with an item only (showPlayerWindow()).
  using SingleWindowController::show;

  PlayerViewController* playerViewController() const;
  void restorePointer();
  QWidget* videoArea() const;

  // The view whose pointer is blank while the controls are hidden; null while the pointer shows.
  QPointer<QWidget> pointerHiddenOn_;
  // A move travels up the widget tree as copies; each move counts once.
  qulonglong lastMoveStamp_ = 0;
  QPointF lastMovePosition_;
};
