#include "App/DownloaderWindowController.h"

#include "Controllers/Downloader/DownloadedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Services/Support/SettingInfo.h"

namespace {

DownloaderWindowController* gShared = nullptr;

}  // namespace

DownloaderWindowController::DownloaderWindowController()
    : WindowController(WindowButtons{true, true, false}) {}

DownloaderWindowController* DownloaderWindowController::shared() {
  return gShared;
}

void DownloaderWindowController::show() {
  if (!gShared) {
    // Lives until the process ends, like its window.
    (new DownloaderWindowController)->loadWindow();
  }
  if (gShared) gShared->showWindow();
}

QWidget* DownloaderWindowController::makeContentViewController() {
  return new DownloaderViewController(new DownloadedViewController);
}

QSize DownloaderWindowController::initialSize() const {
  return QSize(960, 640);
}

QString DownloaderWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_window_title"));
}

void DownloaderWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}
