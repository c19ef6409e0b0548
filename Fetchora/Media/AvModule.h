#pragma once

#include <QString>
#include <optional>
#include <shared_mutex>

#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Media/MediaProbeResult.h"

namespace Fetchora {

// Everything Fetchora asks of libavformat, libavcodec and libswscale, answered by the module "FetchoraAv"
// (Modules/Av), which alone links them. Codecs are ffmpeg codec-id numbers. Safe from any thread.
class AvModule {
 public:
  // The default video and audio codec of a container.
  struct ContainerCodecs {
    qint64 video = 0;
    qint64 audio = 0;
  };

  virtual MediaProbeResult probe(const QString& location, const MediaProbe::Options& options) = 0;
  virtual bool codecKnown(qint64 codec) = 0;
  // libavcodec's short name ("h264").
  virtual QString codecName(qint64 codec) = 0;
  // The encoder libavcodec picks for a codec, or the codec's short name when there is none.
  virtual QString encoderName(qint64 codec) = 0;
  // The container a file name's extension names, none when no muxer takes it.
  virtual std::optional<ContainerCodecs> container(const QString& fileName) = 0;
  // Whether that container takes the codec: 1 yes, 0 no, negative when the muxer keeps no list.
  virtual int containerTakes(const QString& fileName, qint64 codec) = 0;
  // Seconds of an ffmpeg duration text; -1 when it is not one.
  virtual double secondsOfTime(const QString& text) = 0;

 protected:
  ~AvModule() = default;
};

// The module, loaded on first use; null, after one log line, when it cannot be.
AvModule* avModule();

// Held shared by every call into the module above. libav* is one copy per process, shared with libmpv's
// libraries, which hand it pointers into themselves (see PlayerEngine.cpp): the player module may only go
// while this is held exclusively, that is while no thread is inside libav*. The exclusive side only ever
// tries (try_lock), so that the main thread never waits for a probe.
std::shared_mutex& avCalls();

}  // namespace Fetchora

// The module's entry point, a C function of this name; the number changes with the interface above.
inline constexpr char kFetchoraAvModuleEntry[] = "fetchoraAvModule1";
using FetchoraAvModuleEntry = Fetchora::AvModule* (*)();
