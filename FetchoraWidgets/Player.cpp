/*
 * Forwards each playback call to an engine that the player module creates at the first
 * initWithView(); before that, every call does nothing. The audio and video output choices are
 * process-wide values under one mutex. They are copied at initWithView(), so a later change
 * reaches only players initialised after it.
 */
#include "Player.h"

#include <mutex>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Player/PlayerEngine.h"

namespace {
// Guards gVideoOutput as well as gAudioOutput.
std::mutex gAudioOutputMutex;
QByteArray gAudioOutput;
QByteArray gVideoOutput;
}  // namespace

Player::Player(QObject* parent) : QObject(parent) {}

Player::~Player() {
  if (engine_) {
    engine_->release();
  }
}

void Player::setAudioOutput(const QString& driver) {
  std::lock_guard lock(gAudioOutputMutex);
  gAudioOutput = driver.toUtf8();
}

void Player::setVideoOutput(const QString& renderer) {
  std::lock_guard lock(gAudioOutputMutex);
  gVideoOutput = renderer.toUtf8();
}

bool Player::initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate) {
  if (!view) {
    return false;
  }
  // The engine is made only once; a repeated initWithView() goes to the same engine, which decides
  // the answer.
  if (!engine_) {
    Fetchora::PlayerModule* module = Fetchora::playerModule();
    if (!module) {
      Fetchora::log(
          Fetchora::LogLevel::Error,
          QStringLiteral("Player: cannot play %1: the player module is not available").arg(fileName));
      return false;
    }
    engine_ = module->createEngine();
  }
  // Copied under the lock, so the engine's initialisation runs without holding it.
  QByteArray audioOutput;
  QByteArray videoOutput;
  {
    std::lock_guard lock(gAudioOutputMutex);
    audioOutput = gAudioOutput;
    videoOutput = gVideoOutput;
  }
  return engine_->initWithView(view, fileName, delegate, audioOutput, videoOutput);
}

void Player::show(bool visible) {
  if (engine_) engine_->show(visible);
}

void Player::start_pause() {
  if (engine_) engine_->start_pause();
}

void Player::pause() {
  if (engine_) engine_->pause();
}

void Player::seek(double percent) {
  if (engine_) engine_->seek(percent);
}

void Player::addVolume(double step) {
  if (engine_) engine_->addVolume(step);
}

void Player::mpv_quit() {
  if (engine_) engine_->quit();
}

// Adds no filtering: every event goes to QObject's default handling.
bool Player::eventFilter(QObject* watched, QEvent* event) {
  return QObject::eventFilter(watched, event);
}
