#include "ProgressSynthesizer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Fetchora {

namespace {

// One record: FETCHORA|status|format id|ext|downloaded|total|estimate|speed|eta. A format id may itself
// hold "|", so the fixed fields are taken from both ends.
struct Record {
  QStringView status;
  QStringView formatId;
  std::optional<double> downloaded;
  std::optional<double> total;
  std::optional<double> estimate;
  std::optional<double> speed;
  std::optional<double> eta;
};

std::optional<double> number(QStringView field) {
  bool ok = false;
  const double value = field.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<Record> parse(QStringView line) {
  if (!line.startsWith(ProgressSynthesizer::recordPrefix())) {
    return std::nullopt;
  }
  line = line.mid(ProgressSynthesizer::recordPrefix().size());
  while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n'))) {
    line.chop(1);
  }
  // Trailing six fields: ext, downloaded, total, estimate, speed, eta.
  std::array<QStringView, 6> tail;
  for (int i = 5; i >= 0; --i) {
    const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
    if (bar < 0) {
      return std::nullopt;
    }
    tail[i] = line.mid(bar + 1);
    line = line.left(bar);
  }
  const qsizetype bar = line.indexOf(QLatin1Char('|'));
  if (bar < 0) {
    return std::nullopt;
  }
  Record r;
  r.status = line.left(bar);
  r.formatId = line.mid(bar + 1);
  r.downloaded = number(tail[1]);
  r.total = number(tail[2]);
  r.estimate = number(tail[3]);
  r.speed = number(tail[4]);
  r.eta = number(tail[5]);
  return r;
}

QString line(double percent, const QString& size, const QString& speed, const QString& eta) {
  return QStringLiteral("[download] ") + QString::asprintf("%5.1f%%", percent) + QStringLiteral(" of ") +
         size + QStringLiteral(" at ") + speed + QStringLiteral(" ETA ") + eta;
}

QString speedText(std::optional<double> speed) {
  return speed ? ProgressSynthesizer::sizeText(*speed) + QStringLiteral("/s") : QStringLiteral("Unknown B/s");
}

}  // namespace

QString ProgressSynthesizer::progressTemplate() {
  return QStringLiteral(
      "download:FETCHORA|%(progress.status)s|%(info.format_id)s|%(info.ext)s|%(progress.downloaded_bytes)s|"
      "%(progress.total_bytes)s|%(progress.total_bytes_estimate)s|%(progress.speed)s|%(progress.eta)s");
}

ProgressSynthesizer::ProgressSynthesizer(const QStringList& requestedIds,
                                         std::shared_ptr<QSet<QString>> completedIds)
    : requested_(requestedIds.begin(), requestedIds.end()), completed_(std::move(completedIds)) {
  if (!completed_) {
    completed_ = std::make_shared<QSet<QString>>();
  }
}

std::optional<QString> ProgressSynthesizer::feed(QStringView text, qint64 nowMs) {
  const std::optional<Record> r = parse(text);
  if (!r || r->formatId == QLatin1StringView("NA") || r->formatId.isEmpty()) {
    return std::nullopt;
  }
  const QString id = r->formatId.toString();
  if (completed_->contains(id)) {
    return std::nullopt;
  }
  const std::optional<double> total = r->total ? r->total : r->estimate;

  if (r->status == QLatin1StringView("finished")) {
    if (!requested_.contains(id)) {
      return std::nullopt;
    }
    completed_->insert(id);
    const std::optional<double> size = total ? total : r->downloaded;
    lastId_ = id;
    lastEmitMs_ = nowMs;
    return line(100.0, size ? sizeText(*size) : QStringLiteral("Unknown"), speedText(r->speed),
                QStringLiteral("00:00"));
  }
  if (r->status != QLatin1StringView("downloading") || !total || *total <= 0 || !r->downloaded) {
    return std::nullopt;
  }
  if (id == lastId_ && nowMs - lastEmitMs_ < kMinimumIntervalMs) {
    return std::nullopt;
  }
  lastId_ = id;
  lastEmitMs_ = nowMs;
  // Keep the one-decimal text below 100: only the finished record may say 100.0%.
  const double percent = std::min(*r->downloaded / *total * 100.0, 99.9);
  return line(percent, sizeText(*total), speedText(r->speed), etaText(r->eta));
}

QString ProgressSynthesizer::sizeText(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  int exponent = 0;
  double value = bytes;
  while (value >= 1024.0 && exponent < 8) {
    value /= 1024.0;
    ++exponent;
  }
  return QString::asprintf("%.2f%s", value, units[exponent]);
}

QString ProgressSynthesizer::etaText(std::optional<double> seconds) {
  if (!seconds) {
    return QStringLiteral("Unknown");
  }
  const qint64 s = static_cast<qint64>(*seconds);
  if (s >= 3600) {
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  }
  return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

}  // namespace Fetchora
