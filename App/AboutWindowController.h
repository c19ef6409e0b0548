#pragma once

#include "Components/Window/WindowController.h"

// The about window.
class AboutWindowController : public WindowController {
  Q_OBJECT

 public:
  // The one controller, null before the first show().
  static AboutWindowController* shared();
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show();

 protected:
  AboutWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  void windowDidLoad() override;
};
