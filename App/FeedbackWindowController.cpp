#include "App/FeedbackWindowController.h"

#include "Controllers/Others/FeedbackViewController.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

FeedbackWindowController* gShared = nullptr;

}  // namespace

FeedbackWindowController::FeedbackWindowController() : WindowController(WindowButtons{true, true, false}) {}

FeedbackWindowController* FeedbackWindowController::shared() {
  return gShared;
}

void FeedbackWindowController::show() {
  if (!gShared) {
    // Lives until the process ends, like its window.
    (new FeedbackWindowController)->loadWindow();
  }
  if (gShared) gShared->showWindow();
}

QWidget* FeedbackWindowController::makeContentViewController() {
  return new FeedbackViewController;
}

QSize FeedbackWindowController::initialSize() const {
  return QSize(560, 600);
}

QString FeedbackWindowController::windowTitle() const {
  return SwitchLanguageUtil::localizedString("feedback_title");
}

void FeedbackWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}
