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

}  // namespace

QString ProgressSynthesizer::progressTemplate() {
  return QStringLiteral(
      "download:FETCHORA|%(progress.status)s|%(info.format_id)s|%(info.ext)s|%(progress.downloaded_bytes)s|"
      "%(progress.total_bytes)s|%(progress.total_bytes_estimate)s|%(progress.speed)s|%(progress.eta)s");
}

ProgressSynthesizer::ProgressSynthesizer(const QStringList& requestedIds,
                                         std::shared_ptr<QSet<QString>> completedIds)
    : completed_(std::move(completedIds)) {
  if (!completed_) {
    completed_ = std::make_shared<QSet<QString>>();
  }
  for (const QString& id : requestedIds) {
    if (!id.isEmpty() && !streamFor(id)) {
      streams_.push_back(Stream{id, {}, {}, {}, {}, {}, false});
    }
  }
  anyRequested_ = !streams_.empty();
}

ProgressSynthesizer::Stream* ProgressSynthesizer::streamFor(const QString& id) {
  for (Stream& s : streams_) {
    if (s.id == id) {
      return &s;
    }
  }
  if (anyRequested_) {
    return nullptr;
  }
  // Nothing named: whatever the tool chose is followed, but no stream of it is ever called finished.
  streams_.push_back(Stream{id, {}, {}, {}, {}, {}, false});
  return &streams_.back();
}

void ProgressSynthesizer::expect(const QString& id, double bytes) {
  for (Stream& s : streams_) {
    if (s.id == id && bytes > 0) {
      s.expected = bytes;
    }
  }
}

std::optional<double> ProgressSynthesizer::fraction() const {
  double known = 0;
  int knownCount = 0;
  bool told = false;
  for (const Stream& s : streams_) {
    if (const std::optional<double> size = s.total ? s.total : s.expected) {
      known += *size;
      ++knownCount;
    }
    told = told || s.total;
  }
  if (!told || knownCount == 0 || known <= 0) {
    return std::nullopt;
  }
  // A stream that has not told its size yet weighs what the description gave it, or else as much as an
  // average one of those that have.
  const double guess = known / knownCount;
  double whole = 0;
  double done = 0;
  for (const Stream& s : streams_) {
    const double weight = s.total ? *s.total : s.expected ? *s.expected : guess;
    whole += weight;
    if (s.finished) {
      done += weight;
    } else if (s.total && s.downloaded) {
      done += std::min(*s.downloaded, weight);
    }
  }
  return whole > 0 ? std::optional<double>(std::clamp(done / whole, 0.0, 1.0)) : std::nullopt;
}

QString ProgressSynthesizer::totalText() const {
  double total = 0;
  bool any = false;
  for (const Stream& s : streams_) {
    if (const std::optional<double> size = s.total ? s.total : s.expected) {
      total += *size;
      any = true;
    }
  }
  return any ? sizeText(total) : QStringLiteral("Unknown");
}

QString ProgressSynthesizer::speedText(std::optional<double> finishingSpeed) const {
  std::optional<double> speed = finishingSpeed;
  for (const Stream& s : streams_) {
    if (!s.finished && s.speed) {
      speed = speed.value_or(0) + *s.speed;
    }
  }
  return speed ? sizeText(*speed) + QStringLiteral("/s") : QStringLiteral("Unknown B/s");
}

QString ProgressSynthesizer::etaText() const {
  // The streams run side by side: the task ends with the last of them.
  std::optional<double> eta;
  for (const Stream& s : streams_) {
    if (!s.finished && s.eta) {
      eta = std::max(eta.value_or(0), *s.eta);
    }
  }
  return etaText(eta);
}

int ProgressSynthesizer::completedCount() const {
  int count = 0;
  for (const Stream& s : streams_) {
    count += completed_->contains(s.id) ? 1 : 0;
  }
  return count;
}

QString ProgressSynthesizer::nextUncompleted() const {
  for (const Stream& s : streams_) {
    if (!completed_->contains(s.id)) {
      return s.id;
    }
  }
  return {};
}

QStringList ProgressSynthesizer::feed(QStringView text, qint64 nowMs) {
  const std::optional<Record> r = parse(text);
  if (!r || r->formatId == QLatin1StringView("NA") || r->formatId.isEmpty()) {
    return {};
  }
  const bool finishing = r->status == QLatin1StringView("finished");
  if (!finishing && r->status != QLatin1StringView("downloading")) {
    return {};
  }
  Stream* stream = streamFor(r->formatId.toString());
  if (!stream) {
    return {};
  }
  if (!firstRecordMs_) {
    firstRecordMs_ = nowMs;
  }
  const std::optional<double> total = r->total ? r->total : r->estimate;
  if (finishing) {
    stream->finished = true;
    if (const std::optional<double> size = total ? total : r->downloaded) {
      stream->total = size;
    }
    stream->downloaded = stream->total;
  } else {
    if (total && *total > 0) {
      stream->total = total;
    }
    if (r->downloaded) {
      stream->downloaded = r->downloaded;
    }
    stream->speed = r->speed;
    stream->eta = r->eta;
  }

  QStringList lines;
  const auto finishedLine = [&](const QString& id) {
    completed_->insert(id);
    lastEmitMs_ = nowMs;
    lines << line(100.0, totalText(), speedText(finishing ? r->speed : std::nullopt),
                  QStringLiteral("00:00"));
  };
  const bool allFinished = anyRequested_ && std::all_of(streams_.begin(), streams_.end(),
                                                        [](const Stream& s) { return s.finished; });
  if (allFinished) {
    for (QString id = nextUncompleted(); !id.isEmpty(); id = nextUncompleted()) {
      finishedLine(id);
    }
    return lines;
  }
  const std::optional<double> whole = fraction();
  if (!whole) {
    return lines;
  }
  const int streams = anyRequested_ ? static_cast<int>(streams_.size()) : 1;
  // The sizes of fragmented streams are estimates that grow as fragments come: the whole may seem to shrink
  // for a moment, but the row never goes back.
  const double target = std::max(streams * *whole * 100.0, shownTarget_);
  shownTarget_ = target;
  int completed = anyRequested_ ? completedCount() : 0;
  // A share of the whole is only called finished once every stream has told its size or the description
  // gave one: a guessed one could otherwise call it finished too early, and the row would then stand still
  // until the bytes catch up.
  const bool allSized = std::all_of(streams_.begin(), streams_.end(),
                                    [](const Stream& s) { return s.total || s.expected || s.finished; });
  while (anyRequested_ && allSized && completed < streams - 1 && target - 100.0 * completed >= 100.0) {
    finishedLine(nextUncompleted());
    ++completed;
  }
  if (!lines.isEmpty()) {
    return lines;
  }
  const double percent = std::min(target - 100.0 * completed, 99.9);
  // Nothing beyond what the row already shows (a restart catching up with what it had). A stream that has
  // not told its size yet is waited for a moment: the streams start together, and a guess would make the
  // row jump.
  if (percent <= 0 || (!allSized && nowMs - *firstRecordMs_ < kSizeWaitMs)) {
    return lines;
  }
  if (lastEmitMs_ && nowMs - *lastEmitMs_ < kMinimumIntervalMs) {
    return lines;
  }
  lastEmitMs_ = nowMs;
  lines << line(percent, totalText(), speedText(std::nullopt), etaText());
  return lines;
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
