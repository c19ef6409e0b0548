/*
 * Chooses where a probe runs: local files with too big a sample index go to the helper process,
 * and everything else is read here through the av module, with link passwords stripped from error
 * texts. It also formats and parses durations.
 */
#include "MediaProbe.h"

#include <QFileInfo>
#include <cmath>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/AvModule.h"
#include "Fetchora/Media/ProbeChild.h"
#include "Fetchora/Process/LinkCredentials.h"

namespace Fetchora {

MediaProbeResult MediaProbe::probe(const QString& location, const Options& options) {
  // Example: a timeoutMs of 15000 gives the helper a bound of 20000 ms, while 0 calls the form
  // without a bound argument.
  if (QFileInfo(location).isFile() && ProbeChild::wanted(location)) {
    log(LogLevel::Info, QStringLiteral("%1: probed in a helper process, its index listing over %2 samples")
                            .arg(location)
                            .arg(ProbeChild::kMostSamplesInProcess));
    // A bound asked for is the probe's, and the helper's start comes on top of it.
    return options.timeoutMs > 0 ? ProbeChild::probe(location, options, ProbeChild::program(),
                                                     std::chrono::milliseconds(options.timeoutMs + 5000))
                                 : ProbeChild::probe(location, options);
  }
  return probeHere(location, options);
}

MediaProbeResult MediaProbe::probeHere(const QString& location, const Options& options) {
  Fetchora::AvModule* av = Fetchora::avModule();
  if (!av) {
    MediaProbeResult result;
    result.errorText =
        QStringLiteral("%1: the media probe module is not available").arg(LinkCredentials::strip(location));
    return result;
  }
  // The error names the location, which may be a link with its password.
  MediaProbeResult result = av->probe(location, options);
  result.errorText = LinkCredentials::strip(result.errorText);
  return result;
}

QString MediaProbe::durationText(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) {
    return QStringLiteral("N/A");
  }
  // Example: 3725.6 s rounds to 3726, giving "01:02:06". Hours are not capped, so 90000 s gives
  // "25:00:00".
  const long long whole = std::llround(seconds);
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600, 2, 10, QLatin1Char('0'))
      .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

double MediaProbe::secondsOfTime(const QString& text) {
  Fetchora::AvModule* av = Fetchora::avModule();
  // The result is -1 both when the module cannot load and when the text is no time.
  return av ? av->secondsOfTime(text) : -1;
}

}  // namespace Fetchora
