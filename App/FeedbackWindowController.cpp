/*
 * Supplies the feedback window: a FeedbackViewController as its content, a starting size of 560 by
 * 600 and a title read from the localized "feedback_title" string.
 */
#include "App/FeedbackWindowController.h"

#include "Controllers/Others/FeedbackViewController.h"
#include "Services/Support/SwitchLanguageUtil.h"

FeedbackWindowController::FeedbackWindowController()
    : SingleWindowController(WindowButtons{true, true, false}) {}

QWidget* FeedbackWindowController::makeContentViewController() {
  return new FeedbackViewController;
}

QSize FeedbackWindowController::initialSize() const {
  return QSize(560, 600);
}

QString FeedbackWindowController::windowTitle() const {
  return SwitchLanguageUtil::localizedString("feedback_title");
}
