#pragma once

// The downloader's screen in the program's own window, as a user sees it, with its downloading tab's list
// read once: where the display tests of the downloading rows start. Queued tasks are not started on their
// own.
#include <QTest>

#include "Components/Window/MainWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Services/DownloadProcessService.h"
#include "support/Waits.h"

struct DownloaderScreen {
  MainWindow window;
  DownloaderViewController* home = nullptr;
  DownloadingViewController* tab = nullptr;

  // False when the window never came on screen.
  bool show(int width, int height) {
    DownloadProcessService::setAutoStartNextForTesting([] {});
    home = new DownloaderViewController;
    window.setCentralWidget(home);
    window.resize(width, height);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, Waits::kBound)) {
      return false;
    }
    tab = home->downloadingViewController();
    tab->reloadList();
    return true;
  }
};
