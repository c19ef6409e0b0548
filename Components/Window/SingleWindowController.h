#pragma once

#include "Components/Window/WindowController.h"

// A kind of window of which the program has one: its controller (Derived) is made with its window on the
// first show and lives until the process ends, like its window. Derived names this class a friend, so that
// only the first show makes it. Main thread only.
template <class Derived>
class SingleWindowController : public WindowController {
 public:
  // The one controller, null before the first show.
  static Derived* shared() { return shared_; }
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show() {
    if (Derived* controller = loadShared()) controller->showWindow();
  }

 protected:
  using WindowController::WindowController;

  // The one controller, with its window made now the first time.
  static Derived* loadShared() {
    if (!shared_) (new Derived)->loadWindow();
    return shared_;
  }

  // shared() answers from here on: the window and its screen exist.
  void windowDidLoad() override {
    shared_ = static_cast<Derived*>(this);
    WindowController::windowDidLoad();
  }

 private:
  static inline Derived* shared_ = nullptr;
};
