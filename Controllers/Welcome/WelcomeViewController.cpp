#include "Controllers/Welcome/WelcomeViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "Components/BgHoverableView.h"
#include "Controllers/PageOpener.h"
#include "Controllers/Welcome/PictureButton.h"
#include "Controllers/WindowNavigation.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/Support/WebAddress.h"

namespace {

constexpr QSize kTileSize(250, 210);

// Builds one tile: a fixed-size hover view holding a PictureButton inset by 12 pixels on each
// side. The button is handed back through the reference, so the caller can keep and connect it.
BgHoverableView* makeTile(PictureButton*& button, QWidget* parent) {
  auto* tile = new BgHoverableView(parent);
  tile->setFixedSize(kTileSize);
  button = new PictureButton(tile);
  auto* layout = new QVBoxLayout(tile);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(button);
  return tile;
}

}  // namespace

WelcomeViewController::WelcomeViewController(QWidget* parent) : SuperViewController(parent) {
  titleLabel = new QLabel(this);
  titleLabel->setTextFormat(Qt::PlainText);
  downloaderButtonView = makeTile(downloaderButton, this);
  converterButtonView = makeTile(converterButton, this);
  linkLabel = new HoverButton(this);
  linkLabel->setFlat(true);
  linkLabel->setFocusPolicy(Qt::NoFocus);
  linkLabel->setCursor(Qt::PointingHandCursor);
  aboutButton = new PictureButton(this);
  feedbackButton = new PictureButton(this);

  // The stretches on both sides keep the two tiles together in the middle of the row.
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(40);
  tiles->addStretch();
  tiles->addWidget(downloaderButtonView);
  tiles->addWidget(converterButtonView);
  tiles->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(14);
  bottom->addWidget(linkLabel);
  bottom->addStretch();
  bottom->addWidget(aboutButton);
  bottom->addWidget(feedbackButton);

  // The stretches above and below the tile row keep it centred between the title and the bottom
  // row.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 36, 24, 16);
  layout->addWidget(titleLabel);
  layout->addStretch();
  layout->addLayout(tiles);
  layout->addStretch();
  layout->addLayout(bottom);

  connect(downloaderButton, &QAbstractButton::clicked, this, &WelcomeViewController::toDownloaderAction);
  connect(converterButton, &QAbstractButton::clicked, this, &WelcomeViewController::toConverterAction);
  connect(linkLabel, &QAbstractButton::clicked, this, &WelcomeViewController::linkButtonAction);
  connect(aboutButton, &QAbstractButton::clicked, this, &WelcomeViewController::aboutButtonAction);
  connect(feedbackButton, &QAbstractButton::clicked, this, &WelcomeViewController::feedbackButtonAction);
}

void WelcomeViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupAppearance();
}

void WelcomeViewController::languageDidChange() {
  setupAppearance();
}

void WelcomeViewController::setupAppearance() {
  setBackground(this, getColor("BackgroundColor#3"), 0);

  OrnUITool::setTextAttribute(titleLabel, SettingInfo::value(QStringLiteral("main_title")),
                              UIKey("TextColor#3"), UIKey("Font#16"), OrnTextAlignment::center);

  // Both tiles are styled the same way; only their picture and caption differ.
  const struct {
    BgHoverableView* tile;
    PictureButton* button;
    const char* image;
    QString caption;
  } entries[] = {
      {downloaderButtonView, downloaderButton, "cDownloader",
       SwitchLanguageUtil::localizedString("downloader_entry_label")},
      {converterButtonView, converterButton, "cVideoConvert",
       SwitchLanguageUtil::localizedString("converter_entry_label")},
  };
  for (const auto& entry : entries) {
    entry.tile->setNormalStyle(getColor("MainViewButtonBackground"));
    entry.tile->setHoverStyle(getColor("BackgroundColor#1"));
    entry.tile->awakeFromNib();
    // The recognizers and the link's hover handler are installed once; later runs only restyle.
    if (!firstAppearanceDone_) entry.tile->installEventFilter(this);
    entry.button->setIcon(NamedImage::named(QString::fromLatin1(entry.image)));
    entry.button->setIconSize(QSize(100, 100));
    OrnUITool::setTitleAttribute(entry.button, entry.caption, UIKey("TextColor#3"), UIKey("Font#16"),
                                 OrnTextAlignment::center);
  }

  OrnUITool::setTitleAttribute(linkLabel, SwitchLanguageUtil::localizedString("home_page_url"),
                               UIKey("MainViewTextColor"), UIKey("Font#12"), OrnTextAlignment::left);
  if (!firstAppearanceDone_) {
    // With the QPointer, the handler does nothing once the link has been destroyed.
    QPointer<HoverButton> link(linkLabel);
    // The handler keeps the link's current text and swaps only its colour: TextColor#3 while the
    // pointer is over it, MainViewTextColor otherwise.
    linkLabel->addHoverGestureRecognizer([link](bool entered) {
      if (!link) return;
      OrnUITool::setTitleAttribute(link, link->text(), UIKey(entered ? "TextColor#3" : "MainViewTextColor"),
                                   UIKey("Font#12"), OrnTextAlignment::left);
    });
  }

  for (const auto& [button, image] :
       {std::pair{aboutButton, "About"}, std::pair{feedbackButton, "FeedBack1"}}) {
    button->setIcon(NamedImage::named(QString::fromLatin1(image)));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(QSize(22, 22));
  }
  // This is set last, so every step guarded by it above runs in full on the first call.
  firstAppearanceDone_ = true;
}

// A release counts as a tile click only for the left button, and only when the pointer is still
// inside that tile; the event is then consumed. Every other event goes on to the base class.
bool WelcomeViewController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* tile = qobject_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && tile && tile->rect().contains(mouse->position().toPoint())) {
      if (watched == downloaderButtonView) {
        toDownloader();
        return true;
      }
      if (watched == converterButtonView) {
        toConverter();
        return true;
      }
    }
  }
  return SuperViewController::eventFilter(watched, event);
}

// The click slots only forward, so a click through eventFilter() and a click on the tile's button
// take the same path.
void WelcomeViewController::toDownloaderAction() {
  toDownloader();
}

void WelcomeViewController::toConverterAction() {
  toConverter();
}

void WelcomeViewController::toDownloader() {
  EventTrackService::logCustomEvent(QStringLiteral("ChooseDownloader"));
  WindowNavigation::current().showDownloader();
  closeWindow();
}

void WelcomeViewController::toConverter() {
  EventTrackService::logCustomEvent(QStringLiteral("ChooseConverter"));
  WindowNavigation::current().showConverter();
  closeWindow();
}

// This closes only a window that the screen is shown inside. When the screen is its own top-level
// window, window() returns this and nothing is closed.
void WelcomeViewController::closeWindow() {
  QWidget* shownIn = window();
  if (shownIn && shownIn != this) shownIn->close();
}

// Opens the same localised address that the link shows as its title; an address that
// WebAddress::from() cannot make valid opens nothing.
void WelcomeViewController::linkButtonAction() {
  const QUrl url = WebAddress::from(SwitchLanguageUtil::localizedString("home_page_url"));
  if (!url.isValid()) return;
  PageOpener::open(url, "linkButtonAction(_:)");
}

void WelcomeViewController::aboutButtonAction() {
  WindowNavigation::current().showAbout();
}

void WelcomeViewController::feedbackButtonAction() {
  WindowNavigation::current().showFeedback();
}
