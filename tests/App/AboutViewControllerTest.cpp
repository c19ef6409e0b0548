/*
 * Checks the about screen: once its window is shown with English chosen, its labels carry the
 * fixed title, version, links and maker, and its icon has a picture. The language is then switched
 * to Japanese and back, each switch posted as a changeLanguage notification, and the heading, the
 * window title and both link captions must follow within the same call.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "App/AboutWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Others/AboutViewController.h"
#include "OrnUITools/HoverButton.h"
#include "Platform/NotificationCenter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"

namespace {

TEST(AboutViewController, ShowsTitleVersionLinksAndMaker) {
  ShellTestSupport::ShellResources resources;
  SwitchLanguageUtil::setLanguage("en");
  AboutWindowController::show();
  // The screen is reached through the window controller's content controller; a failed cast gives
  // null, and the assertion stops the test before any label is read.
  auto* screen = qobject_cast<AboutViewController*>(AboutWindowController::shared()->contentViewController());
  ASSERT_NE(screen, nullptr);

  EXPECT_EQ(screen->versionLabel->text(), "Quillon\n Version: 1.0.0");
  EXPECT_EQ(screen->topLabel->text(), "About Quillon");
  EXPECT_EQ(screen->homeURLLabel->text(), "https://quillon.example/");
  EXPECT_EQ(screen->supportURLLabel->text(), "https://quillon.example/support");
  EXPECT_EQ(screen->companyTitleTextLabel->text(), "© Brantwell");
  EXPECT_FALSE(screen->iconImageView->pixmap().isNull());

  // The captions and the heading change at once, and the support caption keeps its colon in every language.
  for (const auto& [code, heading] :
       {std::pair{"ja", "Quillon について"}, std::pair{"en", "About Quillon"}}) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    EXPECT_EQ(screen->topLabel->text(), heading);
    EXPECT_EQ(screen->window()->windowTitle(), heading);
    EXPECT_EQ(screen->homeTitleLabel->text(), SwitchLanguageUtil::localizedString("home_page_title"));
    EXPECT_EQ(screen->supportTitleLabel->text(),
              SwitchLanguageUtil::localizedString("registration_support_url_label") + ":");
  }
}

}  // namespace
