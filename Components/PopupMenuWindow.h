#pragma once

#include <QWidget>
#include <functional>

class PopupMenu;

// The borderless popup window that carries an open menu. It holds the pointer while it is up: a press
// outside its rectangle goes to outsidePress (the menu's back view) and is swallowed, never closing the
// window by itself. Qt closing it (another window activated, Escape) runs closed once.
class PopupMenuWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PopupMenuWindow(QWidget* parent = nullptr);

  // Puts menu inside, filling the window.
  void host(PopupMenu* menu);

  std::function<void()> outsidePress;
  std::function<void()> closed;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void notifyClosed();
  bool closedNotified_ = false;
};
