#pragma once

#include "Components/Window/WindowController.h"

// The feedback form's window.
class FeedbackWindowController : public WindowController {
  Q_OBJECT

 public:
  // The one controller, null before the first show().
  static FeedbackWindowController* shared();
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show();

 protected:
  FeedbackWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  void windowDidLoad() override;
};
