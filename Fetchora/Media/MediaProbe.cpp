#include "MediaProbe.h"

#include <cmath>

#include "Fetchora/Media/AvModule.h"

namespace Fetchora {

MediaProbeResult MediaProbe::probe(const QString& location, const Options& options) {
  Fetchora::AvModule* av = Fetchora::avModule();
  if (!av) {
    MediaProbeResult result;
    result.errorText = QStringLiteral("%1: the media probe module is not available").arg(location);
    return result;
  }
  return av->probe(location, options);
}

QString MediaProbe::durationText(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) {
    return QStringLiteral("N/A");
  }
  const long long whole = std::llround(seconds);
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600, 2, 10, QLatin1Char('0'))
      .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

double MediaProbe::secondsOfTime(const QString& text) {
  Fetchora::AvModule* av = Fetchora::avModule();
  return av ? av->secondsOfTime(text) : -1;
}

}  // namespace Fetchora
