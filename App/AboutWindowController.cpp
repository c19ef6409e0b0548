/*
 * Supplies the about window's parts to SingleWindowController: an AboutViewController as its
 * content, a fixed starting size of 480 by 420 and a title read from the localized "about_title"
 * string.
 */
#include "App/AboutWindowController.h"

#include "Controllers/Others/AboutViewController.h"
#include "Services/Support/SwitchLanguageUtil.h"

// WindowButtons is built with its first flag set and the other two clear.
AboutWindowController::AboutWindowController() : SingleWindowController(WindowButtons{true, false, false}) {}

QWidget* AboutWindowController::makeContentViewController() {
  return new AboutViewController;
}

QSize AboutWindowController::initialSize() const {
  return QSize(480, 420);
}

QString AboutWindowController::windowTitle() const {
  return SwitchLanguageUtil::localizedString("about_title");
}
