/*
 * Routes each WindowNavigation request to the matching window controller's static show call.
 * install() registers a function-local static instance as the current navigation, so it lives
 * until the program ends and calling install() again registers that same object.
 */
#include "App/AppWindowNavigation.h"

#include "App/AboutWindowController.h"
#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/FeedbackWindowController.h"
#include "App/PlayerWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/Window/MainWindow.h"

void AppWindowNavigation::install() {
  static AppWindowNavigation navigation;
  WindowNavigation::setCurrent(&navigation);
}

void AppWindowNavigation::showWelcome() {
  WelcomeWindowController::show();
}

void AppWindowNavigation::showDownloader() {
  DownloaderWindowController::show();
}

void AppWindowNavigation::showConverter() {
  ConverterWindowController::show();
}

void AppWindowNavigation::showAbout() {
  AboutWindowController::show();
}

void AppWindowNavigation::showFeedback() {
  FeedbackWindowController::show();
}

// The player is the only window shown with an item, passed on as it came.
void AppWindowNavigation::showPlayer(const PlayerItemInfo& item) {
  PlayerWindowController::showPlayerWindow(item);
}

// Returns null when DownloaderWindowController::shared() gives no controller, otherwise that
// controller's window.
QWidget* AppWindowNavigation::downloaderWindow() {
  DownloaderWindowController* controller = DownloaderWindowController::shared();
  return controller ? controller->window() : nullptr;
}
