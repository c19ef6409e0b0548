/*
 * Owns the single picker window. show makes the controller on first use, writes the caller into
 * the content view and shows the window. gShared is set by windowDidLoad or makeShared, and every
 * later show reuses that controller.
 */
#include "Controllers/Converter/Format/ConvertingFormatWindowController.h"

#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/Format/ConvertingFormatViewController.h"

namespace {

// A QPointer, so once the controller is destroyed it reads null and the next show builds a new
// one.
QPointer<ConvertingFormatWindowController> gShared;

}  // namespace

ConvertingFormatWindowController::ConvertingFormatWindowController(QObject* parent)
    : WindowController(WindowButtons{true, false, false}, parent) {
  loadWindow();
}

ConvertingFormatWindowController::~ConvertingFormatWindowController() {
  // The controller deletes the window it loaded when it is destroyed.
  delete window();
}

ConvertingFormatWindowController* ConvertingFormatWindowController::shared() {
  return gShared;
}

void ConvertingFormatWindowController::makeShared() {
  gShared = this;
}

void ConvertingFormatWindowController::show(const QString& caller) {
  if (!gShared) {
    // Lives until the process ends, like the application's other windows.
    new ConvertingFormatWindowController;
  }
  if (ConvertingFormatViewController* content = gShared ? gShared->formatViewController() : nullptr) {
    // caller is stored before the window shows, so choose reports it with the chosen format.
    content->caller = caller;
  }
  if (gShared) gShared->showWindow();
}

ConvertingFormatViewController* ConvertingFormatWindowController::formatViewController() const {
  return qobject_cast<ConvertingFormatViewController*>(contentViewController());
}

QWidget* ConvertingFormatWindowController::makeContentViewController() {
  return new ConvertingFormatViewController;
}

QSize ConvertingFormatWindowController::initialSize() const {
  // The width of 600 fits the four 150-wide tabs that set the content's minimum width.
  return QSize(600, 460);
}

QString ConvertingFormatWindowController::windowTitle() const {
  return QString();
}

void ConvertingFormatWindowController::windowDidLoad() {
  gShared = this;
  WindowController::windowDidLoad();
}

void ConvertingFormatWindowController::setupWindow() {
  if (MainWindow* shown = window()) {
    shown->setWindowTitle(QString());
    shown->setMouseTracking(true);
  }
}
