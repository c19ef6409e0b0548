// The task's progress from the downloader's records, under AddressSanitizer and UBSan: a record holds
// whatever figures the tool's hooks were handed, and the clock, the disk, pauses and resumes come in any
// order between them. Whatever a record carries, nothing is undefined, and every line given is one of the
// forms the download job reads, with figures that mean something.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/SiteNumber.h"
#include "support/SynthesizerStep.h"

using Fetchora::ProgressSynthesizer;

namespace {

using Step = SynthesizerStep;

// Bytes as the lines write them ("12.40MiB", "~1.00GiB"); none for anything else.
std::optional<double> bytesIn(QString text) {
  static const QStringList units{"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  if (text.startsWith('~')) text.remove(0, 1);
  for (qsizetype unit = units.size() - 1; unit >= 0; --unit) {
    if (text.endsWith(units[unit])) {
      bool ok = false;
      const double value = text.chopped(units[unit].size()).toDouble(&ok);
      return ok ? std::optional<double>(value * std::pow(1024.0, double(unit))) : std::nullopt;
    }
  }
  return std::nullopt;
}

// The job's line forms, as ProgressSynthesizer.h gives them, with a share of at most all of it, a total no
// larger than a stream may be, and bytes so far that a count of ours holds.
bool isJobLine(const QString& line) {
  static const QRegularExpression share(QStringLiteral(
      R"(^\[download\] +(\d+\.\d)% of (~?\d+\.\d\d[KMGTPEZY]?i?B|Unknown) at (\d+\.\d\d[KMGTPEZY]?i?B/s|Unknown B/s))"
      R"( ETA (\d\d:\d\d|\d+:\d\d:\d\d|Unknown|Unknown \(stalled\))$)"));
  static const QRegularExpression bytesSoFar(QStringLiteral(
      R"(^\[download\] (\d+\.\d\d[KMGTPEZY]?i?B) of Unknown at (\d+\.\d\d[KMGTPEZY]?i?B/s|Unknown B/s))"
      R"( ETA (Unknown|Unknown \(stalled\))$)"));
  if (ProgressSynthesizer::waitedSeconds(line)) return true;
  const auto held = [](const QString& size, double most) {
    const std::optional<double> bytes = bytesIn(size);
    // The line rounds to two decimals.
    return size == QLatin1String("Unknown") || (bytes && *bytes <= most * 1.001);
  };
  if (const QRegularExpressionMatch m = share.match(line); m.hasMatch()) {
    return m.captured(1).toDouble() <= 100.0 && held(m.captured(2), Fetchora::SiteNumber::kMostBytes);
  }
  const QRegularExpressionMatch m = bytesSoFar.match(line);
  return m.hasMatch() && held(m.captured(1), double(std::numeric_limits<qint64>::max()));
}

void play(const QStringList& requested, const std::vector<Step>& steps) {
  ProgressSynthesizer s(requested, nullptr);
  s.expect(QStringLiteral("0"), 5e6);
  for (const Step& step : steps) {
    const QStringList lines = apply(s, step);
    for (const QString& line : lines) {
      EXPECT_TRUE(isJobLine(line)) << line.toStdString() << " after " << step.text.toStdString();
    }
  }
}

QString record(const QString& status, const QString& id, const QString& downloaded, const QString& total,
               const QString& estimate, const QString& fragments) {
  return QStringLiteral("FETCHORA|%1|%2|mp4|%3|%4|%5|NA|NA").arg(status, id, downloaded, total, estimate) +
         (fragments.isNull() ? QString() : QStringLiteral("|F") + fragments);
}

// Sequences that went wrong once.
TEST(ProgressRecords, FiguresThatOnceWentWrong) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // The largest count of fragments an int holds, and the guess of the stream's size read against it.
      {"fragments of the largest int",
       {{Step::record, 0, record("downloading", "0", "1000", "NA", "3000", "2147483647/2147483647")},
        {Step::record, 100, record("downloading", "0", "2000", "NA", "4000", "2147483647/2147483647")}}},
      // Fragments of a length and in a number each within its bound, a stream of 1.5e24 bytes.
      {"fragments whose lengths times their number are beyond any size",
       {{Step::record, 0, record("downloading", "0", "100", "NA", "200", "999999999/1000000000")},
        {Step::record, 100,
         record("downloading", "0", "200", "NA", "1000000000000100", "999999999/1000000000")},
        {Step::record, 200,
         record("downloading", "0", "400", "NA", "1000000000000200", "999999999/1000000000")},
        {Step::record, 300,
         record("downloading", "0", "500", "NA", "2000000000000400", "999999999/1000000000")},
        {Step::record, 400,
         record("downloading", "0", "700", "NA", "2000000000000500", "999999999/1000000000")},
        {Step::tick, 1400}}},
      // Two streams of sizes within the bound, whose sum is not.
      {"streams that together are beyond any size",
       {{Step::record, 0, record("downloading", "0", "100", "9007199254740992", "NA", {})},
        {Step::record, 100, record("downloading", "1", "100", "9007199254740992", "NA", {})},
        {Step::tick, 1100}}},
      // What no file holds, as the count of its partial files.
      {"a disk reading beyond any size",
       {{Step::record, 0, record("downloading", "0", "100", "1000", "NA", {})},
        {Step::disk, 1000, "0", 1e300},
        {Step::tick, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play({QStringLiteral("0"), QStringLiteral("1")}, c.steps);
  }
}

// Figures of every kind where the record holds a number: the ends of the types they may be read into, past
// them, what is no number, and ordinary ones.
const char* const kFigures[] = {
    "0",
    "-0",
    "1",
    "2",
    "255",
    "2147483646",
    "2147483647",
    "2147483648",
    "-1",
    "-2147483648",
    "4294967296",
    "9007199254740992",
    "9007199254740993",
    "9223372036854775807",
    "9223372036854775808",
    "1e19",
    "1e308",
    "1.8e308",
    "-1e308",
    "4.9e-324",
    "2.2e-308",
    "0.5",
    "nan",
    "inf",
    "-inf",
    "NA",
    "None",
    "",
    "0x10",
    "+5",
    " 5",
    "1e",
};

QString figure(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0:
      return QString::fromLatin1(kFigures[random() % std::size(kFigures)]);
    case 1:
      return QString::number(random() % (quint64(1) << 53));
    case 2:
      return QString::number(random() % 100000);
    default:
      // Anything from a thousandth of a byte to far beyond any size, as a fraction.
      return QString::number(std::pow(10.0, std::uniform_real_distribution<double>(-3, 25)(random)), 'g', 17);
  }
}

// What a count of fragments may be.
const double kCounts[] = {0, 1, 2, 5, 100001, 999999999, 1e9, 1000000001, 2147483647, 2147483648, -1};
// What a fragment's length may be.
const double kLengths[] = {1, 259, 391078, 1e7, 9007199254740992.0, 1e300};

// A stream as the tool tells it, its counts growing and its guess of the size made from them as the tool
// makes it, but of lengths and counts from anywhere in kCounts and kLengths.
struct Told {
  double bytes = 0;
  double done = 0;
  double count = 2;
  double length = 1000;
};

QString told(std::mt19937_64& random, Told& t, const QString& id) {
  const double before = t.bytes;
  switch (random() % 4) {
    case 0:
      break;
    case 1:
      t.bytes += static_cast<double>(random() % 4096);
      break;
    case 2:
      t.bytes += t.length;
      t.done += 1;
      break;
    default:
      t.bytes += t.length * static_cast<double>(random() % 8);
      t.done += static_cast<double>(random() % 8);
  }
  const double guess = (before + t.length) / (t.done + 1) * t.count;
  const auto text = [](double figure) { return QString::number(figure, 'g', 17); };
  // Now and then a field of it is anything at all.
  const auto field = [&](const QString& sound) { return random() % 8 ? sound : figure(random); };
  return record(random() % 16 ? QStringLiteral("downloading") : QStringLiteral("finished"), id,
                field(text(t.bytes)), field(QStringLiteral("NA")), field(text(guess)),
                field(text(t.done)) + QLatin1Char('/') + field(text(t.count)));
}

std::vector<Step> generated(std::mt19937_64& random, size_t length) {
  static const char* const statuses[] = {"downloading", "downloading", "downloading",
                                         "finished",    "error",       ""};
  static const char* const ids[] = {"0", "0", "1", "1", "NA", "", "2", "0|1"};
  static const qint64 gaps[] = {0, 1, 10, 100, 200, 999, 1000, 4000, 30000, 3600000, 8640000000};
  static const double disk[] = {0,
                                -1,
                                1e308,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min(),
                                9007199254740993.0};
  Told streams[2];
  for (Told& t : streams) {
    t.count = kCounts[random() % std::size(kCounts)];
    t.length = kLengths[random() % std::size(kLengths)];
    // From its first fragment, or its last ones.
    t.done = random() % 2 ? 0 : std::max(t.count - static_cast<double>(random() % 3), 0.0);
  }
  std::vector<Step> steps;
  qint64 now = random() % 2 ? 0 : qint64(1) << 40;
  for (size_t i = 0; i < length; ++i) {
    now += gaps[random() % std::size(gaps)];
    const QString id = QString::fromLatin1(ids[random() % std::size(ids)]);
    switch (random() % 16) {
      case 0:
        steps.push_back({Step::tick, now});
        break;
      case 1:
        steps.push_back(
            {Step::disk, now, id,
             random() % 2 ? disk[random() % std::size(disk)] : static_cast<double>(random() % 100000000)});
        break;
      case 2:
        steps.push_back({random() % 2 ? Step::pause : Step::resume, now});
        break;
      case 3:
        steps.push_back({random() % 2 ? Step::start : Step::heard, now});
        break;
      case 4:
        steps.push_back({Step::flush, now});
        break;
      case 5:
      case 6:
      case 7: {
        // Anything in every field.
        const QString fragments =
            random() % 2 ? QString() : figure(random) + QLatin1Char('/') + figure(random);
        steps.push_back({Step::record, now,
                         record(QString::fromLatin1(statuses[random() % std::size(statuses)]), id,
                                figure(random), figure(random), figure(random), fragments)});
        break;
      }
      default: {
        const size_t which = random() % 2;
        steps.push_back({Step::record, now, told(random, streams[which], QString::number(which))});
      }
    }
  }
  return steps;
}

// Fixed series of seeds, so that a fault found once is found again; a sanitizer ends the whole process, and
// the series it was in is the test it names.
class GeneratedRecords : public ::testing::TestWithParam<int> {
 public:
  static constexpr std::uint64_t kSeedsInASeries = 100;
};

TEST_P(GeneratedRecords, KeepEveryFigureInItsRange) {
  const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * kSeedsInASeries + 1;
  for (std::uint64_t seed = first; seed < first + kSeedsInASeries; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    const std::vector<Step> steps = generated(random, 200);
    play(random() % 4 ? QStringList{QStringLiteral("0"), QStringLiteral("1")} : QStringList{}, steps);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Series, GeneratedRecords, ::testing::Range(0, 16));

}  // namespace
