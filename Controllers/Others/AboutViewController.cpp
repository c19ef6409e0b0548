/*
 * Builds the about screen once in the constructor, then re-applies every text, colour and font
 * through setupAppearance at each appearance and language change. The widget tree is fixed: a
 * 44-pixel top bar over a body holding the icon, the version, a translucent panel with two link
 * rows, and the maker's line. The two link buttons open the localised home and support addresses
 * through PageOpener, but only when those texts form a valid address.
 */
#include "Controllers/Others/AboutViewController.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Components/ViewHelpers.h"
#include "Controllers/PageOpener.h"
#include "Controllers/ProductGroup.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/StyledText.h"
#include "OrnUITools/UIInfo.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/Support/SystemFacts.h"
#include "Services/Support/WebAddress.h"

namespace {

// Flat, never focused and with a pointing-hand cursor, so the button reads as a link rather than a
// push button.
HoverButton* linkButton(QWidget* parent) {
  auto* button = new HoverButton(parent);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The text comes from the language tables. Anything WebAddress::from cannot turn into a valid URL
// is ignored, with no message.
void openIfAddress(const QString& text, const char* function) {
  const QUrl url = WebAddress::from(text);
  if (url.isValid()) PageOpener::open(url, function);
}

}  // namespace

AboutViewController::AboutViewController(QWidget* parent) : SuperViewController(parent) {
  topView = new QWidget(this);
  topView->setFixedHeight(44);
  topLabel = makePlainLabel(topView);
  auto* topLayout = new QHBoxLayout(topView);
  topLayout->addWidget(topLabel);

  bottomBgView = new QWidget(this);
  iconImageView = new QLabel(bottomBgView);
  iconImageView->setAlignment(Qt::AlignCenter);
  versionLabel = makePlainLabel(bottomBgView);

  transparentView = new QWidget(bottomBgView);
  homeTitleLabel = makePlainLabel(transparentView);
  homeURLLabel = linkButton(transparentView);
  supportTitleLabel = makePlainLabel(transparentView);
  supportURLLabel = linkButton(transparentView);
  // Two columns: titles on the left and links pinned to the right, inside 20- and 12-pixel
  // margins.
  auto* links = new QGridLayout(transparentView);
  links->setContentsMargins(20, 12, 20, 12);
  links->setVerticalSpacing(6);
  links->addWidget(homeTitleLabel, 0, 0);
  links->addWidget(homeURLLabel, 0, 1, Qt::AlignRight);
  links->addWidget(supportTitleLabel, 1, 0);
  links->addWidget(supportURLLabel, 1, 1, Qt::AlignRight);

  companyTitleTextLabel = makePlainLabel(bottomBgView);

  auto* bottomLayout = new QVBoxLayout(bottomBgView);
  bottomLayout->setContentsMargins(24, 20, 24, 16);
  bottomLayout->setSpacing(12);
  bottomLayout->addWidget(iconImageView);
  bottomLayout->addWidget(versionLabel);
  // The stretches above and below the links keep the panel centred in the space between the
  // version and the maker's line.
  bottomLayout->addStretch();
  bottomLayout->addWidget(transparentView);
  bottomLayout->addStretch();
  bottomLayout->addWidget(companyTitleTextLabel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(topView);
  // Stretch factor 1 lets the body take all the height below the fixed top bar.
  layout->addWidget(bottomBgView, 1);
}

void AboutViewController::viewWillAppear() {
  // The base class runs first, then the look is redone, so every appearance shows the current
  // language and colours.
  SuperViewController::viewWillAppear();
  setupAppearance();
}

void AboutViewController::languageDidChange() {
  // Only the look is redone here. That also re-reads every localised text, including both link
  // addresses.
  setupAppearance();
}

QString AboutViewController::versionText() {
  return SettingInfo::value(QStringLiteral("main_title")) + QStringLiteral("\n Version: ") +
         SystemFacts::bundleText(QStringLiteral("CFBundleShortVersionString"));
}

void AboutViewController::setupAppearance() {
  applyScreenBackground(this, topView);

  const QString heading = SwitchLanguageUtil::localizedString("about_title");
  OrnUITool::setTextAttribute(topLabel, heading, UIKey("TextColor#1"), UIKey("Font#16"),
                              OrnTextAlignment::center);
  // The heading becomes the window title only when this screen sits inside another top-level
  // window. When the screen is its own window, the title is left as it is.
  if (window() != this) window()->setWindowTitle(heading);

  // The icon is drawn at a fixed 96 by 96 pixels on every pass.
  iconImageView->setPixmap(NamedImage::named(QStringLiteral("AppIcon")).pixmap(QSize(96, 96)));
  StyledTextChannel::apply(
      versionLabel, OrnUITool::getAttributedString(versionText(), getColor("TextColor#1"), getFont("Font#16"),
                                                   0, OrnTextAlignment::center));

  // White at 10% opacity with radius 0, so the link panel shows a little lighter than the
  // background behind it.
  setBackground(transparentView, QColor::fromRgbF(1, 1, 1, 0.1), 0);

  OrnUITool::setTextAttribute(homeTitleLabel, SwitchLanguageUtil::localizedString("home_page_title"),
                              UIKey("TextColor#1"), UIKey("Font#14"), OrnTextAlignment::left);
  OrnUITool::setTitleAttribute(homeURLLabel, SwitchLanguageUtil::localizedString("home_page_url"),
                               UIKey("TextColor#4"), UIKey("Font#14"), OrnTextAlignment::right);
  setAction(homeURLLabel, this, &AboutViewController::homeURLButtonAction);

  OrnUITool::setTextAttribute(supportTitleLabel,
                              SwitchLanguageUtil::localizedString("registration_support_url_label") + ":",
                              UIKey("TextColor#1"), UIKey("Font#14"), OrnTextAlignment::left);
  OrnUITool::setTitleAttribute(supportURLLabel, SwitchLanguageUtil::localizedString("support_url"),
                               UIKey("TextColor#4"), UIKey("Font#14"), OrnTextAlignment::right);
  setAction(supportURLLabel, this, &AboutViewController::supportURLButtonAction);

  // The maker's line comes from the settings rather than the language tables, so it does not
  // change with the language.
  OrnUITool::setTextAttribute(companyTitleTextLabel, SettingInfo::value(QStringLiteral("company_title")),
                              UIKey("TextColor#1"), UIKey("Font#14"), OrnTextAlignment::center);
}

void AboutViewController::homeURLButtonAction() {
  // The function name is handed on to PageOpener together with the address.
  openIfAddress(SwitchLanguageUtil::localizedString("home_page_url"), "homeURLButtonAction(_:)");
}

void AboutViewController::supportURLButtonAction() {
  openIfAddress(SwitchLanguageUtil::localizedString("support_url"), "supportURLButtonAction(_:)");
}
