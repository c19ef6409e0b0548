#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "Fetchora/Download/ProgressSynthesizer.h"
#include "support/SynthesizerStep.h"

using Fetchora::ProgressSynthesizer;

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// Standard output of a run that fetched an English subtitle and the two streams of a DASH page, then of a
// restart that found the video stream already on disk, as the downloader wrote it with our template. The
// title holds "ETA of" and "100%" on purpose: raw output would have been read as progress.
const char* const kRecordedRun[] = {
    "[info] dash1: Downloading subtitles: en",
    "[info] dash1: Downloading 2 format(s): 0, 1",
    "[info] Writing video subtitles to: 0#What is ETA of 100% (1).en.vtt",
    "[download] Destination: 0#What is ETA of 100% (1).en.vtt",
    "FETCHORA|downloading|NA|vtt|44|44|NA|NA|NA",
    "FETCHORA|finished|NA|vtt|44|44|NA|11122.12|NA",
    "[dashsegments] Total fragments: 2",
    "[download] Destination: 0#What is ETA of 100% (1).mp4",
    "FETCHORA|downloading|0|mp4|815|NA|1630.0|222057.79|0",
    "FETCHORA|downloading|0|mp4|815|NA|1630.0|182205.51|0",
    "FETCHORA|downloading|0|mp4|1839|NA|142763.0|113623.47|1",
    "FETCHORA|downloading|0|mp4|65327|NA|142763.0|5227443.67|0",
    "FETCHORA|downloading|0|mp4|142763|NA|142763.0|10152500.11|0",
    "FETCHORA|downloading|0|mp4|142763|NA|142763.0|7944133.22|0",
    "FETCHORA|finished|0|mp4|142763|142763|NA|5814186.33|NA",
    "[dashsegments] Total fragments: 3",
    "[download] Destination: 1#What is ETA of 100% (1).m4a",
    "FETCHORA|downloading|1|m4a|765|NA|2295.0|254755.26|0",
    "FETCHORA|downloading|1|m4a|17714|NA|26571.0|1479639.05|0",
    "FETCHORA|downloading|1|m4a|17714|NA|26571.0|1103476.37|0",
    "FETCHORA|downloading|1|m4a|34651|NA|34651.0|1555040.75|0",
    "FETCHORA|finished|1|m4a|34651|34651|NA|917368.31|NA",
    "[FixupM4a] Correcting container of \"1#What is ETA of 100% (1).m4a\"",
    // The restart.
    "[info] dash1: Downloading 2 format(s): 0, 1",
    "[download] 0#What is ETA of 100% (1).mp4 has already been downloaded",
    "FETCHORA|finished|0|mp4|NA|142763|NA|NA|NA",
};

const QRegularExpression kLine(
    QStringLiteral("^\\[download\\] [ \\d]{3}\\.\\d% of \\S+ at (\\S+/s|Unknown B/s) ETA "
                   "(\\d\\d:\\d\\d|\\d+:\\d\\d:\\d\\d|Unknown)$"));

QStringList synthesise(const QStringList& requested, const std::vector<const char*>& input, qint64 stepMs) {
  ProgressSynthesizer s(requested, std::make_shared<QSet<QString>>());
  QStringList out;
  qint64 now = 1000;
  for (const char* line : input) {
    out << s.feed(QString::fromUtf8(line), now);
    now += stepMs;
  }
  return out;
}

TEST(ProgressSynthesis, RecordedDashAndSubtitleRunGivesOneFinishPerStream) {
  const std::vector<const char*> input(std::begin(kRecordedRun), std::end(kRecordedRun));
  const QStringList out = synthesise({"0", "1"}, input, 1000);

  ASSERT_FALSE(out.isEmpty());
  int finished = 0;
  for (const QString& line : out) {
    EXPECT_TRUE(kLine.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(line.contains("Destination")) << line.toStdString();
    if (line.contains("100.0%")) {
      ++finished;
    } else {
      const double percent = line.mid(11, 5).trimmed().toDouble();
      EXPECT_LT(percent, 100.0) << line.toStdString();
    }
  }
  // One per requested stream: the subtitle ("NA") and the restart's "already downloaded" give none. The
  // first comes once the audio has told its size (the video's half of the task is then known to be done):
  // the whole is an estimate then, as the audio's size is. No byte came in the seconds before it (a line a
  // second here): the speed is the one over the last bytes that came. The last one names the real size of
  // the task.
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(out.filter("100.0%").value(0).toStdString(),
            "[download] 100.0% of ~141.66KiB at 17.33KiB/s ETA 00:00");
  EXPECT_EQ(out.filter("100.0%").value(1).toStdString(),
            "[download] 100.0% of 173.26KiB at 10.87KiB/s ETA 00:00");
}

// What the download job makes of the lines: 100 per finished stream plus the percent under way, over the
// number of streams.
struct JobReading {
  int streams;
  int finished = 0;
  double overall = 0;

  void read(const QString& line) {
    const double percent = line.mid(11, 5).trimmed().toDouble();
    if (percent >= 100) {
      ++finished;
      overall = 100.0 * finished / streams;
    } else {
      overall = 100.0 * finished / streams + percent / streams;
    }
  }
};

TEST(ProgressSynthesis, StreamsFetchedTogetherShowTheSumOfTheirBytes) {
  // Two processes side by side: a video of 3 MB and an audio of 1 MB, their records interleaved, the audio
  // ending first. Each line, read as the job reads it, is the share of all bytes fetched so far.
  struct Step {
    const char* id;
    double done;
  };
  const Step steps[] = {{"0", 0.3e6}, {"1", 0.2e6}, {"0", 0.9e6}, {"1", 0.6e6}, {"0", 1.5e6},
                        {"1", 1.0e6}, {"0", 1.9e6}, {"0", 2.4e6}, {"0", 2.8e6}, {"0", 3.0e6}};
  auto completed = std::make_shared<QSet<QString>>();
  ProgressSynthesizer s({"0", "1"}, completed);
  JobReading job{2};
  double video = 0;
  double audio = 0;
  double shown = 0;
  qint64 now = 0;
  for (const Step& step : steps) {
    const bool isVideo = QString(step.id) == "0";
    (isVideo ? video : audio) = step.done;
    const double total = isVideo ? 3e6 : 1e6;
    const QString status = step.done >= total ? "finished" : "downloading";
    const QString record = QStringLiteral("FETCHORA|%1|%2|mp4|%3|%4|NA|500000|2")
                               .arg(status, step.id)
                               .arg(step.done, 0, 'f', 0)
                               .arg(total, 0, 'f', 0);
    now += 1000;
    for (const QString& line : s.feed(record, now)) {
      SCOPED_TRACE(line.toStdString());
      EXPECT_TRUE(kLine.match(line).hasMatch());
      EXPECT_TRUE(line.contains(" of 3.81MiB ")) << "the size of the whole task";
      job.read(line);
      EXPECT_GE(job.overall, shown) << "the row never goes back";
      shown = job.overall;
      if (!line.contains("100.0%")) {
        EXPECT_NEAR(job.overall, 100.0 * (video + audio) / 4e6, 0.1);
      }
    }
  }
  EXPECT_EQ(job.finished, 2);
  EXPECT_EQ(shown, 100.0);
  EXPECT_EQ(*completed, (QSet<QString>{"0", "1"}));
}

TEST(ProgressSynthesis, AStreamThatWaitsForItsTurnWeighsWhatTheDescriptionGaveIt) {
  // A video of 3 MB fetched first, then an audio of 1 MB; the description put them at 3.1 MB and 0.9 MB.
  // Until the audio starts, it is neither taken for as big as the video (the row would stand at half-way
  // and then leap) nor left out (it would reach the end with the video and stand there).
  auto completed = std::make_shared<QSet<QString>>();
  ProgressSynthesizer s({"0", "1"}, completed);
  s.expect("0", 3.1e6);
  s.expect("1", 0.9e6);
  JobReading job{2};
  double shown = 0;
  double biggestStep = 0;
  qint64 now = 0;
  const auto feed = [&](const char* id, double done, double total) {
    const QString record = QStringLiteral("FETCHORA|%1|%2|mp4|%3|%4|NA|500000|2")
                               .arg(done >= total ? "finished" : "downloading", id)
                               .arg(done, 0, 'f', 0)
                               .arg(total, 0, 'f', 0);
    now += 250;
    for (const QString& line : s.feed(record, now)) {
      SCOPED_TRACE(line.toStdString());
      EXPECT_TRUE(kLine.match(line).hasMatch());
      job.read(line);
      EXPECT_GE(job.overall, shown) << "the row never goes back";
      biggestStep = std::max(biggestStep, job.overall - shown);
      shown = job.overall;
    }
  };
  for (int i = 1; i <= 10; ++i) feed("0", 0.3e6 * i, 3e6);
  EXPECT_NEAR(shown, 100.0 * 3 / 3.9, 3.0) << "the video's end is most of the task, not all of it";
  for (int i = 1; i <= 4; ++i) feed("1", 0.25e6 * i, 1e6);
  EXPECT_EQ(job.finished, 2);
  EXPECT_EQ(shown, 100.0);
  EXPECT_LT(biggestStep, 15.0) << "no leap when the audio starts";
  EXPECT_EQ(*completed, (QSet<QString>{"0", "1"}));
}

// What the tool says of a stream's size in its records.
enum class Told { exact, estimate, nothing };

// A task's streams as the sequences below fetch them: side by side, sharing the task's rate.
struct PlannedStream {
  const char* id;
  double size;
  Told told;
};

struct Sequence {
  const char* name;
  std::vector<PlannedStream> streams;
  double rate;    // bytes per second of the whole task
  qint64 stepMs;  // how often each process writes a record
  qint64 pauseAtMs =
      -1;  // the task is paused then for pauseMs; what came meanwhile arrives at once on resume
  qint64 pauseMs = 0;
  // How long after the resume the stopped processes write again: on a busy machine, past the moment the
  // speed leaves out.
  qint64 wakeMs = 10;
};

// What the task's line says at one moment, beside what had really been received then.
struct Moment {
  qint64 atMs;
  QString line;
  double received;
  enum class Size { exact, estimate, unknown } size;  // what the records had told of the whole by then
};

// Feeds a sequence's records to the task's synthesizer. The tool's own speed and time left are written
// as it writes them for fragments and after a pause: ten times too fast, no time left. Estimates wobble as
// the tool guesses each stream's size anew from the fragments so far, now below what has arrived, now far
// above the real size.
std::vector<Moment> play(const Sequence& seq) {
  QStringList ids;
  for (const PlannedStream& p : seq.streams) ids << p.id;
  ProgressSynthesizer s(ids, std::make_shared<QSet<QString>>());
  struct Stream {
    PlannedStream plan;
    double downloaded = 0;
    bool finished = false;
    int records = 0;
  };
  std::vector<Stream> streams;
  for (const PlannedStream& p : seq.streams) streams.push_back({p});
  const double wobble[] = {0.3, 1.7, 0.6, 1.3, 0.8, 1.1};
  std::vector<Moment> moments;
  qint64 now = 0;
  bool pausedOnce = false;
  const auto unfinished = [&] {
    return std::count_if(streams.begin(), streams.end(), [](const Stream& st) { return !st.finished; });
  };
  while (unfinished() > 0) {
    double bytes = seq.rate * seq.stepMs / 1000.0;
    if (seq.pauseAtMs >= 0 && !pausedOnce && now + seq.stepMs >= seq.pauseAtMs) {
      pausedOnce = true;
      now += seq.stepMs;
      s.paused(now);
      now += seq.pauseMs;
      s.resumed(now);
      now += seq.wakeMs;
      bytes = seq.rate * seq.pauseMs / 1000.0;
    } else {
      now += seq.stepMs;
    }
    const double share = bytes / static_cast<double>(unfinished());
    for (Stream& st : streams) {
      if (st.finished) continue;
      st.downloaded = std::min(st.plan.size, st.downloaded + share);
      st.finished = st.downloaded >= st.plan.size;
      const QString total = st.plan.told == Told::exact ? QString::number(st.plan.size, 'f', 0) : "NA";
      const QString estimate = st.plan.told == Told::estimate
                                   ? QString::number(st.plan.size * wobble[st.records % 6], 'f', 1)
                                   : "NA";
      ++st.records;
      const QString record =
          st.finished ? QStringLiteral("FETCHORA|finished|%1|mp4|%2|%2|NA|%3|NA")
                            .arg(st.plan.id, QString::number(st.plan.size, 'f', 0))
                            .arg(seq.rate * 10, 0, 'f', 0)
                      : QStringLiteral("FETCHORA|downloading|%1|mp4|%2|%3|%4|%5|0")
                            .arg(st.plan.id, QString::number(st.downloaded, 'f', 0), total, estimate)
                            .arg(seq.rate * 10, 0, 'f', 0);
      double received = 0;
      auto size = Moment::Size::exact;
      for (const Stream& other : streams) {
        received += std::floor(other.downloaded);
        if (other.finished || other.plan.told == Told::exact) continue;
        if (other.plan.told == Told::nothing) {
          size = Moment::Size::unknown;
        } else if (size == Moment::Size::exact) {
          size = Moment::Size::estimate;
        }
      }
      for (const QString& line : s.feed(record, now)) moments.push_back({now, line, received, size});
    }
  }
  return moments;
}

double bytesOf(const QString& number, const QString& unit) {
  static const QStringList units{"B", "KiB", "MiB", "GiB"};
  return number.toDouble() * std::pow(1024.0, units.indexOf(unit));
}

// A line read back: the share or the bytes so far, the total and whether it is an estimate, the speed, the
// time left in seconds. None where the line says "Unknown".
struct Shown {
  std::optional<double> percent;
  std::optional<double> received;
  std::optional<double> total;
  bool estimate = false;
  std::optional<double> speed;
  std::optional<double> eta;
};

std::optional<Shown> readBack(const QString& line) {
  static const QRegularExpression form(QStringLiteral(
      "^\\[download\\] +(?:([\\d.]+)%|([\\d.]+)(B|KiB|MiB|GiB)) of (?:(~?)([\\d.]+)(B|KiB|MiB|GiB)|Unknown) "
      "at (?:([\\d.]+)(B|KiB|MiB|GiB)/s|Unknown B/s) ETA (?:(\\d+):(\\d\\d)(?::(\\d\\d))?|Unknown)$"));
  const auto m = form.match(line);
  if (!m.hasMatch()) return std::nullopt;
  Shown shown;
  if (m.hasCaptured(1)) shown.percent = m.captured(1).toDouble();
  if (m.hasCaptured(2)) shown.received = bytesOf(m.captured(2), m.captured(3));
  if (m.hasCaptured(5)) shown.total = bytesOf(m.captured(5), m.captured(6));
  shown.estimate = m.captured(4) == "~";
  if (m.hasCaptured(7)) shown.speed = bytesOf(m.captured(7), m.captured(8));
  if (m.hasCaptured(9)) {
    const QStringList parts = {m.captured(9), m.captured(10), m.captured(11)};
    shown.eta = m.hasCaptured(11)
                    ? parts[0].toDouble() * 3600 + parts[1].toDouble() * 60 + parts[2].toDouble()
                    : parts[0].toDouble() * 60 + parts[1].toDouble();
  }
  return shown;
}

// The task's line, however its streams tell their sizes and whatever the tool's own figures say, never
// contradicts the bytes received: a real total is the real one and never shrinks, an estimate is said as
// one and is never below what arrived, a task of unknown length says its bytes so far; the speed is the
// rate the bytes came at, also right after a pause; the time left is what remains of the whole task at that
// speed.
TEST(ProgressSynthesis, TheTasksLineNeverContradictsTheBytesReceived) {
  const Sequence sequences[] = {
      {"DASH, video and audio with wobbling estimates, throttled",
       {{"0", 100000, Told::estimate}, {"1", 30000, Told::estimate}},
       8000,
       250},
      {"HLS, one stream of estimates", {{"hls-1", 200000, Told::estimate}}, 50000, 250},
      {"a server that sends no length", {{"0", 95000, Told::nothing}}, 8000, 1000},
      {"a video of known size beside an audio of unknown length",
       {{"0", 60000, Told::exact}, {"1", 20000, Told::nothing}},
       8000,
       500},
      {"paused for ten seconds and resumed", {{"0", 160000, Told::exact}}, 8000, 1000, 5000, 10000},
      {"DASH paused and resumed",
       {{"0", 100000, Told::estimate}, {"1", 30000, Told::estimate}},
       8000,
       250,
       4000,
       10000},
      {"DASH resumed on a busy machine",
       {{"0", 100000, Told::estimate}, {"1", 30000, Told::estimate}},
       8000,
       250,
       4000,
       10000,
       900},
  };
  for (const Sequence& seq : sequences) {
    SCOPED_TRACE(seq.name);
    double whole = 0;
    for (const PlannedStream& p : seq.streams) whole += p.size;
    const int streams = static_cast<int>(seq.streams.size());
    const std::vector<Moment> moments = play(seq);
    ASSERT_FALSE(moments.empty());
    JobReading job{streams};
    double shownBefore = 0;
    std::optional<double> exactBefore;
    int finished = 0;
    for (const Moment& m : moments) {
      SCOPED_TRACE(QStringLiteral("at %1 ms, %2 B received: %3")
                       .arg(m.atMs)
                       .arg(m.received)
                       .arg(m.line)
                       .toStdString());
      const std::optional<Shown> shown = readBack(m.line);
      ASSERT_TRUE(shown) << "the job's line form";
      const bool done = shown->percent == 100.0 && finished + 1 == streams;
      if (shown->total) {
        EXPECT_GE(*shown->total, m.received - 10) << "a total below what arrived";
      }
      switch (m.size) {
        case Moment::Size::exact:
          ASSERT_TRUE(shown->total && shown->percent);
          EXPECT_FALSE(shown->estimate);
          EXPECT_NEAR(*shown->total, whole, 10);
          if (exactBefore) {
            EXPECT_GE(*shown->total, *exactBefore) << "a real total went down";
          }
          exactBefore = shown->total;
          break;
        case Moment::Size::estimate:
          ASSERT_TRUE(shown->total && shown->percent);
          EXPECT_TRUE(shown->estimate) << "an estimate said as a real size";
          break;
        case Moment::Size::unknown:
          EXPECT_FALSE(shown->percent) << "a share of a whole nobody knows";
          EXPECT_FALSE(shown->total);
          ASSERT_TRUE(shown->received) << "the bytes so far";
          EXPECT_NEAR(*shown->received, m.received, 10);
          break;
      }
      if (m.atMs >= 3000) {
        ASSERT_TRUE(shown->speed) << "no speed after three seconds";
        EXPECT_NEAR(*shown->speed, seq.rate, seq.rate * 0.2);
      }
      if (done) {
        EXPECT_EQ(shown->eta, 0.0);
      } else if (shown->total && shown->speed && *shown->speed > 0) {
        ASSERT_TRUE(shown->eta) << "a total and a speed, but no time left";
        EXPECT_NEAR(*shown->eta, (*shown->total - m.received) / *shown->speed, 1.5);
      } else {
        EXPECT_FALSE(shown->eta) << "a time left without a total or a speed";
      }
      if (shown->percent) {
        job.read(m.line);
        EXPECT_GE(job.overall, shownBefore) << "the row went back";
        shownBefore = job.overall;
        if (m.size == Moment::Size::exact && *shown->percent < 100) {
          EXPECT_NEAR(job.overall, 100.0 * m.received / whole, 0.5);
        }
      }
      if (shown->percent == 100.0) ++finished;
    }
    EXPECT_EQ(finished, streams);
    EXPECT_EQ(job.overall, 100.0);
  }
}

TEST(ProgressSynthesis, TimeLeftBeyondAnyMeaningReadsAsUnknown) {
  struct Case {
    std::optional<double> seconds;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "00:00"},      {59.9, "00:59"},        {3599.0, "59:59"},
      {3600.0, "1:00:00"}, {359999.0, "99:59:59"}, {std::nullopt, "Unknown"},
      {1e19, "Unknown"},   {9.3e18, "Unknown"},    {1e300, "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressSynthesizer::etaText(c.seconds).toStdString(), c.expected) << c.seconds.value_or(-1);
  }
}

TEST(ProgressSynthesis, RecordsBecomeTheJobsLineForm) {
  struct Case {
    const char* record;
    const char* expected;  // nullptr: no line
  };
  // One record measures no speed, and the tool's own is not taken: with it no time left either.
  const Case cases[] = {
      {"FETCHORA|downloading|137|mp4|5890000|13002342|NA|1268776|5",
       "[download]  45.3% of 12.40MiB at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|1055|NA|65942.0|NA|NA",
       "[download]   1.6% of ~64.40KiB at Unknown B/s ETA Unknown"},
      // An estimate below what has come is no size: at least what came.
      {"FETCHORA|downloading|137|mp4|5000|NA|1000.0|NA|NA",
       "[download]  99.9% of ~4.88KiB at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|1000000|1000000|NA|10|0",
       "[download]  99.9% of 976.56KiB at Unknown B/s ETA Unknown"},
      // No length at all: what has come so far, once something has.
      {"FETCHORA|downloading|137|mp4|1000|NA|NA|10|1",
       "[download] 1000.00B of Unknown at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|0|NA|NA|10|1", nullptr},
      {"FETCHORA|downloading|NA|vtt|10|44|NA|10|1", nullptr},
      {"FETCHORA|finished|999|mp4|10|10|NA|NA|NA", nullptr},  // an id nobody asked for
      {"FETCHORA|finished|137|mp4|NA|NA|NA|NA|NA", "[download] 100.0% of Unknown at Unknown B/s ETA 00:00"},
      // A fragmented stream tells its fragments at the end: its guesses are worth nothing before two of them
      // are in. What comes before its first fragment is told finished may be only its initialisation
      // segment, which holds no media: nothing yet, unless it is more than such a segment ever is. A field
      // that is no count is passed over.
      {"FETCHORA|downloading|137|mp4|1055|NA|65942.0|NA|NA|F0/5", nullptr},
      {"FETCHORA|downloading|137|mp4|1055|NA|65942.0|NA|NA|F2/5",
       "[download] 1.03KiB of Unknown at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|70000|NA|350000.0|NA|NA|F0/5",
       "[download] 68.36KiB of Unknown at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|1055|NA|65942.0|NA|NA|FNA/NA",
       "[download]   1.6% of ~64.40KiB at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|a|b|c|d|e|f|g|h|i", nullptr},
      {"[download] 45.3% of 12.40MiB at 1.21MiB/s ETA 00:05", nullptr},
      {"FETCHORA|downloading|1|2", nullptr},
  };
  for (const Case& c : cases) {
    ProgressSynthesizer s({"137"}, nullptr);
    const QStringList lines = s.feed(QString::fromUtf8(c.record), 0);
    if (c.expected) {
      EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.expected)}) << c.record;
    } else {
      EXPECT_TRUE(lines.isEmpty()) << c.record << " gave " << lines.join(" | ").toStdString();
    }
  }
}

TEST(ProgressSynthesis, FormatIdsWithBarsAreReadFromBothEnds) {
  ProgressSynthesizer s({"hls|720"}, nullptr);
  const QStringList lines = s.feed(QStringLiteral("FETCHORA|finished|hls|720|mp4|10|10|NA|NA|NA"), 0);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().startsWith("[download] 100.0% of 10.00B"));
}

TEST(ProgressSynthesis, LinesOfOneStreamComeAboutFiveASecond) {
  std::vector<const char*> input;
  for (int i = 0; i < 100; ++i) input.push_back("FETCHORA|downloading|0|mp4|10|1000|NA|NA|NA");
  input.push_back("FETCHORA|finished|0|mp4|1000|1000|NA|NA|NA");
  // A record every 10 ms for one second: about five lines, then the finished one, which is never held back.
  const QStringList out = synthesise({"0"}, input, 10);
  EXPECT_GE(out.size(), 5);
  EXPECT_LE(out.size(), 7);
  EXPECT_TRUE(out.last().contains("100.0%"));
}

TEST(ProgressSynthesis, FinishedStreamsStayFinishedAcrossRuns) {
  auto completed = std::make_shared<QSet<QString>>();
  ProgressSynthesizer first({"0", "1"}, completed);
  EXPECT_TRUE(
      first.feed(QStringLiteral("FETCHORA|finished|0|mp4|10|10|NA|NA|NA"), 0).filter("100.0%").isEmpty())
      << "half of the task is done only once the other half has told its size";
  EXPECT_EQ(
      first.feed(QStringLiteral("FETCHORA|downloading|1|m4a|1|10|NA|NA|NA"), 1000).filter("100.0%").size(),
      1);
  // The restart is a new run of the same task: what the first run reached is neither shown again nor
  // finished again.
  ProgressSynthesizer restart({"0", "1"}, completed);
  EXPECT_TRUE(restart.feed(QStringLiteral("FETCHORA|downloading|0|mp4|5|10|NA|NA|NA"), 0).isEmpty());
  EXPECT_TRUE(restart.feed(QStringLiteral("FETCHORA|finished|0|mp4|NA|10|NA|NA|NA"), 1000).isEmpty());
  const QStringList last = restart.feed(QStringLiteral("FETCHORA|finished|1|m4a|10|10|NA|NA|NA"), 2000);
  ASSERT_EQ(last.size(), 1);
  EXPECT_TRUE(last.first().startsWith("[download] 100.0% of 20.00B at ")) << last.first().toStdString();
}

}  // namespace

namespace {

// The downloader fetching one fragmented stream over several connections, as its fragment downloader
// reports it: each read of a connection (a new request reads 1 KiB, then twice as much each time up to about
// a second's worth) updates the stream's bytes so far, the fragments finished and its guess of the size,
// (its count before the read + the length of the fragment read) ÷ (fragments finished + 1) × fragments; a
// record of them is written at most ten times a second, and the reads in between go unrecorded. The partial
// files on disk hold what each connection has read, written in blocks of 8 KiB.
struct Fetch {
  const char* name;
  std::vector<double> fragments;  // bytes; the first is the initialisation segment
  int connections;
  double rate;  // bytes per second the server sends on each connection
  // The server sends nothing from stallAtMs for stallMs.
  qint64 stallAtMs = -1;
  qint64 stallMs = 0;
  // The task is paused at pauseAtMs for pauseMs; what the server sent meanwhile waits in the buffers.
  qint64 pauseAtMs = -1;
  qint64 pauseMs = 0;
  // The server sends in bursts: the whole second's bytes in its first fifth.
  bool bursty = false;
  // A second stream's fragments (id "1", an audio beside the video "0"), fetched by the same process over
  // the same connections once the first is in, switchMs later.
  std::vector<double> then = {};
  qint64 switchMs = 300;
  // The size the description gives a stream fetched alone, as a multiple of its real size; none when 0.
  double described = 0;
};

// What happened at one moment of a fetch, in order.
struct Event {
  enum Kind { record, tick, pause, resume } kind;
  qint64 atMs;
  QString line;
  double onDisk = 0;
  double received = 0;                   // the bytes really in by then
  QString stream = QStringLiteral("0");  // the stream under way
  double before = 0;                     // the bytes of the streams already in
};

std::vector<double> fragmentSizes(int count, double each, double init) {
  std::vector<double> sizes{init};
  // Fragments of equal length differ by what their pictures hold.
  const double spread[] = {1.0, 1.35, 0.7, 1.15, 0.85, 1.25, 0.75, 0.95};
  for (int i = 0; i < count; ++i) sizes.push_back(std::round(each * spread[i % 8]));
  return sizes;
}

std::vector<Event> fetchEvents(const Fetch& f, qint64* endMs) {
  constexpr qint64 kStepMs = 10;
  // The downloader writes a record at most this often, catching up when it falls behind.
  constexpr qint64 kRecordEveryMs = 100;
  std::vector<std::vector<double>> streams{f.fragments};
  if (!f.then.empty()) streams.push_back(f.then);
  size_t current = 0;
  const auto id = [&] { return QString::number(current); };
  const auto count = [&] { return static_cast<int>(streams[current].size()); };
  const auto fragmentLength = [&](int fragment) { return streams[current][fragment]; };
  struct Connection {
    int fragment = -1;
    double got = 0;       // read by the tool
    double waiting = 0;   // sent by the server, not read yet
    double block = 1024;  // what the next read asks for: a new request starts small
    qint64 readSince = 0;
    bool quiet = false;  // after a resume, the tool says nothing of it until its fragment finishes
    // What its writer let go of when the tool gave its read up: twenty seconds without a byte, and the tool
    // closes the fragment's file and asks again.
    double flushed = 0;
  };
  std::vector<Connection> connections(f.connections);
  int next = 0;
  double before = 0;  // bytes of the streams already in
  double done = 0;    // bytes of the stream's finished fragments, really
  // The tool's count of the stream's bytes (all connections, fragments under way included), and of the
  // fragments finished.
  double counted = 0;
  int finished = 0;
  qint64 recordDue = 0;
  std::vector<Event> events;
  const auto total = [&] {
    double in = before + done;
    for (const Connection& c : connections) in += c.fragment >= 0 ? c.got : 0;
    return in;
  };
  const auto disk = [&] {
    double bytes = done;
    for (const Connection& c : connections) {
      bytes += c.fragment >= 0 ? std::max(std::floor(c.got / 8192) * 8192, c.flushed) : 0;
    }
    return bytes;
  };
  // One read of a connection: the tool's guess is made from its count before the read, with the whole
  // length of the fragment read (its Content-Length), and never below its count after it.
  const auto read = [&](qint64 now, Connection& c, double bytes) {
    const double length = fragmentLength(c.fragment);
    const double guessed = (counted + length) / (finished + 1) * count();
    counted += bytes;
    c.got += bytes;
    const bool fragmentDone = c.got >= length;
    if (fragmentDone) ++finished;
    // A read of about a second's worth next, from half to twice this one.
    const double seconds = std::max(now - c.readSince, qint64{1}) / 1000.0;
    c.block = std::clamp(bytes / seconds, std::max(bytes / 2, 1.0), std::min(bytes * 2, 4194304.0));
    c.readSince = now;
    if (now >= recordDue && (!c.quiet || fragmentDone)) {
      recordDue += kRecordEveryMs;
      events.push_back({Event::record, now,
                        QStringLiteral("FETCHORA|downloading|%1|mp4|%2|NA|%3|NA|NA|F%4/%5")
                            .arg(id())
                            .arg(counted, 0, 'f', 0)
                            .arg(std::max(guessed, counted), 0, 'f', 3)
                            .arg(finished)
                            .arg(count()),
                        disk(), total(), id(), before});
    }
    return fragmentDone;
  };
  const auto startStream = [&](qint64 now) {
    for (Connection& c : connections) {
      c = Connection{};
      c.readSince = now;
      if (next < count()) c.fragment = next++;
    }
  };
  startStream(0);
  qint64 now = 0;
  bool paused = false;
  quint32 jitter = 1;
  while (true) {
    if (std::none_of(connections.begin(), connections.end(),
                     [](const Connection& c) { return c.fragment >= 0; })) {
      double whole = 0;
      for (double b : streams[current]) whole += b;
      events.push_back(
          {Event::record, now,
           QStringLiteral("FETCHORA|finished|%1|mp4|%2|%2|NA|NA|NA").arg(id()).arg(whole, 0, 'f', 0), whole,
           before + whole, id(), before});
      if (++current == streams.size()) break;
      before += whole;
      done = 0;
      // The tool renames the stream into place and sets out for the next one.
      for (qint64 gap = 0; gap < f.switchMs; gap += kStepMs) {
        now += kStepMs;
        if (now % ProgressSynthesizer::kTickMs == 0)
          events.push_back({Event::tick, now, {}, 0, before, id(), before});
      }
      counted = 0;
      finished = 0;
      next = 0;
      startStream(now);
    }
    now += kStepMs;
    const bool stalled = f.stallAtMs >= 0 && now > f.stallAtMs && now <= f.stallAtMs + f.stallMs;
    double bytes = stalled ? 0 : f.rate * kStepMs / 1000.0;
    if (f.bursty && !stalled) bytes = (now % 1000) < 200 ? f.rate * kStepMs / 200.0 : 0;
    const bool pausedNow = f.pauseAtMs >= 0 && now > f.pauseAtMs && now <= f.pauseAtMs + f.pauseMs;
    if (pausedNow != paused) {
      paused = pausedNow;
      events.push_back({paused ? Event::pause : Event::resume, now, {}, disk(), total(), id(), before});
      for (Connection& c : connections) c.quiet = c.quiet || !paused;
    }
    for (Connection& c : connections) {
      if (c.fragment < 0) continue;
      // The server sends a fragment's bytes and no more, each connection's a little unevenly, as a network
      // does; while paused they wait in the buffers.
      jitter = jitter * 1103515245 + 12345;
      const double uneven = 0.9 + 0.2 * static_cast<double>((jitter >> 16) % 1000) / 1000.0;
      c.waiting = std::min(c.waiting + bytes * uneven, fragmentLength(c.fragment) - c.got);
      if (paused) continue;
      if (now - c.readSince >= 20000) c.flushed = c.got;
      while (c.fragment >= 0 && c.waiting > 0 &&
             (c.waiting >= c.block || c.got + c.waiting >= fragmentLength(c.fragment))) {
        const double chunk = std::min(c.block, c.waiting);
        c.waiting -= chunk;
        if (read(now, c, chunk)) {
          done += fragmentLength(c.fragment);
          c = Connection{};
          c.readSince = now;
          if (next < count()) c.fragment = next++;
        }
      }
    }
    if (now % ProgressSynthesizer::kTickMs == 0)
      events.push_back({Event::tick, now, {}, disk(), total(), id(), before});
  }
  *endMs = now;
  return events;
}

// A line of the task beside the moment it came.
struct Said {
  qint64 atMs;
  Shown shown;
  bool stalled;
  double received;
  double onDisk;
};

std::vector<Said> replay(const Fetch& f, const std::vector<Event>& events) {
  ProgressSynthesizer s(f.then.empty() ? QStringList{"0"} : QStringList{"0", "1"}, nullptr);
  const auto sum = [](const std::vector<double>& sizes) {
    return std::accumulate(sizes.begin(), sizes.end(), 0.0);
  };
  if (!f.then.empty()) {
    // The description gives each stream's size from its declared rate: near, never exact.
    s.expect("0", sum(f.fragments) * 1.1);
    s.expect("1", sum(f.then) * 0.9);
  } else if (f.described > 0) {
    s.expect("0", sum(f.fragments) * f.described);
  }
  std::vector<Said> said;
  for (const Event& e : events) {
    QStringList lines;
    switch (e.kind) {
      case Event::record:
        lines = s.feed(e.line, e.atMs);
        break;
      case Event::tick:
        s.onDisk(e.stream, e.onDisk, e.atMs);
        lines = s.tick(e.atMs);
        break;
      case Event::pause:
        s.paused(e.atMs);
        break;
      case Event::resume:
        s.resumed(e.atMs);
        break;
    }
    for (const QString& line : lines) {
      const bool stalled = line.endsWith(ProgressSynthesizer::kStalledMarker);
      QString plain = line;
      if (stalled) plain.chop(ProgressSynthesizer::kStalledMarker.size() + 1);
      const std::optional<Shown> shown = readBack(plain);
      EXPECT_TRUE(shown) << line.toStdString();
      if (shown) said.push_back({e.atMs, *shown, stalled, e.received, e.before + e.onDisk});
    }
  }
  return said;
}

// While a fragmented stream comes in over four connections, what the row says stays as true as the bytes
// allow: the row hears of them from the first; until the fragments' lengths are read the total reads as
// unknown, or as what the description gave; at a steady rate it then never goes far from the real size, and
// once a tenth is in the time left is within a quarter of the time really left, also while the last
// fragments end one by one; a server that stops sending leaves no time left after two seconds and is said
// within a few, with a falling speed, and once it sends again the time left is unknown until the rate is
// measured again, then within half of the truth; after a pause, the bytes come on the row as they come on
// disk, although the tool says nothing until a fragment finishes.
TEST(ProgressSynthesis, FiguresOfAFragmentedFetchStayTrue) {
  const Fetch fetches[] = {
      {"a short DASH stream at 300 B/s a connection", fragmentSizes(4, 16000, 815), 4, 300},
      {"two minutes of DASH, fast", fragmentSizes(60, 76000, 900), 4, 120000},
      {"two minutes of DASH at 20 KB/s a connection", fragmentSizes(60, 76000, 900), 4, 20000},
      {"a long DASH stream at 2 KB/s a connection", fragmentSizes(20, 9000, 815), 4, 2000},
      {"bursty", fragmentSizes(20, 9000, 815), 4, 2000, -1, 0, -1, 0, true},
      {"stalled for 40 s", fragmentSizes(20, 9000, 815), 4, 2000, 10000, 40000},
      {"stalled for 30 s half-way", fragmentSizes(70, 9000, 815), 4, 2000, 40000, 30000},
      {"paused for 40 s", fragmentSizes(8, 16000, 815), 4, 300, -1, 0, 60000, 40000},
      {"paused for 40 s at 200 B/s", fragmentSizes(8, 16000, 815), 4, 200, -1, 0, 60000, 40000},
      // One process, the video's 30 fragments and then the audio's, an eighth of the video's bytes a second:
      // the audio's fragments are a sixth as long, and the task's connections fall idle one by one at the
      // video's end and take up the audio after the tool has set out for it.
      {"a minute of DASH, the video and then the audio", fragmentSizes(30, 196000, 900), 4, 28500, -1, 0, -1,
       0, false, fragmentSizes(30, 32000, 700)},
      {"the same on a slower line", fragmentSizes(30, 196000, 900), 4, 20000, -1, 0, -1, 0, false,
       fragmentSizes(30, 32000, 700), 900},
      // A short page, as many fragments as connections for the video and then for the audio, at 1.5 KB/s a
      // connection, and a server silent for half a minute: the task runs at its rate until the video's
      // connections fall idle one by one.
      {"a short DASH page stalled for 30 s", fragmentSizes(4, 35000, 800), 4, 1500, 8000, 30000, -1, 0, false,
       fragmentSizes(4, 9000, 700), 900},
      // Fragments far smaller than a read, each read whole: no record tells a fragment's length. The
      // description takes the manifest's declared rate, some three hundred times what comes.
      {"a hundred thousand fragments of a still picture", fragmentSizes(100000, 259, 810), 4, 6000, -1, 0, -1,
       0, false, std::vector<double>(), 300, 290},
  };
  for (const Fetch& f : fetches) {
    SCOPED_TRACE(f.name);
    qint64 endMs = 0;
    const std::vector<Event> events = fetchEvents(f, &endMs);
    double whole = 0;
    for (double b : f.fragments) whole += b;
    for (double b : f.then) whole += b;
    const std::vector<Said> said = replay(f, events);
    ASSERT_FALSE(said.empty());
    const bool steady = f.stallAtMs < 0 && f.pauseAtMs < 0;
    // Once a tenth is in, a connection has read a fragment's length twice, unless it takes each fragment in
    // less than a second: reads then go unrecorded between the tool's ten records a second.
    const bool readable = *std::max_element(f.fragments.begin(), f.fragments.end()) >= f.rate;
    std::optional<double> totalBefore;
    std::optional<double> speedBefore;
    // From its first record of media on, the row hears of the task: at once, and every second or so while
    // it runs. The initialisation segment alone is no media: a server that has nothing else lacks the stream.
    const double initialisation = f.fragments.front();
    qint64 heardAt = std::find_if(events.begin(), events.end(), [&](const Event& e) {
                       return e.kind == Event::record && e.received > initialisation;
                     })->atMs;
    EXPECT_EQ(said.front().atMs, heardAt) << "the first bytes went unsaid";
    for (const Said& s : said) {
      const bool acrossPause =
          f.pauseAtMs >= 0 && heardAt <= f.pauseAtMs + f.pauseMs && s.atMs >= f.pauseAtMs;
      if (!acrossPause) {
        EXPECT_LE(s.atMs - heardAt, 2 * ProgressSynthesizer::kTickMs)
            << "no line from " << heardAt << " ms, while bytes came";
      }
      heardAt = s.atMs;
      SCOPED_TRACE(QStringLiteral("at %1 ms, %2 B of %3 in: total %4, eta %5, speed %6%7")
                       .arg(s.atMs)
                       .arg(s.received)
                       .arg(whole)
                       .arg(s.shown.total.value_or(-1))
                       .arg(s.shown.eta.value_or(-1))
                       .arg(s.shown.speed.value_or(-1))
                       .arg(s.stalled ? " (stalled)" : "")
                       .toStdString());
      // Where the tool holds much of what remains unsaid (the records count one fragment under way, the
      // writers keep up to 8 KiB each), no time left can be true; elsewhere it must be.
      const bool told = s.received - s.onDisk <= (whole - s.received) / 10;
      const bool due = steady && told && s.received >= whole / 10 && s.shown.percent.value_or(0) < 100.0;
      if (!s.shown.total) {
        // Before a guess is worth showing: the bytes so far, and nothing made up.
        EXPECT_FALSE(totalBefore) << "a total shown, then none";
        EXPECT_FALSE(due && readable) << "no total once a tenth is in";
        ASSERT_TRUE(s.shown.received);
        EXPECT_FALSE(s.shown.eta);
        continue;
      }
      if (totalBefore && steady) {
        // Fragments differ by a third either way: the mean of the first few is not yet the mean of all.
        EXPECT_LE(std::abs(*s.shown.total - whole), std::abs(*totalBefore - whole) + 0.03 * whole)
            << "the total went away from the real size";
      }
      totalBefore = s.shown.total;
      const bool stalled = f.stallAtMs >= 0 && s.atMs > f.stallAtMs && s.atMs <= f.stallAtMs + f.stallMs;
      const double left = (endMs - s.atMs) / 1000.0;
      if (due) {
        ASSERT_TRUE(s.shown.eta) << "no time left";
        EXPECT_NEAR(*s.shown.eta, left, left / 4 + 1.5) << "time left";
      }
      // Nothing has come for two seconds: no time left can be true.
      if (stalled && s.atMs >= f.stallAtMs + 2 * ProgressSynthesizer::kTickMs) {
        EXPECT_FALSE(s.shown.eta) << "a time left while nothing comes";
      }
      // Once bytes come again, no time left until the rate they come at is known, and then a true one.
      if (f.stallAtMs >= 0 && s.atMs > f.stallAtMs + f.stallMs && told && s.shown.eta) {
        EXPECT_NEAR(*s.shown.eta, left, left / 2 + 1) << "time left after the stall";
      }
      if (stalled && s.atMs >= f.stallAtMs + ProgressSynthesizer::kStallMs + ProgressSynthesizer::kTickMs) {
        EXPECT_TRUE(s.stalled) << "a stall not said";
        if (speedBefore) {
          EXPECT_LT(s.shown.speed.value_or(0), *speedBefore) << "the speed did not fall";
        }
      }
      if (!stalled && s.stalled) {
        EXPECT_LT(s.atMs, f.stallAtMs + f.stallMs + 2 * ProgressSynthesizer::kTickMs)
            << "a stall said while bytes come";
      }
      if (!stalled && !s.stalled) {
        speedBefore = s.shown.speed;
      }
    }
    if (f.stallAtMs >= 0) {
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const Said& s) { return s.stalled; }));
    }
    if (f.pauseAtMs >= 0) {
      // The first line after the resume: within two seconds, with at least what was on disk at the resume.
      const qint64 resumedAt = f.pauseAtMs + f.pauseMs;
      const auto resume =
          std::find_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::resume; });
      ASSERT_NE(resume, events.end());
      const auto after =
          std::find_if(said.begin(), said.end(), [&](const Said& s) { return s.atMs > resumedAt; });
      ASSERT_NE(after, said.end());
      EXPECT_LE(after->atMs, resumedAt + 2000);
      EXPECT_GE(*after->shown.percent / 100 * *after->shown.total, resume->onDisk - whole / 1000)
          << "the row shows less than the disk holds";
    }
    EXPECT_EQ(said.back().shown.percent, 100.0);
    EXPECT_NEAR(*said.back().shown.total, whole, whole / 1000) << "the real size, as written";
  }
}

// The downloader's records of a DASH download (video: its initialisation segment and one fragment of
// 391,078 bytes; audio: its initialisation segment and fragments of 24,907 and 24,985 bytes), as yt-dlp
// wrote them in two runs, with the milliseconds they came at, from a server sending 40 KB/s on each
// connection: its guesses of the video's size run from 1.6 KB to 783 KB, and some of the audio's records
// come out of order. The total shown is never far from the real one, and never goes unknown once shown;
// from the first tenth on, the time left is within a quarter of the time really left, although the video's
// one fragment comes over one connection while the task fetched over more at first.
TEST(ProgressSynthesis, ADashRunAsTheToolWroteItShowsTrueFigures) {
  struct Timed {
    qint64 atMs;
    const char* record;  // status|format id|ext|downloaded|total|estimate|fragments
  };
  struct Run {
    const char* name;
    std::vector<Timed> records;
  };
  const Run runs[] = {
      {"one process, the video then the audio",
       {
           {0, "downloading|0|mp4|816|NA|1632.0|F0/2"},
           {101, "downloading|0|mp4|7984|NA|394966.0|F1/2"},
           {316, "downloading|0|mp4|16176|NA|399062.0|F1/2"},
           {718, "downloading|0|mp4|32560|NA|407254.0|F1/2"},
           {1634, "downloading|0|mp4|65328|NA|423638.0|F1/2"},
           {2542, "downloading|0|mp4|101381|NA|456406.0|F1/2"},
           {3552, "downloading|0|mp4|140975|NA|492459.0|F1/2"},
           {4453, "downloading|0|mp4|180422|NA|532053.0|F1/2"},
           {5558, "downloading|0|mp4|224107|NA|571500.0|F1/2"},
           {6559, "downloading|0|mp4|263673|NA|615185.0|F1/2"},
           {7569, "downloading|0|mp4|302940|NA|654751.0|F1/2"},
           {8571, "downloading|0|mp4|342057|NA|694018.0|F1/2"},
           {9578, "downloading|0|mp4|381000|NA|733135.0|F1/2"},
           {9779, "downloading|0|mp4|391894|NA|772078.0|F1/2"},
           {9842, "downloading|0|mp4|391894|NA|782972.0|F2/2"},
           {9898, "finished|0|mp4|391894|391894|NA|FNA/NA"},
           {10396, "downloading|2|m4a|765|NA|2295.0|F0/3"},
           {10486, "downloading|2|m4a|11005|NA|47724.0|F1/3"},
           {10694, "downloading|2|m4a|23293|NA|60012.0|F1/3"},
           {10725, "downloading|2|m4a|31485|NA|72417.0|F1/3"},
           {10989, "downloading|2|m4a|41032|NA|84588.0|F1/3"},
           {11038, "downloading|2|m4a|41032|NA|98908.5|F2/3"},
           {11090, "downloading|2|m4a|50657|NA|66017.0|F2/3"},
           {11145, "finished|2|m4a|50657|50657|NA|FNA/NA"},
       }},
      {"a process for each, side by side, two connections each",
       {
           {0, "downloading|0|mp4|1024|NA|782156.0|F0/2"},
           {69, "downloading|2|m4a|765|NA|2295.0|F0/3"},
           {121, "downloading|0|mp4|7984|NA|394966.0|F1/2"},
           {173, "downloading|2|m4a|11005|NA|47724.0|F1/3"},
           {276, "downloading|0|mp4|16176|NA|399062.0|F1/2"},
           {365, "downloading|2|m4a|23293|NA|60012.0|F1/3"},
           {424, "downloading|2|m4a|31485|NA|72417.0|F1/3"},
           {677, "downloading|2|m4a|41032|NA|84588.0|F1/3"},
           {745, "downloading|0|mp4|32560|NA|407254.0|F1/2"},
           {801, "downloading|2|m4a|41032|NA|98908.5|F2/3"},
           {880, "downloading|2|m4a|50657|NA|66017.0|F2/3"},
           {948, "finished|2|m4a|50657|50657|NA|FNA/NA"},
           {1637, "downloading|0|mp4|65328|NA|423638.0|F1/2"},
           {2504, "downloading|0|mp4|101176|NA|456406.0|F1/2"},
           {3511, "downloading|0|mp4|140817|NA|492254.0|F1/2"},
           {4432, "downloading|0|mp4|180122|NA|531895.0|F1/2"},
           {5529, "downloading|0|mp4|223221|NA|571200.0|F1/2"},
           {6531, "downloading|0|mp4|262198|NA|614299.0|F1/2"},
           {7547, "downloading|0|mp4|300856|NA|653276.0|F1/2"},
           {8448, "downloading|0|mp4|339332|NA|691934.0|F1/2"},
           {9556, "downloading|0|mp4|381944|NA|730410.0|F1/2"},
           {9760, "downloading|0|mp4|391894|NA|773022.0|F1/2"},
           {9822, "downloading|0|mp4|391894|NA|782972.0|F2/2"},
           {9887, "finished|0|mp4|391894|391894|NA|FNA/NA"},
       }},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ProgressSynthesizer s({"0", "2"}, nullptr);
    // The description's sizes, from the manifest's declared rates over four seconds.
    s.expect("0", 784000 / 8 * 4);
    s.expect("2", 96000 / 8 * 4);
    const double whole = 391894 + 50657;
    const qint64 endMs = run.records.back().atMs;
    bool shown = false;
    for (const Timed& timed : run.records) {
      const QStringList f = QString::fromLatin1(timed.record).split('|');
      const QString line = "FETCHORA|" + f.mid(0, 6).join('|') + "|NA|NA|" + f[6];
      for (const QString& said : s.feed(line, timed.atMs)) {
        SCOPED_TRACE(QStringLiteral("at %1 ms: %2").arg(timed.atMs).arg(said).toStdString());
        const std::optional<Shown> read = readBack(said);
        ASSERT_TRUE(read);
        if (!read->total) {
          EXPECT_FALSE(shown) << "a total shown, then none";
          continue;
        }
        shown = true;
        EXPECT_NEAR(*read->total, whole, whole / 10);
        const double left = (endMs - timed.atMs) / 1000.0;
        if (read->percent && *read->percent < 100 && f[3].toDouble() >= whole / 10 && f[1] == "0") {
          ASSERT_TRUE(read->eta) << "no time left";
          EXPECT_NEAR(*read->eta, left, left / 4 + 1.5) << "time left";
        }
      }
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(s.allFinished());
  }
}

}  // namespace

namespace {

// Before any byte comes the line says how long the server has had to answer: from the start, again from the
// tool's first word (its own start on a busy machine is nobody's silence), and again after a resume; nothing
// while paused. Once bytes came and stopped, the stall is said with a speed of nothing, whatever the last
// seconds brought.
TEST(ProgressSynthesis, BeforeItsFirstByteATaskSaysHowLongItWaitedAndAStallHasNoSpeed) {
  ProgressSynthesizer s({"0"}, nullptr);
  struct Step {
    using enum SynthesizerStep::Kind;
    qint64 atMs;
    SynthesizerStep::Kind what;
    const char* line;
    const char* expected;  // the one line it gives; nullptr: none
  };
  const Step steps[] = {
      {0, Step::start, "", "[download] Connecting 0"},
      {1000, Step::tick, "", "[download] Connecting 1"},
      {2500, Step::heard, "", nullptr},
      {3000, Step::tick, "", "[download] Connecting 0"},
      {7600, Step::tick, "", "[download] Connecting 5"},
      {8000, Step::tick, "", "[download] Connecting 5"},
      {8100, Step::pause, "", nullptr},
      {20000, Step::tick, "", nullptr},
      {30000, Step::resume, "", nullptr},
      {31000, Step::tick, "", "[download] Connecting 1"},
      {32000, Step::record, "FETCHORA|downloading|0|mp4|10000|100000|NA|NA|NA",
       "[download]  10.0% of 97.66KiB at Unknown B/s ETA Unknown"},
      {33000, Step::record, "FETCHORA|downloading|0|mp4|20000|100000|NA|NA|NA",
       "[download]  20.0% of 97.66KiB at 9.77KiB/s ETA 00:08"},
      {34000, Step::record, "FETCHORA|downloading|0|mp4|30000|100000|NA|NA|NA",
       "[download]  30.0% of 97.66KiB at 9.77KiB/s ETA 00:07"},
      // The server stops sending.
      {35000, Step::tick, "", "[download]  30.0% of 97.66KiB at 6.51KiB/s ETA 00:10"},
      {38000, Step::tick, "", "[download]  30.0% of 97.66KiB at 0.00B/s ETA Unknown (stalled)"},
      {45000, Step::tick, "", "[download]  30.0% of 97.66KiB at 0.00B/s ETA Unknown (stalled)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.atMs);
    const QStringList lines = apply(s, {step.what, step.atMs, QString::fromUtf8(step.line)});
    if (step.expected) {
      EXPECT_EQ(lines.join(" | ").toStdString(), step.expected);
    } else {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(" | ").toStdString();
    }
    for (const QString& line : lines) {
      EXPECT_EQ(ProgressSynthesizer::waitedSeconds(line).has_value(), line.contains("Connecting"));
    }
  }
  EXPECT_EQ(ProgressSynthesizer::waitedSeconds(QStringLiteral("[download] Connecting 75")), 75);
  EXPECT_FALSE(ProgressSynthesizer::waitedSeconds(QStringLiteral("[download] Connecting -1")));
  EXPECT_FALSE(ProgressSynthesizer::waitedSeconds(QStringLiteral("[download]  10.0% of 1.00KiB")));
}

// Once every fragment of a stream is in, the tool joins them into the stream's file before it calls it
// finished: many thousands take it a minute, during which no byte comes and no server is waited for. A
// stream with a fragment still to come that goes silent is stalled.
TEST(ProgressSynthesis, JoiningAStreamsFragmentsIsNoStall) {
  const struct {
    const char* what;
    const char* last;  // the last record before the silence
    bool stalls;
  } cases[] = {
      {"every fragment in", "FETCHORA|downloading|0|mp4|300000|NA|300000.0|NA|NA|F3/3", false},
      {"one fragment to come", "FETCHORA|downloading|0|mp4|200000|NA|300000.0|NA|NA|F2/3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressSynthesizer s({"0"}, nullptr);
    s.expect("0", 300000);
    s.started(0);
    s.feed(QStringLiteral("FETCHORA|downloading|0|mp4|800|NA|1600.0|NA|NA|F0/3"), 100);
    s.feed(QStringLiteral("FETCHORA|downloading|0|mp4|100000|NA|300000.0|NA|NA|F1/3"), 1000);
    s.feed(QString::fromUtf8(c.last), 2000);
    bool stalled = false;
    for (qint64 at = 3000; at <= 60000; at += ProgressSynthesizer::kTickMs) {
      for (const QString& line : s.tick(at))
        stalled = stalled || line.contains(ProgressSynthesizer::kStalledMarker);
    }
    EXPECT_EQ(stalled, c.stalls);
    EXPECT_EQ(s.isStalled(), c.stalls);
  }
}

}  // namespace
