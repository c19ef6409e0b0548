#pragma once

#include <functional>

// The click catcher of a popup menu: every press outside the open menu comes here (the menu's window
// holds the pointer while it is open) and is swallowed after mouseClickEvent runs, so nothing under the
// menu is clicked.
class PopupMenuBackView {
 public:
  std::function<void()> mouseClickEvent;

  // A press outside the menu.
  void mouseDown() const {
    if (mouseClickEvent) mouseClickEvent();
  }
};
