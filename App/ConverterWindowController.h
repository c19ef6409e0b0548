#pragma once

#include "Components/Window/WindowController.h"

// The converter window. Closing it keeps its conversions running; the next show() brings back the same
// screen.
class ConverterWindowController : public WindowController {
  Q_OBJECT

 public:
  // The one controller, null before the first show().
  static ConverterWindowController* shared();
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show();

 protected:
  ConverterWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  void windowDidLoad() override;
};
