#include "ProgressSynthesizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Fetchora/Download/SiteNumber.h"

namespace Fetchora {

namespace {

// One record: FETCHORA|status|format id|ext|downloaded|total|estimate|speed|eta. A format id may itself
// hold "|", so the fixed fields are taken from both ends. The tool's speed and time left are its process's
// own and are not read: the task's are measured here.
struct Record {
  QStringView status;
  QStringView formatId;
  std::optional<double> downloaded;
  std::optional<double> total;
  std::optional<double> estimate;
};

// Every figure read here is a count of bytes.
std::optional<double> number(QStringView field) {
  return SiteNumber::measure(field, SiteNumber::kMostBytes);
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
      streams_.push_back(named(id));
    }
  }
  anyRequested_ = !streams_.empty();
}

ProgressSynthesizer::Stream ProgressSynthesizer::named(const QString& id) {
  Stream stream;
  stream.id = id;
  return stream;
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
  streams_.push_back(named(id));
  return &streams_.back();
}

void ProgressSynthesizer::expect(const QString& id, double bytes) {
  for (Stream& s : streams_) {
    if (s.id == id && bytes > 0) {
      s.expected = bytes;
    }
  }
}

std::optional<double> ProgressSynthesizer::weightOf(const Stream& s) {
  if (!s.size) {
    if (s.finished) {
      return s.downloaded;
    }
    return s.reported ? std::nullopt : s.expected;
  }
  return std::max(*s.size, s.downloaded.value_or(0));
}

ProgressSynthesizer::Whole ProgressSynthesizer::whole() const {
  double known = 0;
  int knownCount = 0;
  int unheard = 0;
  bool estimate = false;
  for (const Stream& s : streams_) {
    if (const std::optional<double> weight = weightOf(s)) {
      known += *weight;
      ++knownCount;
      estimate = estimate || (!s.finished && !s.sizeIsReal);
    } else if (s.reported) {
      // The tool fetches it without knowing its length: nobody knows the whole's.
      return {};
    } else {
      ++unheard;
    }
  }
  if (knownCount == 0 || known <= 0) {
    return {};
  }
  // A stream that has not told its size yet weighs as much as an average one of those that have.
  return {known + unheard * (known / knownCount), estimate || unheard > 0};
}

std::optional<double> ProgressSynthesizer::fraction(const Whole& whole) const {
  if (!whole.bytes || *whole.bytes <= 0) {
    return std::nullopt;
  }
  double done = 0;
  for (const Stream& s : streams_) {
    if (s.finished) {
      done += weightOf(s).value_or(0);
    } else if (s.size && s.downloaded) {
      done += *s.downloaded;
    }
  }
  return std::clamp(done / *whole.bytes, 0.0, 1.0);
}

double ProgressSynthesizer::received() const {
  double bytes = 0;
  for (const Stream& s : streams_) {
    bytes += s.finished ? weightOf(s).value_or(0) : s.downloaded.value_or(0);
  }
  return bytes;
}

void ProgressSynthesizer::paused(qint64 /*nowMs*/) {
  paused_ = true;
}

void ProgressSynthesizer::resumed(qint64 nowMs) {
  paused_ = false;
  for (Stream& s : streams_) {
    s.woken = false;
  }
  settledAtMs_ = nowMs + kResumeSettleMs;
}

// The time since the last record counts, with the bytes this one brought, only when all of it was running
// time: neither a pause nor the burst after it is the rate the bytes come at.
void ProgressSynthesizer::measure(qint64 nowMs, double newBytes) {
  if (lastRecordMs_ && !paused_ && *lastRecordMs_ >= settledAtMs_ && nowMs >= *lastRecordMs_) {
    runningMs_ += nowMs - *lastRecordMs_;
    countedBytes_ += newBytes;
    samples_.push_back({runningMs_, countedBytes_});
    while (samples_.size() > 2 && samples_[1].runningMs <= runningMs_ - kSpeedWindowMs) {
      samples_.pop_front();
    }
  }
  lastRecordMs_ = nowMs;
}

std::optional<double> ProgressSynthesizer::speed() const {
  const Sample& from = samples_.front();
  const qint64 span = runningMs_ - from.runningMs;
  if (span <= 0) {
    return std::nullopt;
  }
  return (countedBytes_ - from.bytes) * 1000.0 / static_cast<double>(span);
}

QString ProgressSynthesizer::totalText(const Whole& whole) const {
  if (!whole.bytes) {
    return QStringLiteral("Unknown");
  }
  return (whole.estimate ? QStringLiteral("~") : QString()) + sizeText(*whole.bytes);
}

QString ProgressSynthesizer::speedText() const {
  const std::optional<double> bytes = speed();
  return bytes ? sizeText(*bytes) + QStringLiteral("/s") : QStringLiteral("Unknown B/s");
}

std::optional<double> ProgressSynthesizer::secondsLeft(const Whole& whole) const {
  const std::optional<double> bytes = speed();
  if (!whole.bytes || !bytes || *bytes <= 0) {
    return std::nullopt;
  }
  return std::max(*whole.bytes - received(), 0.0) / *bytes;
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

bool ProgressSynthesizer::allFinished() const {
  return anyRequested_ &&
         std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.finished; });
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
  // A stream's first record may carry what an earlier run left on disk: only what comes after it is speed.
  const std::optional<double> before = stream->downloaded;
  stream->reported = true;
  if (finishing) {
    stream->finished = true;
    if (const std::optional<double> size = r->total        ? r->total
                                           : r->downloaded ? r->downloaded
                                                           : r->estimate) {
      stream->size = size;
      stream->sizeIsReal = true;
    }
    if (stream->size) {
      stream->downloaded = stream->size;
    }
  } else {
    if (r->total && *r->total > 0) {
      stream->size = r->total;
      stream->sizeIsReal = true;
    } else if (r->estimate && *r->estimate > 0 && !stream->sizeIsReal) {
      stream->size = r->estimate;
    }
    if (r->downloaded) {
      stream->downloaded = r->downloaded;
    }
  }
  const bool counts = before && stream->downloaded && stream->woken;
  // Once the buffers have been drained, the stream's next record is where its speed starts again.
  stream->woken = stream->woken || nowMs >= settledAtMs_;
  measure(nowMs, counts ? std::max(*stream->downloaded - *before, 0.0) : 0.0);

  QStringList lines;
  const Whole size = whole();
  const auto finishedLine = [&](const QString& id, const QString& eta) {
    completed_->insert(id);
    lastEmitMs_ = nowMs;
    lines << line(100.0, totalText(size), speedText(), eta);
  };
  if (allFinished()) {
    for (QString id = nextUncompleted(); !id.isEmpty(); id = nextUncompleted()) {
      finishedLine(id, QStringLiteral("00:00"));
    }
    return lines;
  }
  // A stream that has not told its size yet, and whose size the description did not give, is waited for a
  // moment: the streams start together, and a guess would make the row jump.
  const bool allHeard =
      std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.reported || s.expected; });
  if (!allHeard && nowMs - *firstRecordMs_ < kSizeWaitMs) {
    return lines;
  }
  const bool due = !lastEmitMs_ || nowMs - *lastEmitMs_ >= kMinimumIntervalMs;
  const std::optional<double> share = fraction(size);
  if (!share) {
    if (due && received() > 0) {
      lastEmitMs_ = nowMs;
      lines << QStringLiteral("[download] ") + sizeText(received()) + QStringLiteral(" of Unknown at ") +
                   speedText() + QStringLiteral(" ETA Unknown");
    }
    return lines;
  }
  const int streams = anyRequested_ ? static_cast<int>(streams_.size()) : 1;
  // Estimates of fragmented streams grow and shrink as fragments come: the whole may seem to shrink for a
  // moment, but the row never goes back.
  const double target = std::max(streams * *share * 100.0, shownTarget_);
  shownTarget_ = target;
  int completed = anyRequested_ ? completedCount() : 0;
  // A share of the whole is only called finished once every stream has told its size or the description
  // gave one: a guessed one could otherwise call it finished too early, and the row would then stand still
  // until the bytes catch up.
  const bool allSized =
      std::all_of(streams_.begin(), streams_.end(), [](const Stream& s) { return weightOf(s).has_value(); });
  while (anyRequested_ && allSized && completed < streams - 1 && target - 100.0 * completed >= 100.0) {
    finishedLine(nextUncompleted(), etaText(secondsLeft(size)));
    ++completed;
  }
  if (!lines.isEmpty()) {
    return lines;
  }
  const double percent = std::min(target - 100.0 * completed, 99.9);
  // Nothing beyond what the row already shows (a restart catching up with what it had).
  if (percent <= 0 || !due) {
    return lines;
  }
  lastEmitMs_ = nowMs;
  lines << line(percent, totalText(size), speedText(), etaText(secondsLeft(size)));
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
  // Checked before the conversion: a figure beyond qint64 has no conversion at all.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds >= kLongestEtaSeconds) {
    return QStringLiteral("Unknown");
  }
  const qint64 s = static_cast<qint64>(*seconds);
  if (s >= 3600) {
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  }
  return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

}  // namespace Fetchora
