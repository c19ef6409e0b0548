#pragma once

#include "Components/Window/SingleWindowController.h"

// The downloader window. Closing it keeps its downloads running; the next show() brings back the same screen.
class DownloaderWindowController : public SingleWindowController<DownloaderWindowController> {
  Q_OBJECT

 protected:
  friend class SingleWindowController<DownloaderWindowController>;
  DownloaderWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
};
