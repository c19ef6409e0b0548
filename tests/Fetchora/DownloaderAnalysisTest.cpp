#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <csignal>

#include "DownloadFixture.h"
#include "Fetchora/Download/DescriptionTable.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Fetchora/Download/SiteNumber.h"
#include "support/DashManifest.h"

using namespace DownloadFixture;

namespace {

class DownloaderAnalysis : public DownloadTest {};

QStringList formatIds(const QList<DownloaderVideoFormat>& formats) {
  QStringList ids;
  for (const auto& f : formats) ids << f.format;
  return ids;
}

TEST_F(DownloaderAnalysis, DirectClipIsProbedForHeightAndDuration) {
  const auto info = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "clip");
  EXPECT_EQ(info->duration.load(), 4);
  EXPECT_EQ(info->pageURL, QUrl(server->url("/clip.mp4")));
  ASSERT_EQ(info->videoFormats.size(), 1);
  EXPECT_TRUE(info->audioFormats.isEmpty());
  const DownloaderVideoFormat& f = info->videoFormats.first();
  EXPECT_EQ(f.format, "mp4");
  EXPECT_EQ(f.ext, "mp4");
  EXPECT_EQ(f.descript, "240");
  EXPECT_EQ(f.resolution, 240);
  EXPECT_TRUE(info->subtitles.isEmpty());

  // A new task: nothing chosen yet, its own hidden folder in the download folder, the site's icon.
  EXPECT_EQ(info->state.load(), DownloaderTaskState::created);
  EXPECT_EQ(info->isSelected.load(), 0);
  EXPECT_EQ(info->expectedSize.load(), -1);
  EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(saveFolder));
  EXPECT_TRUE(DownloaderService::isWorkFolder(info->workFolderURL, QUrl::fromLocalFile(saveFolder)));
  EXPECT_TRUE(QFileInfo(workFolder(*info)).fileName().startsWith(".fetchora-"));
  EXPECT_TRUE(filesIn(workFolder(*info)).isEmpty());
  EXPECT_EQ(info->siteIcon.size(), QSize(16, 16));
  EXPECT_TRUE(info->coverImage.isNull());
  EXPECT_EQ(server->requestCount("/favicon.ico"), 1);
}

TEST_F(DownloaderAnalysis, PageWithPosterAndTrack) {
  const auto info = analyse(server->url("/one.html"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "One clip (1)");
  EXPECT_EQ(info->subtitles.keys(), QStringList{"en"});
  EXPECT_EQ(info->subtitles.value("en"), QStringList{"vtt"});
  EXPECT_EQ(formatIds(info->videoFormats), QStringList{"0"});
  EXPECT_EQ(info->coverImage.size(), QSize(320, 240));
  EXPECT_EQ(info->pageURL, QUrl(server->url("/one.html")));
}

TEST_F(DownloaderAnalysis, DashManifestSplitsVideoAndAudio) {
  const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "manifest");
  ASSERT_EQ(formatIds(info->videoFormats), QStringList{"0"});
  ASSERT_EQ(formatIds(info->audioFormats), QStringList{"1"});
  EXPECT_EQ(info->videoFormats[0].descript, "240");
  EXPECT_EQ(info->videoFormats[0].resolution, 240);
  EXPECT_EQ(info->videoFormats[0].ext, "mp4");
  EXPECT_EQ(info->audioFormats[0].resolution, 65);
  EXPECT_EQ(info->audioFormats[0].descript, "");
  EXPECT_EQ(info->audioFormats[0].ext, "m4a");
  EXPECT_EQ(info->videoFormats[0].size, 0);
}

TEST_F(DownloaderAnalysis, PlaylistsGiveOneTaskPerEntryAtConsecutivePositions) {
  server->setRoute(
      "/feed.xml", 200,
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                     "<title>Two feed</title><link>%1</link><description>d</description>"
                     "<item><title>First</title><guid>a1</guid><enclosure url=\"%2\" type=\"video/mp4\" "
                     "length=\"1\"/></item>"
                     "<item><title>Second</title><guid>a2</guid><enclosure url=\"%3\" type=\"video/mp4\" "
                     "length=\"1\"/></item></channel></rss>")
          .arg(server->url("/"), server->url("/clip.mp4"), server->url("/clip2.mp4"))
          .toUtf8(),
      "application/rss+xml");
  struct Case {
    QString link;
    QString title;
    QStringList entryTitles;
  };
  const Case cases[] = {
      {server->url("/feed.xml"), "Two feed", {"First", "Second"}},
      {server->url("/two.html"), "Two clips", {"Two clips (1)", "Two clips (2)"}},
  };
  std::shared_ptr<DownloaderInfo> feedFirst;
  for (const Case& c : cases) {
    const int before = DownloaderService::DownloaderingList().size();
    const auto [positions, title] = analysePlaylist(c.link);
    EXPECT_EQ(title, c.title);
    ASSERT_EQ(positions, (QList<int>{before, before + 1})) << c.link.toStdString();
    const auto list = DownloaderService::DownloaderingList();
    const auto first = list[positions[0]];
    const auto second = list[positions[1]];
    EXPECT_NE(first->taskID, second->taskID);
    EXPECT_NE(first->workFolderURL, second->workFolderURL);
    EXPECT_EQ(first->title, c.entryTitles[0]);
    EXPECT_EQ(second->title, c.entryTitles[1]);
    // Every entry comes with its streams, from the one analysis.
    EXPECT_EQ(first->videoFormats.size(), 1);
    EXPECT_EQ(second->videoFormats.size(), 1);
    if (!feedFirst) feedFirst = first;
  }
  // The feed's entries are links straight to files: probed like one.
  ASSERT_TRUE(feedFirst);
  EXPECT_EQ(feedFirst->videoFormats.value(0).descript, "240");
  EXPECT_EQ(feedFirst->duration.load(), 4);
}

TEST_F(DownloaderAnalysis, OneVideoOfAPlaylistPageIsItsFirstEntry) {
  const auto info = analyse(server->url("/two.html"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Two clips (1)");
}

TEST_F(DownloaderAnalysis, FailuresGiveNoTask) {
  const QString config = TestEnvironment::makeFolder("config") + "/http.conf";
  TestEnvironment::writeFile(config, server->url("/clip.mp4").toUtf8() + "\n");
  const QString cases[] = {
      server->url("/missing.mp4"),
      // An option-like text is a link to the tool, never an option.
      "--config-locations=" + config,
      "http://127.0.0.1:1/refused.mp4",
      // The tool reads links line by line: a second line would be a second link, here one that exists.
      server->url("/missing.mp4") + "\n" + server->url("/clip.mp4"),
  };
  for (const QString& link : cases) {
    const int before = DownloaderService::DownloaderingList().size();
    EXPECT_FALSE(analyse(link)) << link.toStdString();
    EXPECT_EQ(DownloaderService::DownloaderingList().size(), before);
  }
  const auto [positions, title] = analysePlaylist(server->url("/missing.html"));
  EXPECT_TRUE(positions.isEmpty());
  EXPECT_TRUE(title.isEmpty());
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DownloaderAnalysis, MissingToolFailsEveryAnalysis) {
  DownloaderService::initService(TestEnvironment::root() + "/no-such-tool");
  EXPECT_FALSE(analyse(server->url("/clip.mp4")));
  const auto [positions, title] = analysePlaylist(server->url("/two.html"));
  EXPECT_TRUE(positions.isEmpty());
}

TEST_F(DownloaderAnalysis, InterruptedAnalysisNeverCompletes) {
  server->setRouteHold("/held.html");
  auto calls = std::make_shared<std::atomic<int>>(0);
  const int before = DownloaderService::DownloaderingList().size();
  DownloaderService::addToDownloadering(server->url("/held.html"), nullptr,
                                        [calls](std::optional<qint64>) { ++*calls; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->requestCount("/held.html") == 1; }, kWait));
  DownloaderService::interruptJson();
  server->releaseHeld();
  // A later analysis on the same thread completes only after the interrupted tool has gone.
  ASSERT_TRUE(analyse(server->url("/clip.mp4")));
  EXPECT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls->load(), 0);
  EXPECT_EQ(DownloaderService::DownloaderingList().size(), before + 1);
  // With nothing running it does nothing.
  DownloaderService::interruptJson();
}

// The process started ahead for the next analysis gives what a process started on the click gives, is used
// by one analysis only, and is gone once it is no longer wanted; one that died while it waited is no loss.
TEST_F(DownloaderAnalysis, AProcessStartedAheadAnalysesAsOneStartedOnTheClick) {
  // The one waiting is a process of this program that analyses ("-J") and is no analysis at work.
  const auto waits = [] {
    const qint64 pid = Fetchora::ReadyAnalysis::waitingProcessId();
    const auto tools = toolProcesses();
    return pid > 0 && analysers().empty() &&
           std::any_of(tools.begin(), tools.end(), [pid](const auto& c) { return c.pid == pid; }) &&
           readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').contains("-J");
  };
  struct Case {
    const char* path;
    bool found;
  };
  for (const Case& c :
       {Case{"/youtube/dash1/manifest.mpd", true}, Case{"/clip.mp4", true}, Case{"/missing.mp4", false}}) {
    SCOPED_TRACE(c.path);
    const auto cold = analyse(server->url(c.path));
    DownloaderService::prepareAnalysisAhead();
    ASSERT_TRUE(QTest::qWaitFor(waits, kWait));
    const qint64 taken = Fetchora::ReadyAnalysis::waitingProcessId();
    const auto ahead = analyse(server->url(c.path));
    ASSERT_EQ(bool(cold), c.found);
    ASSERT_EQ(bool(ahead), c.found);
    if (c.found) {
      EXPECT_EQ(ahead->title, cold->title);
      EXPECT_EQ(formatIds(ahead->videoFormats), formatIds(cold->videoFormats));
      EXPECT_EQ(formatIds(ahead->audioFormats), formatIds(cold->audioFormats));
    }
    // Used once: no next one starts by itself (the user may be clicking Download); it starts when the user
    // waits for nothing, and goes when no longer wanted.
    EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait));
    EXPECT_EQ(Fetchora::ReadyAnalysis::waitingProcessId(), 0);
    DownloaderService::refillAnalysisAhead();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return waits() && Fetchora::ReadyAnalysis::waitingProcessId() != taken; }, kWait));
    EXPECT_EQ(toolProcesses().size(), 1u);
    DownloaderService::discardAnalysisAhead();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolProcesses().empty(); }, kWait));
  }

  // Killed while it waits: the analysis runs in a process of its own all the same.
  DownloaderService::prepareAnalysisAhead();
  ASSERT_TRUE(QTest::qWaitFor(waits, kWait));
  ::kill(static_cast<pid_t>(Fetchora::ReadyAnalysis::waitingProcessId()), SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toolProcesses().empty(); }, kWait));
  EXPECT_TRUE(analyse(server->url("/clip.mp4")));
  DownloaderService::discardAnalysisAhead();
  EXPECT_TRUE(QTest::qWaitFor([&] { return toolProcesses().empty(); }, kWait));
}

// The members read of a video or a format, as kept and as a full parse of the text gives them (a list or an
// object there is kept as an empty one: none of them is read).
void expectFieldsAsParsed(const QJsonObject& kept, const QJsonObject& full) {
  QJsonObject read;
  for (auto it = full.begin(); it != full.end(); ++it) {
    if (!Fetchora::DescriptionTable::isReadMember(it.key())) continue;
    read.insert(it.key(), it->isObject()  ? QJsonValue(QJsonObject())
                          : it->isArray() ? QJsonValue(QJsonArray())
                                          : *it);
  }
  EXPECT_EQ(kept, read);
}

// What the analysis kept of a task's description against a full parse of the text it left on disk for the
// task: the members read, each format, its fragments and each subtitle track, and where each lies in the
// text; then the description each process of a download gets, cut out of that text, against the one made
// from the full parse.
void expectKeptAsParsed(const DownloaderInfo& task, const QStringList& ids, const QString& subtitle = {}) {
  using Fetchora::DescriptionTable;
  const QByteArray text = readAll(Fetchora::InfoJsonStore::pathFor(task.taskID));
  const QJsonObject full = QJsonDocument::fromJson(text).object();
  ASSERT_FALSE(full.isEmpty()) << "the task's description is no JSON object";
  ASSERT_TRUE(task.description);
  const DescriptionTable& kept = *task.description;
  const auto at = [&text](DescriptionTable::Span span) {
    return QJsonDocument::fromJson("[" + text.mid(span.begin, span.size()) + "]").array().first();
  };
  EXPECT_EQ(at(kept.video.text), QJsonValue(full));
  expectFieldsAsParsed(kept.video.fields, full);

  const QJsonArray formats = full.value("formats").toArray();
  ASSERT_EQ(kept.formats.size(), std::size_t(formats.size()));
  for (qsizetype i = 0; i < formats.size(); ++i) {
    const DescriptionTable::Format& format = kept.formats[std::size_t(i)];
    const QJsonObject parsed = formats[i].toObject();
    EXPECT_EQ(at(format.text), formats[i]) << "format " << i;
    expectFieldsAsParsed(format.fields, parsed);
    const QJsonValue fragments = parsed.value("fragments");
    EXPECT_EQ(format.fragmentCount, fragments.isArray() ? int(fragments.toArray().size()) : -1);
    double seconds = 0;
    for (const QJsonValue& fragment : fragments.toArray()) {
      seconds += Fetchora::SiteNumber::measure(fragment.toObject().value("duration"), 1e9).value_or(0);
    }
    EXPECT_EQ(format.fragmentSeconds, seconds) << "format " << i;
  }
  const QJsonObject subtitles = full.value("subtitles").toObject();
  ASSERT_EQ(kept.subtitles.size(), std::size_t(subtitles.size()));
  for (const auto& [language, tracks] : kept.subtitles) {
    const QJsonArray parsed = subtitles.value(language).toArray();
    ASSERT_EQ(tracks.size(), std::size_t(parsed.size())) << language.toStdString();
    for (qsizetype i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(at(tracks[std::size_t(i)].text), parsed[i]);
      EXPECT_EQ(tracks[std::size_t(i)].ext, parsed[i].toObject().value("ext").toString());
    }
  }

  // A download of the streams ids (with the subtitle in vtt): one process when they come by one.
  Fetchora::DownloadPlan::Choice choice;
  choice.requestedIds = ids;
  choice.subtitleLanguage = subtitle;
  choice.subtitleFormat = "vtt";
  choice.streamsRewritten = true;
  QBuffer reading;
  reading.setData(text);
  reading.open(QIODevice::ReadOnly);
  const auto plan = Fetchora::DownloadPlan::make(kept, reading, choice, "work", {});
  ASSERT_TRUE(plan);
  for (std::size_t position = 0; position < plan->processes.size(); ++position) {
    const Fetchora::DownloadPlan::Process& process = plan->processes[position];
    QJsonObject expected = full;
    QJsonArray own;
    for (const QString& id : process.ids) {
      for (const QJsonValue& format : formats) {
        if (format.toObject().value("format_id").toVariant().toString() == id) {
          // Named by the task, from the stream's place in the request.
          QJsonObject named = format.toObject();
          named.insert(Fetchora::DownloadPlan::streamField(),
                       Fetchora::DownloadPlan::streamName(int(choice.requestedIds.indexOf(id))));
          own.append(named);
          break;
        }
      }
    }
    expected.insert("formats", own);
    QJsonObject chosen;
    if (position == 0 && !subtitle.isEmpty()) {
      QJsonArray vtt;
      for (const QJsonValue& track : subtitles.value(subtitle).toArray()) {
        if (track.toObject().value("ext").toString() == "vtt") vtt.append(track);
      }
      chosen.insert(Fetchora::DownloadPlan::subtitleName(), vtt);
    }
    expected.insert("subtitles", chosen);
    expected.insert(Fetchora::DownloadPlan::workFolderField(), "work");
    EXPECT_EQ(QJsonDocument::fromJson(process.input).object(), expected) << "process " << position;
  }
}

// Every kind of page the tests serve, and a long manifest: the analysis reads the tool's answer once, as it
// comes, and keeps a table of it; that table is what a full parse of the text gives.
TEST_F(DownloaderAnalysis, TheTableKeptOfADescriptionIsWhatAFullParseGives) {
  copyTree(hlsFolder(), servedFolder() + "/hls-table");
  server->setRoute("/long/manifest.mpd", 200, DashManifest::ofSegments(20000), "application/dash+xml");
  struct Case {
    const char* kind;
    QString link;
    QStringList ids;
    QString subtitle;
  };
  const Case single[] = {
      {"DASH", server->url("/youtube/dash1/manifest.mpd"), {"0", "1"}, {}},
      {"HLS", server->url("/hls-table/index.m3u8"), {}, {}},
      {"single file", server->url("/clip.mp4"), {"mp4"}, {}},
      {"subtitles", server->url("/one.html"), {"0"}, "en"},
      {"a playlist's first video", server->url("/two.html"), {}, {}},
      {"long manifest", server->url("/long/manifest.mpd"), {"0", "1"}, {}},
  };
  for (const Case& c : single) {
    SCOPED_TRACE(c.kind);
    const auto info = analyse(c.link);
    ASSERT_TRUE(info);
    QStringList ids = c.ids;
    if (ids.isEmpty()) ids << formatIds(info->videoFormats).value(0);
    expectKeptAsParsed(*info, ids, c.subtitle);
  }
  SCOPED_TRACE("playlist");
  const auto [positions, title] = analysePlaylist(server->url("/two.html"));
  ASSERT_EQ(positions.size(), 2);
  for (const int position : positions) {
    const auto task = DownloaderService::DownloaderingList().value(position);
    ASSERT_TRUE(task);
    expectKeptAsParsed(*task, formatIds(task->videoFormats));
  }
}

// A stand-in for the tool that prints pieces of output given to it, each on its own, a moment after the one
// before, so that each comes as a piece of its own; then it exits with the status given, or, held, waits.
class PrintingTool {
 public:
  PrintingTool() : folder_(TestEnvironment::makeFolder("printing-tool")) {
    const QString program = folder_ + "/yt-dlp";
    TestEnvironment::writeFile(
        program,
        QStringLiteral(
            "#!/bin/sh\n"
            "for a in \"$@\"; do case \"$a\" in --version) echo 2099.01.01; exit 0;; esac; done\n"
            "cat >/dev/null\n"
            "for piece in '%1'/pieces/piece-*; do [ -e \"$piece\" ] && cat \"$piece\"; sleep 0.02; done\n"
            "touch '%1/pieces/printed'\n"
            "[ -e '%1/pieces/hold' ] && exec sleep 600\n"
            "exit \"$(cat '%1/pieces/status')\"\n")
            .arg(folder_)
            .toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DownloaderService::initService(program);
  }

  void willPrint(const QList<QByteArray>& pieces, int status, bool hold = false) {
    const QString folder = folder_ + "/pieces";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      TestEnvironment::writeFile(folder + QStringLiteral("/piece-%1").arg(i, 3, 10, QLatin1Char('0')),
                                 pieces[i]);
    }
    TestEnvironment::writeFile(folder + "/status", QByteArray::number(status));
    if (hold) TestEnvironment::writeFile(folder + "/hold", {});
  }
  bool printed() const { return QFileInfo::exists(folder_ + "/pieces/printed"); }

 private:
  QString folder_;
};

const QByteArray kTraffic =
    "director: Sending request via \"urllib\"\nsend: b'GET /v HTTP/1.1\\r\\n'\nreply: 'HTTP/1.1 200 "
    "OK\\r\\n'\n"
    "header: Content-Type: text/html\n";
const QByteArray kPrinted =
    "{\"title\": \"caf\\u00e9 \xe3\x82\xaf\xe3\x82\xa4\", \"webpage_url\": \"http://127.0.0.1/v\", "
    "\"direct\": false, \"duration\": 4.5, \"formats\": [{\"format_id\": \"0\", \"ext\": \"mp4\", "
    "\"vcodec\": \"avc1\", \"acodec\": \"mp4a\", \"height\": 240, \"filesize\": 12345, "
    "\"url\": \"http://127.0.0.1/clip.mp4\"}]}";

// The text in pieces cut in the traffic, after "caf\u0", inside "ク", inside false and inside 12345.
QList<QByteArray> cutAwkwardly(const QByteArray& text) {
  QList<QByteArray> pieces;
  qsizetype at = 0;
  for (const QByteArray& after : {QByteArray("send: b'G"), QByteArray("caf\\u0"), QByteArray("\xe3\x82"),
                                  QByteArray("fal"), QByteArray("123")}) {
    const qsizetype end = text.indexOf(after, at);
    if (end < 0) continue;
    pieces << text.mid(at, end + after.size() - at);
    at = end + after.size();
  }
  return pieces << text.mid(at);
}

// Whatever the tool prints, however the pipe cuts it, the analysis gives a task whose description is what it
// printed, or none and nothing left behind: its traffic before the description, a description cut in a name,
// an escape, a character, a number or a word, one that is no object, is cut short or has more after it.
TEST_F(DownloaderAnalysis, WhateverTheToolPrintsGivesATaskOrNone) {
  PrintingTool tool;
  struct Case {
    const char* what;
    QList<QByteArray> pieces;
    int status;
    bool task;
  };
  const Case cases[] = {
      {"nothing", {}, 1, false},
      {"a bare string", {"\"a\"\n"}, 0, false},
      {"a bare number", {"1", "2\n"}, 0, false},
      {"null after its traffic", cutAwkwardly(kTraffic + "null\n"), 1, false},
      {"bytes", {QByteArray("\xff\xfe{\x00[", 5), "\n"}, 0, false},
      {"a description cut short", cutAwkwardly(kTraffic + kPrinted.left(kPrinted.size() - 2)), 1, false},
      {"more after the description", cutAwkwardly(kTraffic + kPrinted + "\n{}\n"), 0, false},
      {"a description after its traffic", cutAwkwardly(kTraffic + kPrinted + "\n"), 0, true},
      {"a description and a failed exit", cutAwkwardly(kPrinted + "\n"), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool.willPrint(c.pieces, c.status);
    const int before = DownloaderService::DownloaderingList().size();
    const auto info = analyse("http://127.0.0.1/v");
    ASSERT_EQ(bool(info), c.task);
    if (!c.task) {
      EXPECT_EQ(DownloaderService::DownloaderingList().size(), before);
      EXPECT_TRUE(
          QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
      continue;
    }
    EXPECT_EQ(info->title, QString::fromUtf8("caf\xc3\xa9 \xe3\x82\xaf\xe3\x82\xa4"));
    EXPECT_EQ(readAll(Fetchora::InfoJsonStore::pathFor(info->taskID)), kPrinted + "\n");
    expectKeptAsParsed(*info, {"0"});
  }
}

// Cancelled while its description comes: the tool goes, the analysis never completes, and the next one
// does.
TEST_F(DownloaderAnalysis, AnAnalysisCancelledWhileItsDescriptionComesEndsCleanly) {
  PrintingTool tool;
  tool.willPrint(cutAwkwardly(kTraffic + kPrinted.left(kPrinted.size() / 2)), 0, true);
  auto calls = std::make_shared<std::atomic<int>>(0);
  DownloaderService::addToDownloadering("http://127.0.0.1/v", nullptr,
                                        [calls](std::optional<qint64>) { ++*calls; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool.printed(); }, kWait));
  DownloaderService::interruptJson();
  EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait));
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  // The next analysis completes; the cancelled one never does.
  tool.willPrint({kPrinted}, 0);
  ASSERT_TRUE(analyse("http://127.0.0.1/v"));
  EXPECT_EQ(calls->load(), 0);
}

TEST_F(DownloaderAnalysis, WorkFolderCheckAcceptsOnlyOurFolders) {
  const QString parent = saveFolder;
  QDir(parent).mkpath(".fetchora-7-aB3xY9");
  QDir(parent).mkpath("plain");
  QDir(parent).mkpath("plain/.fetchora-8-aB3xY9");
  QDir(parent).mkpath(".fetchora-9-short");
  TestEnvironment::writeFile(parent + "/.fetchora-10-aB3xY9", "file");
  QFile::link(parent + "/.fetchora-7-aB3xY9", parent + "/.fetchora-11-aB3xY9");
  struct Case {
    QString folder;
    QString downloadFolder;
    bool expected;
  };
  const Case cases[] = {
      {parent + "/.fetchora-7-aB3xY9", parent, true},
      {parent + "/.fetchora-7-aB3xY9/", parent + "/", true},
      {parent + "/plain/.fetchora-8-aB3xY9", parent, false},  // not directly inside
      {parent + "/plain", parent, false},
      {parent + "/.fetchora-9-short", parent, false},
      {parent + "/.fetchora-10-aB3xY9", parent, false},  // a file
      {parent + "/.fetchora-11-aB3xY9", parent, false},  // a link
      {parent + "/.fetchora-12-aB3xY9", parent, false},  // missing
      {parent + "/plain/../.fetchora-7-aB3xY9", parent + "/plain", false},
      {parent, QFileInfo(parent).absolutePath(), false},
      {QString(), parent, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        DownloaderService::isWorkFolder(QUrl::fromLocalFile(c.folder), QUrl::fromLocalFile(c.downloadFolder)),
        c.expected)
        << c.folder.toStdString() << " in " << c.downloadFolder.toStdString();
  }
}

}  // namespace
