#include <gtest/gtest.h>

#include "Controllers/SuperViewController.h"
#include "OrnUITools/OrnSwitchLanguageHelper.h"

namespace {

class CountingScreen : public SuperViewController {
 public:
  void languageDidChange() override { ++changes; }
  int changes = 0;
};

}  // namespace

// The toolkit and the application are separate libraries over one Platform: a notice the toolkit posts must
// reach a screen of the application, which would not happen with a copy of Platform in each library.
TEST(PlatformOnce, TheToolkitsLanguageNoticeReachesTheApplicationsScreens) {
  CountingScreen screen;
  OrnSwitchLanguageHelper::changeLanguage("ja");
  EXPECT_EQ(screen.changes, 1);
}
