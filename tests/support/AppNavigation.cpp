// Test programs whose screens open the application's windows: the navigation the application sets at launch,
// set before the first test, since these programs make screens without an AppDelegate.
#include <gtest/gtest.h>

#include "App/AppWindowNavigation.h"

namespace {

class AppNavigationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { AppWindowNavigation::install(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppNavigationEnvironment);

}  // namespace
