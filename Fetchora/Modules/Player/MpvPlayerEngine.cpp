#include "MpvPlayerEngine.h"

#include <dlfcn.h>
#include <mpv/client.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QEvent>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Player/PlayerProgress.h"
#include "PlayerRegistry.h"
#include "PlayerVideoView.h"

namespace Fetchora {

namespace {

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

MpvPlayerEngine::MpvPlayerEngine() {
  PlayerRegistry::objectMade();
}

MpvPlayerEngine::~MpvPlayerEngine() {
  quit();
  PlayerRegistry::objectGone();
}

void MpvPlayerEngine::release() {
  quit();
  deleteLater();
}

bool MpvPlayerEngine::initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate,
                                   const QByteArray& audioOutput, const QByteArray& videoOutput) {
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
    log(LogLevel::Error, QStringLiteral("Player: mpv_create failed"));
    return false;
  }
  for (const auto& [name, value] : kOptions) {
    if (const int error = mpv_set_option_string(core, name, value); error < 0) {
      log(LogLevel::Warning, QStringLiteral("Player: option %1: %2").arg(name, mpv_error_string(error)));
    }
  }
  if (!audioOutput.isEmpty()) {
    mpv_set_option_string(core, "ao", audioOutput.constData());
  }
  mpv_request_log_messages(core, "warn");
  if (const int error = mpv_initialize(core); error < 0) {
    log(LogLevel::Error, QStringLiteral("Player: mpv_initialize: %1").arg(mpv_error_string(error)));
    mpv_terminate_destroy(core);
    return false;
  }
  mpv_observe_property(core, 0, "percent-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(core, 0, "eof-reached", MPV_FORMAT_FLAG);
  mpv_observe_property(core, 0, "pause", MPV_FORMAT_FLAG);
  core_ = core;
  delegate_ = delegate;
  path_ = localPath(fileName);
  host_ = view;
  PlayerRegistry::add(core_);

  video_ = PlayerVideoView::create(core_, view, videoOutput);
  videoWidget_ = video_->widget();
  videoWidget_->setAttribute(Qt::WA_TransparentForMouseEvents);
  videoWidget_->setGeometry(view->rect());
  videoWidget_->hide();
  video_->setReadyHandler([this] { videoReady(); });
  video_->setLostHandler([this] { videoLost(); });
  view->installEventFilter(this);

  mpv_set_wakeup_callback(core_, &MpvPlayerEngine::onWakeup, this);
  return true;
}

void MpvPlayerEngine::show(bool visible) {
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

void MpvPlayerEngine::start_pause() {
  if (!core_) {
    return;
  }
  // Back at the start after the end, but a seek by the user to the very end stops there again (keep-open),
  // where unpausing alone would do nothing.
  int atEnd = 0;
  if (opened_ && mpv_get_property(core_, "eof-reached", MPV_FORMAT_FLAG, &atEnd) >= 0 && atEnd) {
    positionAtLoss_.reset();
    command({"seek", "0", "absolute"});
  }
  setPaused(false);
}

void MpvPlayerEngine::pause() {
  if (core_) {
    setPaused(true);
  }
}

void MpvPlayerEngine::seek(double percent) {
  if (!core_ || !opened_ || !std::isfinite(percent)) {
    return;
  }
  // Exact: a keyframe seek lands far from the slider on files with sparse keyframes, and one to 100 %
  // jumps back to the last keyframe and plays on instead of ending.
  positionAtLoss_.reset();
  const QByteArray target = QByteArray::number(std::clamp(percent, 0.0, 100.0), 'f', 4);
  command({"seek", target.constData(), "absolute-percent+exact"});
}

void MpvPlayerEngine::addVolume(double step) {
  if (!core_ || !std::isfinite(step)) {
    return;
  }
  const QByteArray amount = QByteArray::number(step, 'f', 4);
  command({"add", "volume", amount.constData()});
}

void MpvPlayerEngine::quit() {
  if (!core_) {
    return;
  }
  mpv_handle* core = std::exchange(core_, nullptr);
  PlayerRegistry::remove(core);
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

bool MpvPlayerEngine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize && videoWidget_) {
    videoWidget_->setGeometry(host_->rect());
  }
  return QObject::eventFilter(watched, event);
}

// mpv's thread: no mpv call is allowed here, so the events are read on the main thread.
void MpvPlayerEngine::onWakeup(void* self) {
  auto* player = static_cast<MpvPlayerEngine*>(self);
  if (!player->wakeupPending_.exchange(true)) {
    QMetaObject::invokeMethod(player, &MpvPlayerEngine::handleEvents, Qt::QueuedConnection);
  }
}

void MpvPlayerEngine::handleEvents() {
  wakeupPending_ = false;
  // A delegate may quit or release this engine from inside a call.
  const QPointer<MpvPlayerEngine> alive(this);
  while (alive && core_) {
    const mpv_event* event = mpv_wait_event(core_, 0);
    if (event->event_id == MPV_EVENT_NONE) {
      break;
    }
    handleEvent(*event);
  }
}

void MpvPlayerEngine::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_START_FILE:
      videoTrack_ = 0;
      sizeReported_ = false;
      atEnd_ = false;
      endReported_ = false;
      break;
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      if (property->format == MPV_FORMAT_DOUBLE && std::strcmp(property->name, "percent-pos") == 0) {
        position_ = *static_cast<const double*>(property->data);
        if (delegate_) {
          delegate_->showProgress(position_);
        }
      } else if (property->format == MPV_FORMAT_FLAG && std::strcmp(property->name, "eof-reached") == 0) {
        atEnd_ = *static_cast<const int*>(property->data) != 0;
        if (!atEnd_) {
          endReported_ = false;
        }
        reportEnd();
      } else if (property->format == MPV_FORMAT_FLAG && std::strcmp(property->name, "pause") == 0) {
        paused_ = *static_cast<const int*>(property->data) != 0;
        reportEnd();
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
        log(LogLevel::Error, QStringLiteral("Player: cannot play %1: %2")
                                 .arg(QString::fromUtf8(path_), mpv_error_string(end->error)));
        if (delegate_) {
          delegate_->cannotPlay();
        }
      }
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* message = static_cast<const mpv_event_log_message*>(event.data);
      log(logLevel(message->log_level),
          QStringLiteral("mpv %1: %2").arg(message->prefix, QString::fromUtf8(message->text).trimmed()));
      break;
    }
    case MPV_EVENT_SHUTDOWN:
      quit();
      break;
    default:
      break;
  }
}

void MpvPlayerEngine::videoReady() {
  // A new render context while the file is open means the old one went with its GL context, and mpv
  // dropped the video track then; choosing the track again brings the picture back.
  if (opened_ && videoTrack_ > 0) {
    const QByteArray track = QByteArray::number(videoTrack_);
    command({"set", "vid", track.constData()});
    if (positionAtLoss_) {
      const QByteArray target = QByteArray::number(*std::exchange(positionAtLoss_, std::nullopt), 'f', 4);
      command({"seek", target.constData(), "absolute-percent+exact"});
    }
    if (resumeWhenVideoBack_) setPaused(false);
    return;
  }
  openWhenReady();
}

void MpvPlayerEngine::videoLost() {
  // mpv drops the video track with the render context. Left alone, the sound plays on while the view makes
  // its next one, which a busy machine takes a second or more for, and the track chosen again starts where
  // the sound had decoded to: near the end, at the end itself, with no picture to stop on, where keep-open
  // never pauses, and so the end is never told. The sound waits for the picture instead, and both take up
  // again where the picture went.
  if (!core_ || !opened_ || videoTrack_ <= 0) {
    return;
  }
  positionAtLoss_ = position_;
  if (pauseAsked_ || paused_) {
    return;
  }
  setPaused(true);
  resumeWhenVideoBack_ = true;
}

void MpvPlayerEngine::openWhenReady() {
  if (!core_ || opened_ || !shown_ || !video_ || !video_->isReady()) {
    return;
  }
  opened_ = true;
  command({"loadfile", path_.constData()});
}

// mpv knows the end once the last sound is decoded, while the output still plays what it holds, and the
// position moves on until it has; keep-open pauses when it has been heard (a picture alone pauses at once).
// Only then does the file go back to its start, still paused, so that the positions told afterwards are the
// start's and nothing of the end is cut off.
void MpvPlayerEngine::reportEnd() {
  if (!atEnd_ || !paused_ || endReported_) {
    return;
  }
  endReported_ = true;
  resumeWhenVideoBack_ = false;
  positionAtLoss_.reset();
  command({"seek", "0", "absolute+exact"});
  if (delegate_) {
    delegate_->finish();
  }
}

void MpvPlayerEngine::setPaused(bool paused) {
  pauseAsked_ = paused;
  resumeWhenVideoBack_ = false;
  int flag = paused ? 1 : 0;
  mpv_set_property_async(core_, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayerEngine::command(std::initializer_list<const char*> arguments) {
  std::vector<const char*> argv(arguments);
  argv.push_back(nullptr);
  mpv_command_async(core_, 0, argv.data());
}

namespace {

// libmpv's first core registers libavdevice's devices with libavformat, which keeps pointers to
// libavdevice's lists and walks them on every probe. libavformat stays loaded for the probes; libavdevice
// goes with libmpv and this module, so the lists are taken back first (the next core registers them again).
// The log callback that libmpv gives libavutil it takes back itself, with its last core.
bool forgetSharedHooks() {
  // The registration is libavformat's own, exported for its sister libraries only: it is looked up in the
  // libavformat this module runs with, and without it the caller keeps everything loaded.
  using RegisterDevices = void (*)(const AVOutputFormat* const*, const AVInputFormat* const*);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&avformat_version), &info) == 0 || !info.dli_fname) return false;
  void* avformat = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!avformat) return false;
  const auto registerDevices = reinterpret_cast<RegisterDevices>(dlsym(avformat, "avpriv_register_devices"));
  if (registerDevices) registerDevices(nullptr, nullptr);
  dlclose(avformat);
  return registerDevices != nullptr;
}

class Module final : public PlayerModule {
 public:
  PlayerEngine* createEngine() override { return new MpvPlayerEngine; }
  std::optional<double> newestVolume() override { return PlayerRegistry::newestVolume(); }
  int liveObjects() override { return PlayerRegistry::liveObjects(); }
  bool forgetSharedHooks() override { return Fetchora::forgetSharedHooks(); }
};

}  // namespace

}  // namespace Fetchora

extern "C" Q_DECL_EXPORT Fetchora::PlayerModule* fetchoraPlayerModule3() {
  static Fetchora::Module module;
  return &module;
}
