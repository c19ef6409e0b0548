#pragma once

#include "Components/Window/SheetWindow.h"

// The window of the playlist option sheet.
class PlaylistSheetWindow : public SheetWindow {
  Q_OBJECT

 public:
  using SheetWindow::SheetWindow;
};
