#pragma once

#include "Components/Window/WindowController.h"

// The downloader window. Closing it keeps its downloads running; the next show() brings back the same screen.
class DownloaderWindowController : public WindowController {
  Q_OBJECT

 public:
  // The one controller, null before the first show().
  static DownloaderWindowController* shared();
  // Brings the window forward, making it with its screen the first time, and centres it.
  static void show();

 protected:
  DownloaderWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  void windowDidLoad() override;
};
