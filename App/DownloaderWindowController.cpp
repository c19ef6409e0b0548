/*
 * Supplies the downloader window: a DownloaderViewController wrapping a new
 * DownloadedViewController as its content, a starting size of 960 by 640 and the title from the
 * "main_window_title" setting, the same as the converter's.
 */
#include "App/DownloaderWindowController.h"

#include "Controllers/Downloader/DownloadedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Services/Support/SettingInfo.h"

DownloaderWindowController::DownloaderWindowController()
    : SingleWindowController(WindowButtons{true, true, false}) {}

QWidget* DownloaderWindowController::makeContentViewController() {
  return new DownloaderViewController(new DownloadedViewController);
}

QSize DownloaderWindowController::initialSize() const {
  return QSize(960, 640);
}

QString DownloaderWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_window_title"));
}
