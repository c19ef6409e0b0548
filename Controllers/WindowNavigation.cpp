/*
 * Holds the navigation given to setCurrent() and falls back to one whose calls do nothing.
 */
#include "Controllers/WindowNavigation.h"

namespace {

WindowNavigation* currentNavigation = nullptr;

}  // namespace

WindowNavigation& WindowNavigation::current() {
  static WindowNavigation opensNothing;
  return currentNavigation ? *currentNavigation : opensNothing;
}

void WindowNavigation::setCurrent(WindowNavigation* navigation) {
  currentNavigation = navigation;
}
