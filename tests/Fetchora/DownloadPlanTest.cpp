#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <numeric>
#include <vector>

#include "Fetchora/Download/DownloadPlan.h"
#include "support/DescribedPage.h"

using Fetchora::DownloadPlan;

namespace {

constexpr qint64 kMB = 1000 * 1000;

struct ShareCase {
  const char* name;
  std::vector<DownloadPlan::Stream> streams;
  int free;
  std::vector<int> given;
};

// Stream sizes and fragments left in, connections out: the biggest stream first takes what it can use, a
// stream left with none waits, and a stream that is one file never takes more than one.
const ShareCase kShareCases[] = {
    {"BothFragmentedTheVideoTakesAllAndTheAudioWaits", {{33 * kMB, 46}, {1 * kMB, 46}}, 4, {4, 0}},
    {"TheAudioBiggerTakesAllFirst", {{2 * kMB, 46}, {40 * kMB, 46}}, 4, {0, 4}},
    {"AOneFileVideoLeavesTheRestToTheFragmentedAudio", {{33 * kMB, 0}, {1 * kMB, 46}}, 4, {1, 3}},
    {"AOneFileAudioWaitsForTheFragmentedVideo", {{33 * kMB, 46}, {1 * kMB, 0}}, 4, {4, 0}},
    {"TwoFilesComeAtOnce", {{33 * kMB, 0}, {1 * kMB, 0}}, 4, {1, 1}},
    {"FewFragmentsLeftLeaveConnectionsToTheNext", {{5 * kMB, 2}, {1 * kMB, 46}}, 4, {2, 2}},
    {"AnUnknownSizeCountsAsTheBiggest", {{40 * kMB, 46}, {-1, -1}}, 4, {0, 4}},
    {"FragmentsNotListedUseAll", {{-1, -1}}, 4, {4}},
    {"ANothingLeftStreamGoesLast", {{0, 46}, {1 * kMB, 46}}, 4, {0, 4}},
    {"OneFileAlone", {{33 * kMB, 0}}, 4, {1}},
    {"OnlyTheFreeOnesAreShared", {{1 * kMB, 46}, {2 * kMB, 46}}, 3, {0, 3}},
    {"NoneFreeEverythingWaits", {{1 * kMB, 46}, {2 * kMB, 0}}, 0, {0, 0}},
    {"ThreeStreamsWithinFour", {{3 * kMB, 0}, {2 * kMB, 2}, {1 * kMB, 46}}, 4, {1, 2, 1}},
};

void PrintTo(const ShareCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectionSharing : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ConnectionSharing, TheBiggestStreamFirstNeverMoreThanFour) {
  const ShareCase& c = GetParam();
  const std::vector<int> given = DownloadPlan::share(c.streams, c.free);
  EXPECT_EQ(given, c.given);
  EXPECT_LE(std::accumulate(given.begin(), given.end(), 0), std::min(c.free, DownloadPlan::kConnections));
  for (std::size_t i = 0; i < c.streams.size(); ++i) {
    EXPECT_LE(given[i], DownloadPlan::usableConnections(c.streams[i])) << "stream " << i;
  }
  // The stream that is served first gets something whenever anything is free.
  const std::vector<int> order = DownloadPlan::shareOrder(c.streams);
  if (c.free > 0) {
    EXPECT_GT(given[static_cast<std::size_t>(order.front())], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectionSharing, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                           return std::string(info.param.name);
                         });

QJsonObject dashFormat(const QString& id, double kbps, int fragments) {
  QJsonArray list;
  list.append(QJsonObject{{"path", "init-" + id + ".m4s"}});
  for (int i = 1; i < fragments; ++i) {
    list.append(QJsonObject{{"path", QStringLiteral("chunk-%1-%2.m4s").arg(id).arg(i)}, {"duration", 2.0}});
  }
  return {{"format_id", id}, {"protocol", "http_dash_segments"}, {"tbr", kbps}, {"fragments", list}};
}

QJsonObject fileFormat(const QString& id, qint64 bytes) {
  return {
      {"format_id", id}, {"protocol", "https"}, {"filesize", bytes}, {"url", "https://example.org/" + id}};
}

QJsonObject page(const QJsonArray& formats) {
  return {{"id", "x"}, {"title", "x"}, {"formats", formats}};
}

// Which processes a plan starts, what each fetches and with how many connections; a process that gets all
// it can use is started as a process started ahead is, and can take one over: as many wait ahead for a
// choice as its plan takes over, read from the description's formats alone.
TEST(DownloadPlanConnections, ProcessesFetchWhatTheShareGivesThem) {
  const QStringList subtitles{"--write-subs"};
  const auto connectionsOf = [](const DownloadPlan::Process& p) {
    const qsizetype at = p.arguments.indexOf("--concurrent-fragments");
    return at < 0 ? 1 : p.arguments.value(at + 1).toInt();
  };
  const auto idsIn = [](const DownloadPlan::Process& p) {
    QStringList ids;
    const QJsonArray formats = QJsonDocument::fromJson(p.input).object().value("formats").toArray();
    for (const QJsonValue& f : formats) ids << f.toObject().value("format_id").toString();
    return ids;
  };
  struct Case {
    const char* name;
    QJsonArray formats;
    QHash<QString, qint64> fetched;
    QSet<QString> finished;
    std::vector<QStringList> processes;  // the ids each fetches
    std::vector<int> connections;        // "--concurrent-fragments" of each
    int ahead;                           // processes started ahead that it takes over
  };
  const qint64 video = 3000LL * 1000 / 8 * 90;  // 3000 kbit/s over 90 s
  const Case cases[] = {
      {"two fragmented streams: one process, the video over all four, the audio after it",
       {dashFormat("v", 3000, 46), dashFormat("a", 128, 46)},
       {},
       {},
       {{"v", "a"}},
       {4},
       1},
      {"a one-file video beside a fragmented audio: both at once, the audio held to three",
       {fileFormat("v", 33 * kMB), dashFormat("a", 128, 46)},
       {},
       {},
       {{"v"}, {"a"}},
       {4, 3},
       1},
      {"two files: both at once, each as started ahead",
       {fileFormat("v", 33 * kMB), fileFormat("a", kMB)},
       {},
       {},
       {{"v"}, {"a"}},
       {4, 4},
       2},
      {"a restart that finds the video whole: the audio first",
       {dashFormat("v", 3000, 46), dashFormat("a", 128, 46)},
       {},
       {"v"},
       {{"a", "v"}},
       {4},
       1},
      {"most of the video fetched before: what remains of it is less than the audio",
       {dashFormat("v", 3000, 46), dashFormat("a", 128, 46)},
       {{"v", video - 1000}},
       {},
       {{"a", "v"}},
       {4},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadPlan::Choice choice;
    choice.requestedIds = {"v", "a"};
    choice.streamsRewritten = true;
    choice.fetchedBytes = c.fetched;
    choice.finishedIds = c.finished;
    const DownloadPlan plan = DescribedPage::planOf(page(c.formats), choice, subtitles);
    ASSERT_EQ(plan.processes.size(), c.processes.size());
    int connections = 0;
    for (std::size_t i = 0; i < plan.processes.size(); ++i) {
      const DownloadPlan::Process& process = plan.processes[i];
      EXPECT_EQ(process.ids, c.processes[i]) << "process " << i;
      EXPECT_EQ(idsIn(process), c.processes[i]) << "its description lists its formats alone";
      EXPECT_EQ(connectionsOf(process), c.connections[i]) << "process " << i;
      EXPECT_EQ(process.arguments == DownloadPlan::readyArguments(static_cast<int>(i), subtitles),
                c.connections[i] == DownloadPlan::kConnections)
          << "process " << i;
      connections += process.connections;
    }
    EXPECT_LE(connections, DownloadPlan::kConnections);
    EXPECT_EQ(plan.processes.front().arguments.contains("--write-subs"), true)
        << "the first writes the subtitle";
    EXPECT_EQ(DownloadPlan::startedAhead(DescribedPage::formatsOf(page(c.formats)), choice, subtitles),
              c.ahead);
  }
  // What the processes started ahead cannot serve: the tool's own fixups, or the tool's own choice.
  DownloadPlan::Choice ownFixups;
  ownFixups.requestedIds = {"v", "a"};
  DownloadPlan::Choice toolChooses;
  toolChooses.streamsRewritten = true;
  for (const DownloadPlan::Choice& choice : {ownFixups, toolChooses}) {
    EXPECT_EQ(DownloadPlan::startedAhead(
                  DescribedPage::formatsOf(page({fileFormat("v", 33 * kMB), fileFormat("a", kMB)})), choice,
                  subtitles),
              0);
  }
  DownloadPlan::Choice both;
  both.requestedIds = {"v", "a"};
  const DownloadPlan plan =
      DescribedPage::planOf(page({dashFormat("v", 3000, 46), fileFormat("a", kMB)}), both, subtitles);
  EXPECT_EQ(plan.expectedBytes.value("v"), video);
  EXPECT_EQ(plan.expectedBytes.value("a"), kMB);
}

// The files of a task's streams are named by the task alone: nothing the site or the link chose (the title,
// which the tool may make of the link's user name and password, a format id, a subtitle's language) is in
// the name any process is told to write, and a name read back gives the stream it came from, never another.
TEST(DownloadPlanNames, EachStreamIsNamedByItsPlaceInTheRequest) {
  DownloadPlan::Choice choice;
  choice.requestedIds = {"v", "a"};
  choice.subtitleLanguage = "quser:SECRET";
  choice.subtitleFormat = "vtt";
  QJsonObject analysed = page({fileFormat("a", kMB), fileFormat("v", 33 * kMB)});
  analysed.insert("title", "generic video #quser:SECRET@127.0.0");
  analysed.insert("subtitles", QJsonObject{{"quser:SECRET", QJsonArray{QJsonObject{{"ext", "vtt"}}}}});
  const DownloadPlan plan = DescribedPage::planOf(analysed, choice, {"--write-subs"});
  ASSERT_EQ(plan.processes.size(), 2u);
  QStringList named;
  for (const DownloadPlan::Process& process : plan.processes) {
    const QJsonObject input = QJsonDocument::fromJson(process.input).object();
    for (const QJsonValue& format : input.value("formats").toArray()) {
      const QString id = format.toObject().value("format_id").toString();
      named << id + "=" + format.toObject().value(DownloadPlan::streamField()).toString();
    }
    for (const QString& language : input.value("subtitles").toObject().keys()) {
      EXPECT_EQ(language, DownloadPlan::subtitleName());
    }
  }
  named.sort();
  EXPECT_EQ(named, (QStringList{"a=stream-1", "v=stream-0"}));
  EXPECT_EQ(DownloadPlan::outputTemplate(), "%(fetchora_folder)s/%(fetchora_stream)s.%(ext)s");

  const struct {
    const char* name;
    std::optional<int> position;
  } names[] = {
      {"stream-0.mp4", 0},
      {"stream-1.m4a.part", 1},
      {"stream-0.mp4.part-Frag12", 0},
      {"stream-0.subtitle.vtt", 0},
      {"stream-10.mp4", 10},
      {"stream-01.mp4", std::nullopt},
      {"stream-+1.mp4", std::nullopt},
      {"stream-0", std::nullopt},
      {"stream-.mp4", std::nullopt},
      {".fetchora-owner", std::nullopt},
      {"0#clip.mp4", std::nullopt},
  };
  for (const auto& n : names) {
    EXPECT_EQ(DownloadPlan::streamPosition(n.name), n.position) << n.name;
  }
  for (const int position : {0, 1, 7, 12}) {
    EXPECT_EQ(DownloadPlan::streamPosition(DownloadPlan::streamName(position) + ".webm"), position);
  }
}

}  // namespace
