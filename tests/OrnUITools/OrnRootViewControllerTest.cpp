// The theme store and the base controller that follows theme and language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include "OrnUITools/OrnAppearance.h"
#include "OrnUITools/OrnRootViewController.h"
#include "OrnUITools/OrnSwitchLanguageHelper.h"
#include "OrnUITools/OrnSwitchThemeHelper.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/UserDefaults.h"
#include "ScopedResources.h"

namespace {

// Counts updateView calls, so each test can see which theme or language changes reached a
// controller.
class CountingController : public OrnRootViewController {
 public:
  void updateView() override { ++updates; }
  int updates = 0;
};

class ThemeTest : public ::testing::Test {
 protected:
  // Clears the helper's cached state and the stored theme. It also replaces the desktop appearance
  // with a lambda reading desktopDark, so a test can flip the desktop by assigning that field.
  void SetUp() override {
    OrnSwitchThemeHelper::resetForTesting();
    store().remove(OrnSwitchThemeHelper::userThemeKey());
    OrnAppearance::setProvider([this] { return desktopDark; });
  }
  void TearDown() override {
    OrnAppearance::setProvider(nullptr);
    // Puts the catalogue back to Light so the next test starts from a known mode.
    UIInfo::defaultInfo().setMode("Light");
    OrnSwitchThemeHelper::resetForTesting();
  }
  static UserDefaults& store() { return UserDefaults::suite(OrnSwitchThemeHelper::identifier()); }
  static void storeTheme(const QVariant& v) { store().set(OrnSwitchThemeHelper::userThemeKey(), v); }
  bool desktopDark = false;
};

TEST_F(ThemeTest, TheStoredIntegerDecidesTheTheme) {
  EXPECT_FALSE(store().contains(OrnSwitchThemeHelper::userThemeKey()));
  // Only a missing key is filled in, and it is filled with 0, meaning Automatic.
  OrnSwitchThemeHelper::initUserTheme();  // first start
  EXPECT_TRUE(store().contains(OrnSwitchThemeHelper::userThemeKey()));
  EXPECT_EQ(OrnSwitchThemeHelper::getCurrentTheme().value, 0);
  EXPECT_EQ(OrnSwitchThemeHelper::getCurrentTheme().theme, OrnThemeSetting::Automatic);

  struct Case {
    QVariant stored;
    long long value;
    OrnThemeSetting theme;
    bool dark;
  };
  // Both 1 and 7 read as Light. The text "2" is read as the number 2, while text that is not a
  // number falls back to 0, Automatic.
  const Case cases[] = {
      {qint64(2), 2, OrnThemeSetting::Dark, true},
      {qint64(1), 1, OrnThemeSetting::Light, false},
      {qint64(7), 7, OrnThemeSetting::Light, false},
      {QString("2"), 2, OrnThemeSetting::Dark, true},  // as a file keeps it
      {QString("dark"), 0, OrnThemeSetting::Automatic, false},
  };
  CountingController controller;
  desktopDark = true;  // a stored choice ignores the desktop
  for (const Case& c : cases) {
    storeTheme(c.stored);
    const auto current = OrnSwitchThemeHelper::getCurrentTheme();
    EXPECT_EQ(current.value, c.value) << c.stored.toString().toStdString();
    EXPECT_EQ(current.theme, c.theme) << c.stored.toString().toStdString();
    // Under Automatic the result depends on the desktop, so that case is checked after the loop.
    if (c.theme != OrnThemeSetting::Automatic) {
      EXPECT_EQ(controller.isDarkMode(), c.dark) << c.stored.toString().toStdString();
    }
  }
  storeTheme(qint64(0));
  EXPECT_TRUE(controller.isDarkMode());  // Automatic asks the desktop
  desktopDark = false;
  EXPECT_FALSE(controller.isDarkMode());
  // The stored 0 is left in place. After 2 is stored, the next init keeps 2 as well.
  OrnSwitchThemeHelper::initUserTheme();  // keeps an earlier choice
  storeTheme(qint64(2));
  OrnSwitchThemeHelper::initUserTheme();
  EXPECT_EQ(OrnSwitchThemeHelper::getCurrentTheme().value, 2);
}

TEST_F(ThemeTest, LoadingTheViewSetsTheCatalogueModeAndStartsListening) {
  // Never asks for its view, so it must receive no updates at all.
  CountingController notLoaded;
  storeTheme(qint64(2));
  CountingController controller;
  EXPECT_FALSE(controller.isViewLoaded());  // nothing happens before the view is asked for
  // The view is made on first request, and a second request returns the same widget. Loading sets
  // the catalogue mode from the stored Dark choice and records the dark state.
  QWidget* view = controller.view();
  ASSERT_TRUE(view);
  EXPECT_EQ(controller.view(), view);
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Dark");
  EXPECT_TRUE(controller.oldValueOfIsDarkMode());

  OrnSwitchThemeHelper::changeTheme(1);
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Light");
  EXPECT_EQ(controller.updates, 1);
  // The counter rising from 1 to 2 shows the controller is notified even when the value stays the
  // same.
  OrnSwitchThemeHelper::changeTheme(1);  // unchanged, still announced
  EXPECT_EQ(controller.updates, 2);

  // The mode is set by hand, and the language change afterwards must still leave it Dark.
  UIInfo::defaultInfo().setMode("Dark");
  OrnSwitchLanguageHelper::changeLanguage("en");
  EXPECT_EQ(controller.updates, 3);
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Dark");  // a language change leaves the mode alone
  EXPECT_EQ(notLoaded.updates, 0);

  {
    CountingController shortLived;
    // Loads the view so this controller starts listening, then destroys it when the block ends.
    shortLived.view();
  }
  OrnSwitchThemeHelper::changeTheme(2);  // a destroyed controller is not called
  EXPECT_EQ(controller.updates, 4);
}

TEST_F(ThemeTest, UnderAutomaticALayoutPassFollowsTheDesktop) {
  CountingController controller;
  QWidget* view = controller.view();
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Light");
  EXPECT_FALSE(controller.oldValueOfIsDarkMode());

  desktopDark = true;
  QEvent layout(QEvent::LayoutRequest);
  // Under Automatic a layout request re-reads the desktop. When the dark state changes, the
  // controller stores it, switches the catalogue to Dark and updates once.
  QApplication::sendEvent(view, &layout);
  EXPECT_TRUE(controller.oldValueOfIsDarkMode());
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Dark");
  EXPECT_EQ(controller.updates, 1);
  QApplication::sendEvent(view, &layout);  // nothing changed: nothing to do
  EXPECT_EQ(controller.updates, 1);

  storeTheme(qint64(1));  // a stored choice: layout passes leave the record alone
  desktopDark = false;
  QApplication::sendEvent(view, &layout);
  EXPECT_TRUE(controller.oldValueOfIsDarkMode());
  EXPECT_EQ(controller.updates, 1);
}

TEST_F(ThemeTest, StoreFollowsTheHostBundleIdentifier) {
  {
    ScopedResources resources({{"Host Bundle Identifier", "org.example.Host"}});
    // The reset comes after the scoped info is installed, so the identifier is worked out from the
    // host value. It becomes host + ".UserDefaults", and the key is that + ".SwitchThemeService".
    OrnSwitchThemeHelper::resetForTesting();
    EXPECT_EQ(OrnSwitchThemeHelper::identifier(), "org.example.Host.UserDefaults");
    EXPECT_EQ(OrnSwitchThemeHelper::userThemeKey(), "org.example.Host.UserDefaults.SwitchThemeService");
    OrnSwitchThemeHelper::changeTheme(2);
    EXPECT_EQ(UserDefaults::suite("org.example.Host.UserDefaults")
                  .object("org.example.Host.UserDefaults.SwitchThemeService")
                  .toLongLong(),
              2);
  }
  OrnSwitchThemeHelper::resetForTesting();
  // Once the scoped info is gone and the helper is reset, the identifier falls back to a fixed
  // name.
  EXPECT_EQ(OrnSwitchThemeHelper::identifier(), "OrnSwitchThemeHelperIdentifier");
  EXPECT_EQ(OrnSwitchThemeHelper::userThemeKey(), "OrnSwitchThemeHelperIdentifier.SwitchThemeService");
}

}  // namespace
