#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include "Fetchora/ProgressSynthesizer.h"

using Fetchora::ProgressSynthesizer;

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
  // first comes once the audio has told its size (the video's half of the task is then known to be done),
  // and each names the size of the task so far.
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(out.filter("100.0%").value(0), "[download] 100.0% of 141.66KiB at 248.78KiB/s ETA 00:00");
  EXPECT_EQ(out.filter("100.0%").value(1), "[download] 100.0% of 173.26KiB at 895.87KiB/s ETA 00:00");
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

TEST(ProgressSynthesis, RecordsBecomeTheJobsLineForm) {
  struct Case {
    const char* record;
    const char* expected;  // nullptr: no line
  };
  const Case cases[] = {
      {"FETCHORA|downloading|137|mp4|5890000|13002342|NA|1268776|5",
       "[download]  45.3% of 12.40MiB at 1.21MiB/s ETA 00:05"},
      {"FETCHORA|downloading|137|mp4|1055|NA|65942.0|NA|NA",
       "[download]   1.6% of 64.40KiB at Unknown B/s ETA Unknown"},
      {"FETCHORA|downloading|137|mp4|999999|1000000|NA|0.5|4000",
       "[download]  99.9% of 976.56KiB at 0.50B/s ETA 1:06:40"},
      {"FETCHORA|downloading|137|mp4|1000000|1000000|NA|10|0",
       "[download]  99.9% of 976.56KiB at 10.00B/s ETA 00:00"},
      {"FETCHORA|downloading|137|mp4|1000|NA|NA|10|1", nullptr},  // no total: no percent to show
      {"FETCHORA|downloading|NA|vtt|10|44|NA|10|1", nullptr},
      {"FETCHORA|finished|999|mp4|10|10|NA|NA|NA", nullptr},  // an id nobody asked for
      {"FETCHORA|finished|137|mp4|NA|NA|NA|NA|NA", "[download] 100.0% of Unknown at Unknown B/s ETA 00:00"},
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
  EXPECT_EQ(restart.feed(QStringLiteral("FETCHORA|finished|1|m4a|10|10|NA|NA|NA"), 2000),
            QStringList{"[download] 100.0% of 20.00B at Unknown B/s ETA 00:00"});
}

}  // namespace
