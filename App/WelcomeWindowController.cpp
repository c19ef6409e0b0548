/*
 * Gives SingleWindowController the start window's content, a starting size of 720 by 480, and a
 * title read from the settings key main_title.
 */
#include "App/WelcomeWindowController.h"

#include "Controllers/Welcome/WelcomeViewController.h"
#include "Services/Support/SettingInfo.h"

WelcomeWindowController::WelcomeWindowController()
    : SingleWindowController(WindowButtons{true, true, false}) {}

QWidget* WelcomeWindowController::makeContentViewController() {
  return new WelcomeViewController;
}

QSize WelcomeWindowController::initialSize() const {
  return QSize(720, 480);
}

QString WelcomeWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_title"));
}
