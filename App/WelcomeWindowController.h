#pragma once

#include "Components/Window/WindowController.h"

// The start window: the two ways in, the link to the product page, about and feedback.
class WelcomeWindowController : public WindowController {
  Q_OBJECT

 public:
  // The one controller, null before the first show().
  static WelcomeWindowController* shared();
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show();

 protected:
  WelcomeWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  void windowDidLoad() override;
};
