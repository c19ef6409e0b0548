#include "Player.h"

#include <mpv/client.h>

#include <QEvent>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "FetchoraLog.h"
#include "PlayerProgress.h"
#include "PlayerRegistry.h"
#include "PlayerVideoView.h"

using Fetchora::LogLevel;

namespace {
std::mutex gAudioOutputMutex;
QByteArray gAudioOutput;

// No user configuration, scripts, key bindings, terminal or on-screen display: the window around the
// player is the whole interface. video-timing-offset 0 hands each frame over at its display time, so that
// rendering never blocks the thread that draws.
constexpr std::pair<const char*, const char*> kOptions[]{
    {"config", "no"},
    {"terminal", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"osc", "no"},
    {"osd-level", "0"},
    {"load-scripts", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"ytdl", "no"},
    {"vo", "libmpv"},
    {"keep-open", "yes"},
    {"audio-fallback-to-null", "yes"},
    {"video-timing-offset", "0"},
    {"gpu-hwdec-interop", "no"},
};

QByteArray localPath(const QString& fileName) {
  const QUrl url(fileName);
  const QString path = url.isLocalFile() ? url.toLocalFile() : fileName;
  // An absolute path can never be read by mpv as a protocol ("av://…", "memory://…").
  return QFileInfo(path).absoluteFilePath().toUtf8();
}

LogLevel logLevel(mpv_log_level level) {
  return level <= MPV_LOG_LEVEL_ERROR ? LogLevel::Error : LogLevel::Warning;
}
}  // namespace

Player::Player(QObject* parent) : QObject(parent) {}

Player::~Player() {
  mpv_quit();
}

void Player::setAudioOutput(const QString& driver) {
  std::lock_guard lock(gAudioOutputMutex);
  gAudioOutput = driver.toUtf8();
}

bool Player::initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate) {
  if (core_ || !view) {
    return false;
  }
  // mpv_create() refuses to work under any other numeric locale.
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  if (!numeric || std::strcmp(numeric, "C") != 0) {
    std::setlocale(LC_NUMERIC, "C");
  }
  mpv_handle* core = mpv_create();
  if (!core) {
    Fetchora::log(LogLevel::Error, QStringLiteral("Player: mpv_create failed"));
    return false;
  }
  for (const auto& [name, value] : kOptions) {
    if (const int error = mpv_set_option_string(core, name, value); error < 0) {
      Fetchora::log(LogLevel::Warning,
                    QStringLiteral("Player: option %1: %2").arg(name, mpv_error_string(error)));
    }
  }
  {
    std::lock_guard lock(gAudioOutputMutex);
    if (!gAudioOutput.isEmpty()) {
      mpv_set_option_string(core, "ao", gAudioOutput.constData());
    }
  }
  mpv_request_log_messages(core, "warn");
  if (const int error = mpv_initialize(core); error < 0) {
    Fetchora::log(LogLevel::Error, QStringLiteral("Player: mpv_initialize: %1").arg(mpv_error_string(error)));
    mpv_terminate_destroy(core);
    return false;
  }
  mpv_observe_property(core, 0, "percent-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(core, 0, "eof-reached", MPV_FORMAT_FLAG);
  core_ = core;
  delegate_ = delegate;
  path_ = localPath(fileName);
  host_ = view;
  Fetchora::PlayerRegistry::add(core_);

  video_ = Fetchora::PlayerVideoView::create(core_, view);
  videoWidget_ = video_->widget();
  videoWidget_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoWidget_->setGeometry(view->rect());
  videoWidget_->hide();
  video_->setReadyHandler([this] { videoReady(); });
  view->installEventFilter(this);

  mpv_set_wakeup_callback(core_, &Player::onWakeup, this);
  return true;
}

void Player::show(bool visible) {
  if (!core_) {
    return;
  }
  shown_ = visible;
  if (videoWidget_) {
    videoWidget_->setVisible(visible);
  }
  setPaused(!visible);
  openWhenReady();
}

void Player::start_pause() {
  if (!core_) {
    return;
  }
  // keep-open holds the last frame at the end, where unpausing alone would do nothing.
  int atEnd = 0;
  if (opened_ && mpv_get_property(core_, "eof-reached", MPV_FORMAT_FLAG, &atEnd) >= 0 && atEnd) {
    command({"seek", "0", "absolute"});
  }
  setPaused(false);
}

void Player::pause() {
  if (core_) {
    setPaused(true);
  }
}

void Player::seek(double percent) {
  if (!core_ || !opened_ || !std::isfinite(percent)) {
    return;
  }
  // Exact: a keyframe seek lands far from the slider on files with sparse keyframes, and one to 100 %
  // jumps back to the last keyframe and plays on instead of ending.
  const QByteArray target = QByteArray::number(std::clamp(percent, 0.0, 100.0), 'f', 4);
  command({"seek", target.constData(), "absolute-percent+exact"});
}

void Player::addVolume(double step) {
  if (!core_ || !std::isfinite(step)) {
    return;
  }
  const QByteArray amount = QByteArray::number(step, 'f', 4);
  command({"add", "volume", amount.constData()});
}

void Player::mpv_quit() {
  if (!core_) {
    return;
  }
  mpv_handle* core = std::exchange(core_, nullptr);
  Fetchora::PlayerRegistry::remove(core);
  delegate_ = nullptr;
  if (host_) {
    host_->removeEventFilter(this);
  }
  // The render context must be gone before the core is.
  if (videoWidget_) {
    video_->detachCore();
    videoWidget_->hide();
    videoWidget_->deleteLater();
  }
  video_ = nullptr;
  videoWidget_ = nullptr;
  mpv_set_wakeup_callback(core, nullptr, nullptr);
  mpv_terminate_destroy(core);
}

bool Player::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize && videoWidget_) {
    videoWidget_->setGeometry(host_->rect());
  }
  return QObject::eventFilter(watched, event);
}

// mpv's thread: no mpv call is allowed here, so the events are read on the main thread.
void Player::onWakeup(void* self) {
  auto* player = static_cast<Player*>(self);
  if (!player->wakeupPending_.exchange(true)) {
    QMetaObject::invokeMethod(player, &Player::handleEvents, Qt::QueuedConnection);
  }
}

void Player::handleEvents() {
  wakeupPending_ = false;
  // A delegate may quit or even delete this player from inside a call.
  const QPointer<Player> alive(this);
  while (alive && core_) {
    const mpv_event* event = mpv_wait_event(core_, 0);
    if (event->event_id == MPV_EVENT_NONE) {
      break;
    }
    handleEvent(*event);
  }
}

void Player::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_START_FILE:
      videoTrack_ = 0;
      sizeReported_ = false;
      endReported_ = false;
      break;
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      if (property->format == MPV_FORMAT_DOUBLE && std::strcmp(property->name, "percent-pos") == 0) {
        if (delegate_) {
          delegate_->showProgress(*static_cast<const double*>(property->data));
        }
      } else if (property->format == MPV_FORMAT_FLAG && std::strcmp(property->name, "eof-reached") == 0) {
        const bool atEnd = *static_cast<const int*>(property->data) != 0;
        const bool newEnd = atEnd && !endReported_;
        endReported_ = atEnd;
        if (newEnd && delegate_) {
          delegate_->finish();
        }
      }
      break;
    }
    case MPV_EVENT_VIDEO_RECONFIG: {
      if (std::int64_t track = 0;
          mpv_get_property(core_, "vid", MPV_FORMAT_INT64, &track) >= 0 && track > 0) {
        videoTrack_ = track;
      }
      std::int64_t width = 0;
      std::int64_t height = 0;
      if (sizeReported_ || mpv_get_property(core_, "dwidth", MPV_FORMAT_INT64, &width) < 0 ||
          mpv_get_property(core_, "dheight", MPV_FORMAT_INT64, &height) < 0 || width <= 0 || height <= 0) {
        break;
      }
      sizeReported_ = true;
      if (delegate_) {
        delegate_->getVideoWidth(int(width), int(height));
      }
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        Fetchora::log(LogLevel::Error, QStringLiteral("Player: cannot play %1: %2")
                                           .arg(QString::fromUtf8(path_), mpv_error_string(end->error)));
      }
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* message = static_cast<const mpv_event_log_message*>(event.data);
      Fetchora::log(
          logLevel(message->log_level),
          QStringLiteral("mpv %1: %2").arg(message->prefix, QString::fromUtf8(message->text).trimmed()));
      break;
    }
    case MPV_EVENT_SHUTDOWN:
      mpv_quit();
      break;
    default:
      break;
  }
}

void Player::videoReady() {
  // A new render context while the file is open means the old one went with its GL context, and mpv
  // dropped the video track then; choosing the track again brings the picture back.
  if (opened_ && videoTrack_ > 0) {
    const QByteArray track = QByteArray::number(videoTrack_);
    command({"set", "vid", track.constData()});
    return;
  }
  openWhenReady();
}

void Player::openWhenReady() {
  if (!core_ || opened_ || !shown_ || !video_ || !video_->isReady()) {
    return;
  }
  opened_ = true;
  command({"loadfile", path_.constData()});
}

void Player::setPaused(bool paused) {
  int flag = paused ? 1 : 0;
  mpv_set_property_async(core_, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void Player::command(std::initializer_list<const char*> arguments) {
  std::vector<const char*> argv(arguments);
  argv.push_back(nullptr);
  mpv_command_async(core_, 0, argv.data());
}
