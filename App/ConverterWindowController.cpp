/*
 * Supplies the converter window: a ConverterViewController wrapping a new ConvertedViewController
 * as its content, a starting size of 960 by 640 and the title from the "main_window_title"
 * setting.
 */
#include "App/ConverterWindowController.h"

#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Services/Support/SettingInfo.h"

ConverterWindowController::ConverterWindowController()
    : SingleWindowController(WindowButtons{true, true, false}) {}

QWidget* ConverterWindowController::makeContentViewController() {
  return new ConverterViewController(new ConvertedViewController);
}

QSize ConverterWindowController::initialSize() const {
  return QSize(960, 640);
}

QString ConverterWindowController::windowTitle() const {
  return SettingInfo::value(QStringLiteral("main_window_title"));
}
