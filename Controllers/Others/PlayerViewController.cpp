/*
 * Builds the player screen and drives one Player engine through it. play makes a fresh host widget
 * beneath the two bars, replaces the engine through makePlayer (the installed factory or a plain
 * Player) and resets the title, times, volume and position. The engine then reports back through
 * showProgress, finish, getVideoWidth and cannotPlay. The button and sliders turn user actions
 * into calls on the engine. viewWillDisappear deletes the host and quits the engine, and
 * hideWindow and showWindow fade both bars through the opacity effects set up in the constructor.
 */
#include "Controllers/Others/PlayerViewController.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <iostream>

#include "Components/Window/WindowController.h"
#include "Controllers/ProductGroup.h"
#include "Controllers/Welcome/PictureButton.h"
#include "Fetchora/Media/MediaServcie.h"
#include "Fetchora/Player/AudioService.h"
#include "FetchoraWidgets/Player.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/FreedMemory.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/HTMLEntities.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

constexpr QSize kMinimumWindow(900, 506);
constexpr int kTopBarHeight = 36;
constexpr int kControlBarHeight = 56;
constexpr int kControlBarMargin = 16;
constexpr int kFadeMs = 250;

// A function-local static, so it exists on first use whatever the order of static setup; it is
// shared by every screen and affects only engines made after it is set.
PlayerViewController::PlayerFactory& playerFactory() {
  static PlayerViewController::PlayerFactory factory;
  return factory;
}

std::unique_ptr<Player> makePlayer() {
  // An empty std::function tests false, so an unset or cleared factory falls back to a plain
  // Player.
  if (playerFactory()) return playerFactory()();
  return std::make_unique<Player>();
}

QLabel* timeLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void styleTime(QLabel* label, OrnTextAlignment alignment) {
  setAttributedString(label, getColor("TextColor#3"), getFont("Font#12"), 0, alignment);
  // Room for the longest text the label takes, so that a growing time never gets cut.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")));
}

}  // namespace

// Values outside 0..2 are never cast, so no enum holds an undefined case: 1 gives pause, 3 gives
// nullopt.
std::optional<PlayerViewController::playStatusEnums> PlayerViewController::playStatusFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<playStatusEnums>(raw);
}

void PlayerViewController::setPlayerFactory(PlayerFactory factory) {
  playerFactory() = std::move(factory);
}

PlayerViewController::PlayerViewController(QWidget* parent) : SuperViewController(parent) {
  // Move events then arrive without a pressed button; the loop after the controls does the same
  // for every child made here, and play sets it on each new host.
  setMouseTracking(true);

  topView = new QWidget(this);
  titleLabel = new QLabel(topView);
  titleLabel->setTextFormat(Qt::PlainText);
  auto* topLayout = new QHBoxLayout(topView);
  topLayout->setContentsMargins(80, 0, 80, 0);
  topLayout->addWidget(titleLabel);

  controlBarView = new QWidget(this);
  playButton = new PictureButton(controlBarView);
  playButton->setCheckable(true);
  playButton->setIconSize(QSize(22, 22));
  playButton->setFixedSize(32, 32);
  currentTimeLabel = timeLabel(controlBarView);
  playTimeSlider = new QSlider(Qt::Horizontal, controlBarView);
  // With 1000 steps the slider resolves a tenth of a percent of the file.
  playTimeSlider->setRange(0, kPositionSteps);
  playTimeSlider->setFocusPolicy(Qt::NoFocus);
  mediaTimeLabel = timeLabel(controlBarView);
  volumnSlider = new QSlider(Qt::Horizontal, controlBarView);
  volumnSlider->setRange(0, 100);
  volumnSlider->setFixedWidth(100);
  volumnSlider->setFocusPolicy(Qt::NoFocus);
  auto* bar = new QHBoxLayout(controlBarView);
  bar->setContentsMargins(12, 4, 16, 4);
  bar->setSpacing(10);
  bar->addWidget(playButton);
  bar->addWidget(currentTimeLabel);
  bar->addWidget(playTimeSlider, 1);
  bar->addWidget(mediaTimeLabel);
  bar->addSpacing(8);
  bar->addWidget(volumnSlider);

  unplayableLabel = new QLabel(this);
  unplayableLabel->setTextFormat(Qt::PlainText);
  unplayableLabel->setWordWrap(true);
  // Clicks pass through the words to the views beneath.
  unplayableLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  unplayableLabel->hide();

  for (QWidget* overlay : {topView, controlBarView}) {
    // fade looks for exactly this effect; a bar without it is never faded. It starts fully opaque.
    overlay->setGraphicsEffect(new QGraphicsOpacityEffect(overlay));
  }
  // findChildren is recursive, so every descendant made so far is covered.
  for (QWidget* child : findChildren<QWidget*>()) child->setMouseTracking(true);

  connect(playButton, &QAbstractButton::clicked, this, [this] { playMediaAction(playButton); });
  // actionTriggered fires only on user actions, not on setValue, so the position that showProgress
  // writes never seeks back. At that moment sliderPosition already holds the new place while value
  // does not, which is why the handlers read sliderPosition.
  connect(playTimeSlider, &QAbstractSlider::actionTriggered, this,
          [this] { playProgressSliderAction(playTimeSlider); });
  connect(volumnSlider, &QAbstractSlider::actionTriggered, this, [this] { soundSliderAction(volumnSlider); });
  setPlayImage(false);
}

PlayerViewController::~PlayerViewController() {
  // The engine is quit even when the screen is destroyed without first disappearing.
  stopPlayer();
}

void PlayerViewController::resizeEvent(QResizeEvent* event) {
  SuperViewController::resizeEvent(event);
  layoutOverlays();
}

void PlayerViewController::layoutOverlays() {
  if (tempPlayView) tempPlayView->setGeometry(rect());
  topView->setGeometry(0, 0, width(), kTopBarHeight);
  // A 900 × 506 screen puts the bar at x 16, y 434, 868 wide and 56 high.
  controlBarView->setGeometry(kControlBarMargin, height() - kControlBarHeight - kControlBarMargin,
                              qMax(0, width() - 2 * kControlBarMargin), kControlBarHeight);
  // Between the two bars, where the picture would be.
  const int wordsTop = kTopBarHeight + kControlBarMargin;
  // For 900 × 506 the label sits at x 32, y 52, 836 wide and 434 - 16 - 52 = 366 high.
  unplayableLabel->setGeometry(kControlBarMargin * 2, wordsTop, qMax(0, width() - 4 * kControlBarMargin),
                               qMax(0, controlBarView->y() - kControlBarMargin - wordsTop));
}

void PlayerViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupAppearance();
  // The remembered item starts over each time the screen appears.
  if (playerItemInfo) play(*playerItemInfo);
}

void PlayerViewController::viewWillDisappear() {
  SuperViewController::viewWillDisappear();
  currentTime = 0;
  // tempPlayView is a QPointer, so it is null here if the host was already deleted.
  if (tempPlayView) {
    tempPlayView->hide();
    // Deleted from the event loop: the hide that brought us here may still be walking the child list.
    tempPlayView->deleteLater();
    tempPlayView = nullptr;
  }
  stopPlayer();
  // mpv's buffers and decoders were freed with it; the C library keeps freed memory unless asked.
  FreedMemory::giveBackSoon();
}

void PlayerViewController::stopPlayer() {
  if (!player) return;
  player->mpv_quit();
  player.reset();
}

void PlayerViewController::setupAppearance() {
  if (isProductGroupA()) {
    const QList<QColor> colors =
        UIInfo::defaultInfo().nsGradientColors(UIKey("MainViewBackgroundGradientColors#1"));
    LayerHost::setLayer(this, OrnUITool::getGradientLayer(QRectF(rect()), colors));
  } else {
    setBackground(this, getColor(isProductGroupB() ? "BackgroundColor#3" : "BackgroundColor#2"), 0);
  }
  setBackground(topView, getColor("BackgroundColor#2"), 0);
  setBackground(controlBarView, QColor::fromRgbF(1, 1, 1, 0.6), 8);
  currentTimeLabel->setText(QStringLiteral("00:00:00"));
  styleTime(currentTimeLabel, OrnTextAlignment::left);
  mediaTimeLabel->setText(QStringLiteral("00:00:00"));
  styleTime(mediaTimeLabel, OrnTextAlignment::right);
  layoutOverlays();
}

void PlayerViewController::play(const PlayerItemInfo& item) {
  // The old host is removed before a new one is made, so only one host receives video.
  if (tempPlayView) {
    tempPlayView->hide();
    tempPlayView->deleteLater();
  }
  auto* host = new QWidget(this);
  host->setGeometry(rect());
  host->setMouseTracking(true);
  host->show();
  // Beneath everything: the title bar and the control bar float over the video.
  host->lower();
  tempPlayView = host;

  unplayableLabel->hide();
  // The old engine is quit before the new one is made, so two engines never run together.
  stopPlayer();
  player = makePlayer();
  // This screen is handed in as the receiver of the engine's messages. A failed start still sets
  // up the title and times below before cannotPlay runs.
  const bool made = player->initWithView(host, MediaServcie::handleURL(item.url), this);

  OrnUITool::setTextAttribute(titleLabel, HTMLEntities::decode(item.fileTitle), UIKey("TextColor#1"),
                              UIKey("Font#12"), OrnTextAlignment::center);
  currentTimeLabel->setText(QStringLiteral("00:00:00"));
  styleTime(currentTimeLabel, OrnTextAlignment::left);
  // A length nobody knows reads as unknown, never as a length of nothing.
  mediaTimeLabel->setText(Formatter::knownDurationText(item.duration));
  styleTime(mediaTimeLabel, OrnTextAlignment::right);

  // Scaled by 100 onto the slider's range, so 0.35 becomes 35; the sound slider's changes are
  // measured from this value.
  currentVolume = AudioService::getVolume() * 100;
  volumnSlider->setRange(0, 100);
  volumnSlider->setValue(int(std::lround(currentVolume)));

  playTimeSlider->setValue(0);
  playButton->setChecked(true);
  setPlayImage(true);
  playStatus = playStatusEnums::restart;
  if (made) {
    player->show(true);
  } else {
    cannotPlay();
  }
}

void PlayerViewController::cannotPlay() {
  playButton->setChecked(false);
  setPlayImage(false);
  setUnplayableText();
  unplayableLabel->show();
  // Raised above the host, which play lowered beneath every sibling.
  unplayableLabel->raise();
}

void PlayerViewController::languageDidChange() {
  setUnplayableText();
}

void PlayerViewController::setUnplayableText() {
  OrnUITool::setTextAttribute(unplayableLabel, SwitchLanguageUtil::localizedString("player_unplayable_title"),
                              UIKey("TextColor#1"), UIKey("Font#16"), OrnTextAlignment::center);
}

void PlayerViewController::setPlayImage(bool playing) {
  playButton->setIcon(
      NamedImage::named(playing ? QStringLiteral("mediaPause") : QStringLiteral("mediaPlay")));
}

void PlayerViewController::playMediaAction(QObject* sender) {
  auto* button = qobject_cast<QAbstractButton*>(sender);
  // A sender that is not a button is ignored.
  if (!button) return;
  // The button has already toggled, so checked means the click asked for playback.
  if (button->isChecked()) {
    setPlayImage(true);
    if (player) player->start_pause();
  } else {
    setPlayImage(false);
    if (player) player->pause();
  }
}

void PlayerViewController::playProgressSliderAction(QObject* sender) {
  auto* slider = qobject_cast<QAbstractSlider*>(sender);
  // A maximum of 0 would divide by zero.
  if (!slider || slider->maximum() <= 0) return;
  // Converts to a percent: position 250 of 1000 seeks to 25.0.
  if (player) player->seek(slider->sliderPosition() * 100.0 / slider->maximum());
}

void PlayerViewController::soundSliderAction(QObject* sender) {
  auto* slider = qobject_cast<QAbstractSlider*>(sender);
  if (!slider) return;
  // The engine takes relative changes: moving from 40 to 55 sends +15, and currentVolume must then
  // follow.
  const double volume = slider->sliderPosition();
  const double change = volume - currentVolume;
  currentVolume = volume;
  if (player) player->addVolume(change);
}

void PlayerViewController::showProgress(double percent) {
  // NaN, infinity and negative percents are dropped.
  if (!std::isfinite(percent) || percent < 0) return;
  if (playerItemInfo) {
    // 50 percent of a duration of 3600 gives 1800.
    currentTime = percent / 100 * double(playerItemInfo->duration);
    currentTimeLabel->setText(Formatter::timeText(currentTime));
    styleTime(currentTimeLabel, OrnTextAlignment::left);
  }
  // A drag in progress wins over the engine's position.
  if (!playTimeSlider->isSliderDown()) {
    // 37.46 percent becomes lround(374.6) = 375 steps.
    playTimeSlider->setValue(int(std::lround(percent * kPositionSteps / 100)));
  }
}

void PlayerViewController::finish() {
  // The engine is back at the start, paused: the window says so at once, as it does for any file.
  currentTime = 0;
  playTimeSlider->setValue(0);
  playButton->setChecked(false);
  setPlayImage(false);
  playStatus = playStatusEnums::finish;
  currentTimeLabel->setText(Formatter::timeText(0));
  styleTime(currentTimeLabel, OrnTextAlignment::left);
}

QSize PlayerViewController::windowSizeForVideo(const QSize& video, const QSize& limit) {
  // Each side is raised on its own, so 640 × 360 becomes 900 × 506.
  QSize size(qMax(video.width(), kMinimumWindow.width()), qMax(video.height(), kMinimumWindow.height()));
  // With no usable limit the size is left as it is; the scale is capped at 1, so a window is never
  // enlarged.
  if (limit.isValid() && !limit.isEmpty()) {
    const double scale =
        qMin(1.0, qMin(double(limit.width()) / size.width(), double(limit.height()) / size.height()));
    // Rounding down keeps the result within limit: 1920 × 1080 in 1440 × 850 scales by 0.75 to
    // 1440 × 810.
    size = QSize(int(std::floor(size.width() * scale)), int(std::floor(size.height() * scale)));
  }
  return size;
}

void PlayerViewController::getVideoWidth(int width, int height) {
  std::cout << "#resolution " << width << ' ' << height << std::endl;
  QWidget* frame = window();
  // Falls back to the primary screen; with no screen at all the printed frame is an empty
  // rectangle.
  QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
  const QRect screenFrame = screen ? screen->geometry() : QRect();
  std::cout << "#screen " << screenFrame.x() << ' ' << screenFrame.y() << ' ' << screenFrame.width() << ' '
            << screenFrame.height() << std::endl;
  // When this screen is its own top-level window, nothing is resized.
  if (frame == this) return;
  // The title bar must stay within reach: the window with its frame fits in the available area.
  QSize limit;
  if (screen) {
    // The frame's extra size, for example 1000 × 760 around 1000 × 730, leaves 0 × 30 for the
    // decoration.
    const QSize decoration = frame->frameGeometry().size() - frame->geometry().size();
    limit = screen->availableGeometry().size() - decoration;
  }
  frame->resize(windowSizeForVideo(QSize(width, height), limit));
  WindowController::centre(frame);
}

void PlayerViewController::fade(QWidget* view, double opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
  if (!effect) return;
  // A fade still running gives way: two would fight over the opacity.
  if (auto* running =
          view->findChild<QPropertyAnimation*>(QStringLiteral("fade"), Qt::FindDirectChildrenOnly)) {
    // DeleteWhenStopped deletes the old animation only later, so its name is cleared first to keep
    // the next lookup from finding it again.
    running->setObjectName(QString());
    running->stop();
  }
  // With no start value the animation begins at the current opacity, so a fade that is cut off
  // carries on from where it stopped. It belongs to view and goes with it.
  auto* animation = new QPropertyAnimation(effect, "opacity", view);
  animation->setObjectName(QStringLiteral("fade"));
  animation->setDuration(kFadeMs);
  animation->setEndValue(opacity);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayerViewController::hideWindow() {
  fade(topView, 0);
  fade(controlBarView, 0);
}

void PlayerViewController::showWindow() {
  fade(topView, 1);
  fade(controlBarView, 1);
}
