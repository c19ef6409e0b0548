#pragma once

#include "Components/Window/SheetWindow.h"

// The window of the single-video option sheet.
class ClipSheetWindow : public SheetWindow {
  Q_OBJECT

 public:
  using SheetWindow::SheetWindow;
};
