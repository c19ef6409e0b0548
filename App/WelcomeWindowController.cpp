#include "App/WelcomeWindowController.h"

#include "Controllers/Welcome/WelcomeViewController.h"
#include "Services/Support/SettingInfo.h"

namespace {

WelcomeWindowController* gShared = nullptr;

}  // namespace

WelcomeWindowController::WelcomeWindowController() : WindowController(WindowButtons{true, true, false}) {}

WelcomeWindowController* WelcomeWindowController::shared() {
  return gShared;
}

void WelcomeWindowController::show() {
  if (!gShared) {
    // Lives until the process ends, like its window.
    (new WelcomeWindowController)->loadWindow();
  }
  if (gShared) gShared->showWindow();
}

QWidget* WelcomeWindowController::makeContentViewController() {
  return new WelcomeViewController;
}

QSize WelcomeWindowController::initialSize() const {
  return QSize(720, 480);
}

QString WelcomeWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_title"));
}

void WelcomeWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}
