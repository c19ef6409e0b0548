#include "App/AboutWindowController.h"

#include "Controllers/Others/AboutViewController.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

AboutWindowController* gShared = nullptr;

}  // namespace

AboutWindowController::AboutWindowController() : WindowController(WindowButtons{true, false, false}) {}

AboutWindowController* AboutWindowController::shared() {
  return gShared;
}

void AboutWindowController::show() {
  if (!gShared) {
    // Lives until the process ends, like its window.
    (new AboutWindowController)->loadWindow();
  }
  if (gShared) gShared->showWindow();
}

QWidget* AboutWindowController::makeContentViewController() {
  return new AboutViewController;
}

QSize AboutWindowController::initialSize() const {
  return QSize(480, 420);
}

QString AboutWindowController::windowTitle() const {
  return SwitchLanguageUtil::localizedString("about_title");
}

void AboutWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}
