#pragma once

#include <QMainWindow>
#include <QPointer>

#include "Components/Window/TitlebarAccessoryViewController.h"

// A resizable application window with close and minimise buttons and no maximise button, carrying the
// title-bar accessory. The title bar is the window manager's; Qt offers no handle on its buttons, so
// layoutWindowButtons() finds none and leaves them where the window manager puts them. Main thread only.
class CommonWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit CommonWindow(QWidget* parent = nullptr);

  TitlebarAccessoryViewController* titleBarAccessoryViewController() const {
    return titleBarAccessoryViewController_;
  }

  // Lays the window out now, then places its title-bar buttons.
  void layoutIfNeeded();
  // Places the close and minimise buttons; does nothing when the window has no such buttons to reach,
  // which is always the case under Qt.
  virtual void layoutWindowButtons();

 protected:
  bool event(QEvent* event) override;

 private:
  QPointer<TitlebarAccessoryViewController> titleBarAccessoryViewController_;
};
