#include "ProgressSynthesizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/SiteNumber.h"

namespace Fetchora {

namespace {

// One record: FETCHORA|status|format id|ext|downloaded|total|estimate|speed|eta, and for a fragmented
// stream |F<fragments finished>/<fragments>. A format id may itself hold "|", so the fixed fields are taken
// from both ends. The tool's speed and time left are its process's own and are not read: the task's are
// measured here.
struct Record {
  QStringView status;
  QStringView formatId;
  std::optional<double> downloaded;
  std::optional<double> total;
  std::optional<double> estimate;
  std::optional<int> fragmentsDone;
  std::optional<int> fragments;
};

// Every figure read here is a count of bytes.
std::optional<double> number(QStringView field) {
  return SiteNumber::measure(field, SiteNumber::kMostBytes);
}

// A count of fragments: a whole number, none beyond SiteNumber::kMostCount.
std::optional<int> countIn(QStringView field) {
  const std::optional<double> figure = SiteNumber::measure(field, SiteNumber::kMostCount);
  if (!figure || std::floor(*figure) != *figure) return std::nullopt;
  return SiteNumber::whole<int>(figure);
}

std::optional<Record> parse(QStringView line) {
  if (!line.startsWith(ProgressSynthesizer::recordPrefix())) {
    return std::nullopt;
  }
  line = line.mid(ProgressSynthesizer::recordPrefix().size());
  while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n'))) {
    line.chop(1);
  }
  std::optional<int> fragmentsDone;
  std::optional<int> fragments;
  if (const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
      bar >= 0 && line.mid(bar + 1).startsWith(QLatin1Char('F'))) {
    const QStringView field = line.mid(bar + 2);
    line = line.left(bar);
    // Counts beyond any real stream's read as none: what is computed from them (the fragments after this
    // one, a length times their number) then stays far inside what an int and a double hold.
    const qsizetype slash = field.indexOf(QLatin1Char('/'));
    const std::optional<int> done = countIn(field.left(std::max<qsizetype>(slash, 0)));
    const std::optional<int> count = countIn(field.mid(slash + 1));
    if (slash > 0 && done && count && *count > 0 && *done <= *count) {
      fragmentsDone = done;
      fragments = count;
    }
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
  r.fragmentsDone = fragmentsDone;
  r.fragments = fragments;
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
      "%(progress.total_bytes)s|%(progress.total_bytes_estimate)s|%(progress.speed)s|%(progress.eta)s|"
      "F%(progress.fragment_index)s/%(progress.fragment_count)s");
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
    // Under way without a size of its own yet (a fragmented stream before its fragments' lengths are read):
    // what the description gave, if anything, is still the best guess.
    if (s.expected) {
      return std::max(*s.expected, s.downloaded.value_or(0));
    }
    return std::nullopt;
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
  // A stream that has not told its size yet weighs as much as an average one of those that have.
  const double bytes = knownCount > 0 ? known + unheard * (known / knownCount) : 0;
  // Each stream's size is a site's figure within its bound, but the sum of a few need not be.
  if (bytes <= 0 || bytes > SiteNumber::kMostBytes) {
    return {};
  }
  return {bytes, estimate || unheard > 0};
}

std::optional<double> ProgressSynthesizer::fraction(const Whole& whole) const {
  if (!whole.bytes || *whole.bytes <= 0) {
    return std::nullopt;
  }
  double done = 0;
  for (const Stream& s : streams_) {
    if (s.finished) {
      done += weightOf(s).value_or(0);
    } else if (s.downloaded && s.mediaCame && weightOf(s)) {
      // Under way: its bytes count against its weight, its own size or, until it tells one, what the
      // description gave.
      done += *s.downloaded;
    }
  }
  return std::clamp(done / *whole.bytes, 0.0, 1.0);
}

double ProgressSynthesizer::received() const {
  double bytes = 0;
  for (const Stream& s : streams_) {
    bytes += s.finished ? weightOf(s).value_or(0) : s.mediaCame ? s.downloaded.value_or(0) : 0;
  }
  return bytes;
}

QString ProgressSynthesizer::connectingLine(qint64 waitedSeconds) {
  return QStringLiteral("[download] Connecting ") + QString::number(std::max<qint64>(waitedSeconds, 0));
}

std::optional<qint64> ProgressSynthesizer::waitedSeconds(QStringView line) {
  static constexpr QLatin1StringView kPrefix{"[download] Connecting "};
  if (!line.startsWith(kPrefix)) {
    return std::nullopt;
  }
  bool ok = false;
  const qint64 seconds = line.mid(kPrefix.size()).toLongLong(&ok);
  return ok && seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
}

QStringList ProgressSynthesizer::started(qint64 nowMs) {
  answerDueSinceMs_ = nowMs;
  heardSinceStart_ = false;
  return {connectingLine(0)};
}

void ProgressSynthesizer::heard(qint64 nowMs) {
  if (!heardSinceStart_ && answerDueSinceMs_ && !paused_) {
    heardSinceStart_ = true;
    answerDueSinceMs_ = nowMs;
  }
}

QStringList ProgressSynthesizer::flush(qint64 nowMs) {
  if (received() <= 0 || allFinished()) {
    return {};
  }
  if (!firstRecordMs_) {
    firstRecordMs_ = nowMs;
  }
  return lines(nowMs, true);
}

void ProgressSynthesizer::paused(qint64 /*nowMs*/) {
  paused_ = true;
  stalled_ = false;
  silent_ = false;
  speedAtPause_ = speed();
}

void ProgressSynthesizer::resumed(qint64 nowMs) {
  paused_ = false;
  stalled_ = false;
  silent_ = false;
  recordsSparse_ = true;
  for (Stream& s : streams_) {
    s.woken = false;
  }
  settledAtMs_ = nowMs + kResumeSettleMs;
  // The stall's clock starts again: the server gets its time to answer.
  lastArrivalMs_ = nowMs;
  if (answerDueSinceMs_) {
    answerDueSinceMs_ = nowMs;
    heardSinceStart_ = false;
  }
}

void ProgressSynthesizer::guess(Stream& s, double estimate, std::optional<int> done,
                                std::optional<int> count) {
  if (done && count && *count > 1) {
    s.fragmentsDone = std::max(s.fragmentsDone.value_or(0), *done);
    s.fragmentCount = *count;
    if (const std::optional<double> fromLengths = lengthGuess(s, estimate, *done, *count)) {
      s.sizedByLengths = true;
      estimate = *fromLengths;
    } else if (s.sizedByLengths || *done < kFragmentsForAMean) {
      return;
    } else {
      // Fragments too small for a record to read their lengths (each comes whole in one read, so every
      // record tells a new fragment finished): once many more have finished than there are connections, the
      // bytes per fragment finished is their mean length, the fragments under way adding at most a fifth.
      static_assert(kFragmentsForAMean + 1 >= 5 * (DownloadPlan::kConnections - 1));
      estimate = s.recordBytes.value_or(0) / (static_cast<double>(*done) + 1.0) * *count;
      if (estimate > SiteNumber::kMostBytes) {
        return;
      }
    }
  }
  const double got = s.downloaded.value_or(0);
  // What the description gave stood for the stream until its first guess: it is one more guess, made with
  // the bytes so far, and fades as the others do.
  if (s.guessWeight == 0 && s.expected) {
    const double described = std::max(*s.expected, got);
    const double weight = got * got / described;
    s.guessSum += described * weight;
    s.guessWeight += weight;
  }
  const double raw = std::max(estimate, got);
  const double weight = std::max(got - s.estimatedAt, 0.0) * (raw > 0 ? got / raw : 0.0);
  s.estimatedAt = std::max(s.estimatedAt, got);
  s.guessSum += raw * weight;
  s.guessWeight += weight;
  s.size = s.guessWeight > 0 ? s.guessSum / s.guessWeight : raw;
}

std::optional<double> ProgressSynthesizer::lengthGuess(Stream& s, double estimate, int done, int count) {
  // A fragmented stream, fetched over several connections. The tool's guess is (its count before the
  // read + the whole length of the fragment read) ÷ (fragments finished + 1) × fragments, its count
  // taking in every fragment under way: it means little, but it carries the fragment's length exactly.
  // Read back against the count of the record before, it is that length whenever no read went unrecorded
  // in between (and more when one did); a length read twice is a fragment's own. The stream is then its
  // fragments at the mean length of those read so far, beside its small first one (the initialisation
  // segment) once that is known. A record that tells a fragment finished is left out: the finish may have
  // come in a read that was not recorded.
  const std::optional<FragmentRecord> before = s.lastFragmentRecord;
  const double bytes = s.recordBytes.value_or(0);
  s.lastFragmentRecord = FragmentRecord{done, bytes};
  // Records of reads on several connections may be written out of order: a count that went back reads
  // nothing.
  if (!before || before->done != done || estimate <= bytes || bytes <= before->bytes) {
    return std::nullopt;
  }
  const double length = estimate * (static_cast<double>(done) + 1.0) / count - before->bytes;
  if (!(length >= 1) || length > estimate) {
    return std::nullopt;
  }
  const qint64 read = std::llround(length);
  // A length read twice over reads of other sizes in between: when reads went unrecorded, the same ones
  // may go unrecorded again (a new request reads 1, 2, 4, 8 KiB... at once), and would repeat a length
  // that is too long.
  const qint64 gap = std::llround(bytes - before->bytes);
  const auto near = [read](qint64 other) { return std::abs(other - read) <= 1; };
  const bool twice = std::any_of(s.lengthsRead.begin(), s.lengthsRead.end(), [&](const LengthRead& l) {
    return near(l.length) && std::abs(l.gap - gap) > 1;
  });
  if (!twice) {
    s.lengthsRead.push_back({read, gap});
    if (s.lengthsRead.size() > kLengthsKept) s.lengthsRead.pop_front();
    return std::nullopt;
  }
  if (std::any_of(s.fragmentLengths.begin(), s.fragmentLengths.end(), near) ||
      s.fragmentLengths.size() >= kFragmentLengthsKept) {
    return std::nullopt;
  }
  s.fragmentLengths.push_back(read);
  const qint64 longest = *std::max_element(s.fragmentLengths.begin(), s.fragmentLengths.end());
  double media = 0;
  int mediaCount = 0;
  std::optional<qint64> first;
  for (const qint64 l : s.fragmentLengths) {
    // An initialisation segment holds no pictures or sound: a small fraction of any fragment that does.
    if (l * 4 < longest) {
      first = std::min(first.value_or(l), l);
    } else {
      media += static_cast<double>(l);
      ++mediaCount;
    }
  }
  // One fragment may be a third off the mean of all: the stream is not guessed from one alone, unless it
  // has only one.
  if (mediaCount < std::min(kFragmentsForAGuess, count - 1)) {
    return std::nullopt;
  }
  const double whole = static_cast<double>(first.value_or(0)) + media / mediaCount * (count - 1);
  // Lengths and counts within their bounds may still multiply to what no stream is.
  if (whole > SiteNumber::kMostBytes) {
    return std::nullopt;
  }
  return whole;
}

void ProgressSynthesizer::noteMedia(Stream& s) {
  const double got = s.downloaded.value_or(0);
  if (s.mediaCame || got <= 0) {
    return;
  }
  const int done = s.toldDone.value_or(0);
  if (!s.toldCount || *s.toldCount <= 1 || done >= 2) {
    s.mediaCame = true;
    return;
  }
  if (done == 1 && !s.firstFragmentBytes) {
    s.firstFragmentBytes = s.recordBytes.value_or(got);
  }
  // Past the first fragment; or, before it is told finished, more than an initialisation segment holds.
  s.mediaCame = s.firstFragmentBytes ? got > *s.firstFragmentBytes : got > kLargestInitialisationBytes;
}

void ProgressSynthesizer::arrived(Stream& s, double bytes, bool fromDisk, qint64 nowMs) {
  const std::optional<double> before = s.downloaded;
  s.downloaded = std::max(bytes, before.value_or(0));
  // Bytes come when a count passes all the stream is known to have: below that, a count that grows tells
  // of what came earlier (a record of a read on another connection written late). The disk tells of bytes
  // coming only while the records are sparse (after a resume the tool may say nothing until a fragment
  // finishes); otherwise the records tell of each read, and the partial files only catch up with them: the
  // writers let go of what they held when the tool gives a silent read up, which is no byte coming.
  const bool grew = bytes > before.value_or(0) && (!fromDisk || recordsSparse_);
  (fromDisk ? s.diskBytes : s.recordBytes) = bytes;
  noteMedia(s);
  // A stream's first count may carry what an earlier run left on disk, and its first after a resume what
  // waited in the buffers while it was stopped, however late that count comes: only what comes after it is
  // speed.
  const bool counts = before && s.woken;
  s.woken = s.woken || nowMs >= settledAtMs_;
  if (grew) {
    // After a silence the rate is measured afresh: what the window held before it is not the rate the bytes
    // come at now, and with the silence in it the window would say they hardly come.
    if (silent_) {
      samples_.erase(samples_.begin(), samples_.end() - 1);
      measuredSinceRunningMs_ = samples_.back().runningMs;
    }
    lastArrivalMs_ = nowMs;
    silent_ = false;
    stalled_ = false;
    if (!fromDisk) {
      // What the records tell right after a resume waited in the buffers: it says nothing of how often
      // they come.
      recordsSparse_ = nowMs < settledAtMs_ || !lastRecordGainMs_ || nowMs - *lastRecordGainMs_ > kStallMs;
      lastRecordGainMs_ = nowMs;
    }
  }
  measure(nowMs, counts ? *s.downloaded - *before : 0.0, &s);
}

void ProgressSynthesizer::onDisk(const QString& id, double bytes, qint64 nowMs) {
  for (Stream& s : streams_) {
    if (s.id == id && !s.finished && bytes > 0 && SiteNumber::checked(bytes, SiteNumber::kMostBytes)) {
      arrived(s, bytes, true, nowMs);
    }
  }
}

QStringList ProgressSynthesizer::tick(qint64 nowMs) {
  if (paused_) {
    return {};
  }
  // No byte yet: the row says how long the server has had to answer, a state of its own.
  if (received() <= 0 && !allFinished()) {
    if (!answerDueSinceMs_) {
      return {};
    }
    if (firstRecordMs_) {
      measure(nowMs, 0);
    }
    return {connectingLine((nowMs - *answerDueSinceMs_) / 1000)};
  }
  if (!firstRecordMs_) {
    return {};
  }
  measure(nowMs, 0);
  if (lastArrivalMs_ && nowMs - *lastArrivalMs_ >= stallAfterMs() && !joiningFragments()) {
    stalled_ = true;
  }
  if (lastArrivalMs_ && nowMs - *lastArrivalMs_ >= silenceAfterMs()) {
    silent_ = true;
  }
  return lines(nowMs, stalled_);
}

qint64 ProgressSynthesizer::silenceAfterMs() const {
  // Twice the longest wait between bytes of late, and half a stall's time at least: a wait the bytes keep to
  // is no silence.
  qint64 longestWait = 0;
  std::optional<qint64> gainMs;
  for (const Sample& sample : samples_) {
    if (sample.gain) {
      longestWait = std::max(longestWait, sample.runningMs - gainMs.value_or(sample.runningMs));
      gainMs = sample.runningMs;
    }
  }
  const qint64 stall = stallAfterMs();
  return std::min(std::max(stall / 2, 2 * longestWait), stall);
}

bool ProgressSynthesizer::joiningFragments() const {
  // Every fragment of a stream is in and the tool has not called it finished: it is joining them into the
  // stream's file, which takes a while for many thousands, and waits for no server.
  return std::any_of(streams_.begin(), streams_.end(), [](const Stream& s) {
    return !s.finished && s.toldCount && *s.toldCount > 1 && s.toldDone.value_or(0) >= *s.toldCount;
  });
}

qint64 ProgressSynthesizer::stallAfterMs() const {
  const std::optional<double> rate = speedAtPause_ ? speedAtPause_ : speed();
  if (!recordsSparse_ || !rate || *rate <= 0) {
    return kStallMs;
  }
  // The tool may say nothing for a while (after a resume, until a fragment ends), and the disk then shows a
  // connection's bytes only a writer's buffer at a time: at a slow rate, longer apart than a stall. While the
  // tool's records are that sparse, nothing is said to stall before each connection, at the last rate
  // known, has had the time to fill its buffer twice.
  int connections = 0;
  for (const Stream& s : streams_) {
    if (!s.finished) {
      connections += s.fragmentCount ? std::clamp(*s.fragmentCount - s.fragmentsDone.value_or(0), 1,
                                                  DownloadPlan::kConnections)
                                     : 1;
    }
  }
  const double perConnection = *rate / std::max(connections, 1);
  const double ms = 2 * kWriterBufferBytes / perConnection * 1000.0;
  return ms >= static_cast<double>(kLongestStallWaitMs) ? kLongestStallWaitMs
                                                        : std::max(kStallMs, static_cast<qint64>(ms));
}

// The time since the last record counts, with the bytes this one brought, only when all of it was running
// time: neither a pause nor the burst after it is the rate the bytes come at.
void ProgressSynthesizer::measure(qint64 nowMs, double newBytes, Stream* stream) {
  if (lastRecordMs_ && !paused_ && *lastRecordMs_ >= settledAtMs_ && nowMs >= *lastRecordMs_) {
    if (stream && newBytes > 0) {
      // Its first bytes came over the time since the last sample.
      stream->countedSinceMs = stream->countedSinceMs.value_or(runningMs_);
      stream->counted += newBytes;
    }
    runningMs_ += nowMs - *lastRecordMs_;
    countedBytes_ += newBytes;
    std::vector<double> streamBytes;
    streamBytes.reserve(streams_.size());
    for (const Stream& s : streams_) {
      streamBytes.push_back(s.counted);
    }
    samples_.push_back({runningMs_, countedBytes_, newBytes > 0, std::move(streamBytes)});
    // The window reaches back over a few gains at least: where the counts move in steps (the writers'
    // blocks at a slow rate), a window between two steps would read as nothing coming at all.
    qint64 start = runningMs_ - kSpeedWindowMs;
    int gains = 0;
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
      if (gains == kGainsInWindow) {
        start = std::min(start, it->runningMs);
        break;
      }
      gains += it->gain ? 1 : 0;
    }
    start = std::max(start, runningMs_ - kLongestSpeedWindowMs);
    while (samples_.size() > 2 && samples_[1].runningMs <= start) {
      samples_.pop_front();
    }
    const bool busy = allConnectionsBusy();
    if (!busy) {
      busySinceRunningMs_ = std::numeric_limits<qint64>::max();
    } else if (busySinceRunningMs_ == std::numeric_limits<qint64>::max()) {
      busySinceRunningMs_ = runningMs_;
    }
    // Measured when bytes come: the seconds of a silence are not the rate of a fetch at full work.
    if (busy && settledSinceBusy() && newBytes > 0) {
      busyRate_ = speed();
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

std::optional<double> ProgressSynthesizer::speedOf(size_t index) const {
  const Stream& s = streams_[index];
  if (!s.countedSinceMs) {
    return std::nullopt;
  }
  const Sample& from = samples_.front();
  const qint64 span = runningMs_ - std::max(from.runningMs, *s.countedSinceMs);
  if (span <= 0) {
    return std::nullopt;
  }
  const double before = index < from.streamBytes.size() ? from.streamBytes[index] : 0.0;
  return (s.counted - before) * 1000.0 / static_cast<double>(span);
}

QString ProgressSynthesizer::totalText(const Whole& whole) const {
  if (!whole.bytes) {
    return QStringLiteral("Unknown");
  }
  return (whole.estimate ? QStringLiteral("~") : QString()) + sizeText(*whole.bytes);
}

QString ProgressSynthesizer::speedText() const {
  // Nothing comes: whatever the last seconds of running brought, the rate now is none.
  if (stalled_) {
    return sizeText(0) + QStringLiteral("/s");
  }
  const std::optional<double> bytes = speed();
  return bytes ? sizeText(*bytes) + QStringLiteral("/s") : QStringLiteral("Unknown B/s");
}

bool ProgressSynthesizer::allConnectionsBusy() const {
  // A stream under way with a fragment left for each connection keeps them all at work; one fetched whole
  // keeps its one. Once every stream under way has fewer fragments left than connections, or none is under
  // way (the tool sets out for the next stream), the task fetches at less than its rate.
  return std::any_of(streams_.begin(), streams_.end(), [](const Stream& s) {
    return s.reported && !s.finished &&
           (!s.fragmentCount || *s.fragmentCount - s.fragmentsDone.value_or(0) >= DownloadPlan::kConnections);
  });
}

bool ProgressSynthesizer::settledSinceBusy() const {
  // Connections that have just set out read small pieces at first: a window's time after they all work,
  // the window holds their rate.
  return busySinceRunningMs_ != std::numeric_limits<qint64>::max() &&
         samples_.front().runningMs >= busySinceRunningMs_ + kSpeedWindowMs;
}

std::optional<double> ProgressSynthesizer::fullRate() const {
  // While the window holds a moment when some connections stood idle (a stream's last fragments, the switch
  // to the next stream), it says less than what the task fetches with all of them at work, which is what the
  // rest of it will come at: the rate of the last window that held none stands for it.
  if (busyRate_ && !settledSinceBusy()) {
    return busyRate_;
  }
  return speed();
}

std::optional<double> ProgressSynthesizer::secondsLeft(const Whole& whole) const {
  // Nothing comes, or it has only just come again: no rate is known that the rest would come at.
  if (silent_ || (measuredSinceRunningMs_ && runningMs_ - *measuredSinceRunningMs_ < kSpeedWindowMs)) {
    return std::nullopt;
  }
  const std::optional<double> bytes = fullRate();
  if (!whole.bytes || !bytes || *bytes <= 0) {
    return std::nullopt;
  }
  const double remaining = std::max(*whole.bytes - received(), 0.0);
  double seconds = remaining / *bytes;
  // One stream under way while the others wait for their turn: one process fetches them one after another,
  // and the next begins only once the last connection of this one is done. Its connections end at different
  // moments, a fragment's time apart at most: while many fragments remain they end, on average, half a
  // fragment's time apart, one after another; once the last ones are all under way, the stream ends with
  // its longest one.
  std::optional<size_t> alone;
  int underWay = 0;
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].reported && !streams_[i].finished) {
      alone = i;
      ++underWay;
    }
  }
  if (underWay == 1) {
    const Stream& s = streams_[*alone];
    const std::optional<double> weight = weightOf(s);
    if (weight && s.fragmentCount && !s.fragmentLengths.empty()) {
      const double own = std::max(*weight - s.downloaded.value_or(0), 0.0);
      const double after = std::max(remaining - own, 0.0) / *bytes;
      const int left = *s.fragmentCount - s.fragmentsDone.value_or(0);
      if (left > DownloadPlan::kConnections) {
        const int n = DownloadPlan::kConnections;
        double mean = 0;
        for (const qint64 l : s.fragmentLengths) mean += static_cast<double>(l);
        mean /= static_cast<double>(s.fragmentLengths.size());
        const double fragmentSeconds = mean / (*bytes / n);
        return seconds + fragmentSeconds * (n - 1) / (2.0 * n);
      }
      if (const std::optional<double> tail = tailSeconds(*alone)) {
        return std::max(own / *bytes, *tail) + after;
      }
    }
  }
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (const std::optional<double> tail = tailSeconds(i)) {
      seconds = std::max(seconds, *tail);
    }
  }
  return seconds;
}

std::optional<double> ProgressSynthesizer::tailSeconds(size_t index) const {
  // The speed holds while every connection has something to fetch. Once a stream's last fragments are all
  // under way, each of its connections falls idle as its fragment ends, and the stream ends with its longest
  // one, at what one connection of it fetches: they started about together (the first ones at once, the
  // others one after another), so each has about as much in as the others, and the longest has most left.
  const Stream& s = streams_[index];
  const std::optional<double> rate = speedOf(index);
  const std::optional<double> weight = weightOf(s);
  if (s.finished || !rate || *rate <= 0 || !weight || !s.fragmentCount || s.fragmentLengths.empty()) {
    return std::nullopt;
  }
  const int remaining = *s.fragmentCount - s.fragmentsDone.value_or(0);
  if (remaining < 1 || remaining > DownloadPlan::kConnections) {
    return std::nullopt;
  }
  std::vector<qint64> longest = s.fragmentLengths;
  std::sort(longest.begin(), longest.end(), std::greater<>());
  double underWay = 0;
  for (int n = 0; n < remaining; ++n) {
    underWay += static_cast<double>(longest[std::min<size_t>(n, longest.size() - 1)]);
  }
  const double left = std::max(*weight - s.downloaded.value_or(0), 0.0);
  const double in = std::max((underWay - left) / remaining, 0.0);
  // What one connection fetches: the rate with every connection at work over their number, once known; the
  // stream's own rate now over the connections it still uses holds the others' earlier bytes too.
  const double perConnection =
      busyRate_ && *busyRate_ > 0 ? *busyRate_ / DownloadPlan::kConnections : *rate / remaining;
  const double evenly = std::max(static_cast<double>(longest.front()) - in, 0.0) / perConnection;
  // They did not start together, though: each set out when another connection's fragment ended, the last
  // one when the last fragment was handed out, and it ends a fragment's time after that.
  if (!s.lastSetOutRunningMs) {
    return evenly;
  }
  double mean = 0;
  for (const qint64 l : s.fragmentLengths) mean += static_cast<double>(l);
  mean /= static_cast<double>(s.fragmentLengths.size());
  const double since = static_cast<double>(runningMs_ - *s.lastSetOutRunningMs) / 1000.0;
  return std::max(evenly, mean / perConnection - since);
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
    lastArrivalMs_ = nowMs;
  }
  stream->reported = true;
  if (finishing) {
    const std::optional<double> before = stream->downloaded;
    stream->finished = true;
    stream->mediaCame = true;
    if (const std::optional<double> size = r->total        ? r->total
                                           : r->downloaded ? r->downloaded
                                                           : r->estimate) {
      stream->size = size;
      stream->sizeIsReal = true;
    }
    arrived(*stream, stream->size.value_or(before.value_or(0)), false, nowMs);
    // Its size is its bytes: a partial file's count before the tool's last write is no longer worth anything.
    if (stream->size) {
      stream->downloaded = stream->size;
    }
  } else {
    if (r->fragmentsDone && r->fragments) {
      stream->toldDone = std::max(stream->toldDone.value_or(0), *r->fragmentsDone);
      stream->toldCount = r->fragments;
    }
    if (r->downloaded) {
      arrived(*stream, *r->downloaded, false, nowMs);
    } else {
      measure(nowMs, 0);
    }
    if (r->total && *r->total > 0) {
      stream->size = r->total;
      stream->sizeIsReal = true;
    } else if (r->estimate && *r->estimate > 0 && !stream->sizeIsReal) {
      guess(*stream, *r->estimate, r->fragmentsDone, r->fragments);
    }
    if (!stream->lastSetOutRunningMs && stream->fragmentCount &&
        *stream->fragmentCount - stream->fragmentsDone.value_or(0) <= DownloadPlan::kConnections) {
      stream->lastSetOutRunningMs = runningMs_;
    }
  }
  return lines(nowMs, false);
}

QStringList ProgressSynthesizer::lines(qint64 nowMs, bool force) {
  QStringList lines;
  const Whole size = whole();
  const QString eta = stalled_ ? QStringLiteral("Unknown ") + kStalledMarker : QString();
  const auto etaOr = [&](const QString& measured) { return eta.isEmpty() ? measured : eta; };
  const auto finishedLine = [&](const QString& id, const QString& left) {
    completed_->insert(id);
    lastEmitMs_ = nowMs;
    lines << line(100.0, totalText(size), speedText(), left);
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
  const bool due = force || !lastEmitMs_ || nowMs - *lastEmitMs_ >= kMinimumIntervalMs;
  const std::optional<double> share = fraction(size);
  if (!share) {
    if (due && received() > 0) {
      lastEmitMs_ = nowMs;
      lines << QStringLiteral("[download] ") + sizeText(received()) + QStringLiteral(" of Unknown at ") +
                   speedText() + QStringLiteral(" ETA ") + etaOr(QStringLiteral("Unknown"));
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
    finishedLine(nextUncompleted(), etaOr(etaText(secondsLeft(size))));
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
  lines << line(percent, totalText(size), speedText(), etaOr(etaText(secondsLeft(size))));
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
