#include "App/ConverterWindowController.h"

#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Services/Support/SettingInfo.h"

namespace {

ConverterWindowController* gShared = nullptr;

}  // namespace

ConverterWindowController::ConverterWindowController() : WindowController(WindowButtons{true, true, false}) {}

ConverterWindowController* ConverterWindowController::shared() {
  return gShared;
}

void ConverterWindowController::show() {
  if (!gShared) {
    // Lives until the process ends, like its window.
    (new ConverterWindowController)->loadWindow();
  }
  if (gShared) gShared->showWindow();
}

QWidget* ConverterWindowController::makeContentViewController() {
  return new ConverterViewController(new ConvertedViewController);
}

QSize ConverterWindowController::initialSize() const {
  return QSize(960, 640);
}

QString ConverterWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_window_title"));
}

void ConverterWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}
