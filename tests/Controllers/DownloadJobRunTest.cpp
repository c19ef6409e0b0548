// Real downloads through the downloading tab's jobs: yt-dlp against the loopback server, ffmpeg merging or
// converting, SQLite recording, and the row's and menu's controls on throttled downloads.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "Components/KTButton.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloadingTabFixture.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Services/DownloadProcessService.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/LogCapture.h"
#include "support/MediaStreams.h"
#include "support/StoredDownloads.h"

using namespace DownloadFixture;

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr qint64 kH264 = 27;
constexpr qint64 kAAC = 86018;

// Every line the application's logger sends to the system log.
class LogLines : public LogCapture {
 public:
  QStringList containing(const QString& text) const { return lines().filter(text); }
};

class DownloadJobRun : public DownloadingTabTest {
 protected:
  // As the option sheet leaves it: the streams chosen, the qualities named.
  static void choose(DownloaderInfo& info, const QString& codes, const QString& video, const QString& audio,
                     const QString& extension, const QString& subtitle = {}) {
    info.formatCodes = codes;
    info.streamCount = static_cast<int>(codes.split(',').size());
    info.videoQualityText = video;
    info.audioQualityText = audio;
    info.targetExtension = extension;
    if (!subtitle.isEmpty()) {
      info.subtitleLanguage = subtitle;
      info.subtitleFormat = "vtt";
    }
  }

  void start(const std::shared_ptr<DownloaderInfo>& info) {
    tab->reloadList();
    tab->makeDownloadProcess(info);
    info->setDoneDelegate(tab, tab);
    DownloaderService::fileFormatDownload(info);
    tab->reloadList();
  }

  bool waitForState(const std::shared_ptr<DownloaderInfo>& info, DownloaderTaskState state) {
    return QTest::qWaitFor([&] { return info->state.load() == state; }, kWait);
  }
  bool waitForEnd(const std::shared_ptr<DownloaderInfo>& info) {
    return QTest::qWaitFor(
        [&] {
          const auto s = info->state.load();
          return s == DownloaderTaskState::done || s == DownloaderTaskState::failed;
        },
        kWait);
  }

  std::shared_ptr<DownloadedInfo> storedRow(const QString& path) {
    return waitForStoredDownload(*table, path);
  }

  QString ownClip(const QString& name) {
    const QString path = servedFolder() + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(servedFolder() + "/clip.mp4", path));
    return "/" + name;
  }

  // A task for a copy of the served clip under its own name, its one stream chosen.
  std::shared_ptr<DownloaderInfo> plainTask(const QString& name) {
    const auto info = analyse(server->url(ownClip(name)));
    if (info) choose(*info, "mp4", "240p", "", "mp4");
    return info;
  }

  // A picture of a row as it is now, to look at (build/screenshots).
  static void picture(QWidget* row, const QString& name) {
    if (!row) return;
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    // Through its window, so that the list's own background is behind it.
    QWidget* window = row->window();
    window->grab(QRect(row->mapTo(window, QPoint(0, 0)), row->size())).save(folder + "/" + name + ".png");
  }

  QStringList leftHere() const {
    return QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static bool noChildLeft() {
    return QTest::qWaitFor(
        [] {
          const auto all = descendants();
          // Those that wait for the next link while the analyse bar is shown are no task's.
          const qint64 waiting = Fetchora::ReadyAnalysis::waitingProcessId();
          const qint64 spare = Fetchora::ReadyDownloaders::spareProcessId();
          return std::all_of(all.begin(), all.end(),
                             [&](const auto& c) { return c.pid == waiting || c.pid == spare; });
        },
        kWait);
  }
};

}  // namespace

TEST_F(DownloadJobRun, DashVideoAndAudioBecomeOneRecordedFile) {
  for (const QString& name : {QString("manifest 360p 96kbps.mp4"), QString("manifest 360p 96kbps-1.mp4")}) {
    SCOPED_TRACE(name.toStdString());
    const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "0,1", "360p", "96kbps", "mp4");
    const QString work = info->workFolderURL.toLocalFile();
    home->doneTipsView()->hide();
    start(info);
    ASSERT_TRUE(waitForEnd(info));

    const QString target = saveFolder + "/" + name;
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    EXPECT_EQ(info->finishedStreamCount.load(), 2);
    const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::probe(target);
    EXPECT_EQ(probe.videoCodec.rawValue(), kH264);
    EXPECT_EQ(probe.audioCodec.rawValue(), kAAC);
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "Video");
    EXPECT_EQ(row->resolution, "360p,96kbps,");
    EXPECT_EQ(row->fileSize, QFileInfo(target).size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(work); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneTipsView()->isVisible(); }, kWait));
    EXPECT_FALSE(home->doneTipsView()->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->tableDD()->filterFiles.contains(info); }, kWait));
  }
}

// The three kinds of link a site serves: DASH with its video and audio apart (the video over the task's four
// connections, the audio after it), one file, and an HLS stream (AAC in MPEG-TS). For each: the recorded
// file has the streams and the length of its source; a download paused while it is under way (one
// downloader, fetching its first stream) and then resumed gives the very same file as one by
// downloaders started ahead, and while paused nothing is fetched; the task never holds more than four
// connections. Where the audio comes apart, an audio that cannot be fetched fails the whole task
// and leaves nothing behind.
TEST_F(DownloadJobRun, EveryKindOfLinkRecordsItsSourceAlsoAfterAPause) {
  copyTree(hlsFolder(), servedFolder() + "/hls-kinds");
  const QString clip = ownClip("kinds-clip.mp4");
  struct Kind {
    const char* name;
    QString path;
    QString codes;  // empty: the stream the page offers
    QString video;
    QString audio;
    QStringList streamPrefixes;  // paths of the requests of each stream
    QString audioFolder;         // a served folder whose audio fragments can go missing; empty: none apart
  };
  const Kind kinds[] = {
      {"DASH",
       "/youtube/dash1s/manifest.mpd",
       "0,1",
       "240p",
       "65kbps",
       {"/youtube/dash1s/chunk-stream0-", "/youtube/dash1s/chunk-stream1-"},
       "/youtube/dash1s"},
      {"one file", clip, "mp4", "240p", "", {clip}, ""},
      {"HLS", "/hls-kinds/index.m3u8", "", "240p", "", {"/hls-kinds/segment"}, ""},
  };
  const auto kindsOfStreams = [](const QString& path) {
    QStringList found;
    for (const auto& stream : MediaStreams::streamsOf(path)) found << stream.type + "/" + stream.codec;
    return found;
  };
  const auto allStopped = [] {
    const auto list = downloaders();
    return !list.empty() &&
           std::all_of(list.begin(), list.end(), [](const auto& c) { return c.state == 'T'; });
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString link = server->url(kind.path);
    const auto task = [&](Fetchora::SheetWorkAhead* ahead) {
      const auto info = analyse(link, ahead);
      if (info) {
        const QString codes = kind.codes.isEmpty() && !info->videoFormats.isEmpty()
                                  ? info->videoFormats.last().format
                                  : kind.codes;
        choose(*info, codes, kind.video, kind.audio, "mp4");
      }
      return info;
    };

    // As it comes, by downloaders started ahead (as when the link is analysed in the tab and its sheet
    // shown).
    Fetchora::SheetWorkAhead& ahead = tab->workAhead();
    const auto plain = task(&ahead);
    ASSERT_TRUE(plain);
    tab->reloadList();
    tab->makeDownloadProcess(plain);
    plain->setDoneDelegate(tab, tab);
    ahead.sheetShown(plain, {plain->formatCodes});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.waitingDownloaders().size() == 1; }, kWait));
    ahead.download(plain);
    tab->reloadList();
    ASSERT_TRUE(waitForEnd(plain));
    ASSERT_EQ(plain->state.load(), DownloaderTaskState::done)
        << rowOf(plain)->descLabel()->toolTip().toStdString();
    const QString recorded = plain->targetFileURL.toLocalFile();
    ASSERT_TRUE(storedRow(recorded));
    EXPECT_EQ(kindsOfStreams(recorded), kindsOfStreams(link));
    EXPECT_EQ(kindsOfStreams(recorded), (QStringList{"video/h264", "audio/aac"}));
    EXPECT_NEAR(MediaStreams::durationOf(recorded), MediaStreams::durationOf(link), 0.1);
    // Paused while under way, then resumed, by downloaders started with the task.
    const auto paused = task(nullptr);
    ASSERT_TRUE(paused);
    server->clearRequests();
    server->resetMostOpenAtOnce();
    server->setThrottle(15000);
    start(paused);
    const auto requested = [&](const QString& prefix) {
      const auto log = server->requests();
      return std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.path.startsWith(prefix); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested(kind.streamPrefixes.first()) > 0; }, kWait));
    ASSERT_EQ(paused->state.load(), DownloaderTaskState::running);
    EXPECT_EQ(downloaders().size(), 1u) << "one downloader: the biggest stream first, then the others";
    paused->pauseHandler();
    ASSERT_TRUE(waitForState(paused, DownloaderTaskState::suspended));
    ASSERT_TRUE(QTest::qWaitFor(allStopped, kWait)) << "every downloader of the task is stopped";
    const int requestsWhenPaused = server->requests().size();
    QTest::qWait(1000);
    EXPECT_EQ(server->requests().size(), requestsWhenPaused) << "nothing is fetched while paused";
    paused->resumeHandler();
    ASSERT_TRUE(waitForState(paused, DownloaderTaskState::running));
    server->setThrottle(0);
    ASSERT_TRUE(waitForEnd(paused));
    ASSERT_EQ(paused->state.load(), DownloaderTaskState::done)
        << rowOf(paused)->descLabel()->toolTip().toStdString();
    EXPECT_LE(server->mostOpenAtOnce(), 4);
    const QString resumed = paused->targetFileURL.toLocalFile();
    ASSERT_TRUE(storedRow(resumed));
    EXPECT_NE(resumed, recorded);
    EXPECT_EQ(readAll(resumed), readAll(recorded)) << "a pause changes nothing in the file";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(paused->workFolderURL.toLocalFile()); }, kWait));

    if (kind.audioFolder.isEmpty()) continue;
    // The audio's fragments gone, the video's all there.
    const QString noAudio = kind.audioFolder + "-noaudio";
    copyTree(servedFolder() + kind.audioFolder, servedFolder() + noAudio);
    for (const QString& name : QDir(servedFolder() + noAudio).entryList({"chunk-stream1-*"}, QDir::Files)) {
      ASSERT_TRUE(QFile::remove(servedFolder() + noAudio + "/" + name));
    }
    const int storedBefore = storedRowsHere();
    const QStringList leftBefore = leftHere();
    const auto failing = analyse(server->url(noAudio + "/manifest.mpd"));
    ASSERT_TRUE(failing);
    choose(*failing, kind.codes, kind.video, kind.audio, "mp4");
    start(failing);
    ASSERT_TRUE(waitForState(failing, DownloaderTaskState::failed));
    ASSERT_TRUE(noChildLeft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(failing) && rowOf(failing)->showsFailure(); }, kWait));
    EXPECT_EQ(storedRowsHere(), storedBefore);
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftHere() == leftBefore; }, kWait))
        << "no file and no work folder: " << leftHere().join(", ").toStdString();
  }
}

// An audio stream alone becomes an mp3; its record names the bit rate, the page's, or the file's where the
// page named none.
TEST_F(DownloadJobRun, DashAudioAloneBecomesAnMp3) {
  const struct {
    const char* quality;  // as the sheet hands it over
    const char* name;
  } cases[] = {{"96kbps", "manifest 96kbps.mp3"}, {"0kbps", "manifest.mp3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    const auto info = analyse(server->url("/youtube/dash1/manifest.mpd"));
    ASSERT_TRUE(info);
    choose(*info, "1", "", c.quality, "mp3");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    const QString target = saveFolder + "/" + c.name;
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "Audio");
    if (QString(c.quality) != "0kbps") {
      EXPECT_EQ(row->resolution, ",96kbps,");
    } else {
      const Fetchora::MediaProbeResult file = Fetchora::MediaProbe::header(target);
      ASSERT_GT(file.audioBitRate, 0);
      EXPECT_EQ(row->resolution, "," + QString::number(file.audioBitRate) + "kbps,");
    }
  }
}

TEST_F(DownloadJobRun, APageVideoKeepsItsSubtitleAndAnEarlierFile) {
  QByteArray firstBytes;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto info = analyse(server->url("/one.html"));
    ASSERT_TRUE(info);
    choose(*info, "0", "360p", "", "mp4", "en");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    const QString first = saveFolder + "/" + info->title + " 360p.mp4";
    const QString target = round == 0 ? first : saveFolder + "/" + info->title + " 360p-1.mp4";
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    EXPECT_EQ(info->targetFileURL, QUrl::fromLocalFile(target));
    EXPECT_EQ(MediaStreams::kindsOf(target), (QStringList{"video", "audio", "subtitle"}));
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->resolution, "360p,,CC");
    if (round == 0) {
      firstBytes = readAll(first);
    } else {
      EXPECT_EQ(readAll(first), firstBytes) << "the earlier download stays as it was";
    }
  }
}

// A page title may run to hundreds of bytes of Japanese, or to thousands of characters, and hold line breaks
// and a right-to-left override: the file is still written under a name the file system takes (its hidden
// temporary name too), with none of those characters, and the record keeps the whole title.
TEST_F(DownloadJobRun, APageWithAVeryLongTitleIsDownloadedAndRecordedWithItsWholeTitle) {
  QString japanese;
  while (japanese.size() < 177)
    japanese += QString::fromUtf8("\u6771\u4eac\u304b\u3089\u5927\u962a\u307e\u3067\u306e\u65c5\u3001");
  japanese.truncate(177);
  // Entities, so that the page's title keeps them as characters rather than as white space of its markup.
  const QString withBreaks = japanese + "&#10;Part 2 &#x202E;4pm.exe";
  const struct {
    const char* what;
    QString markup;  // the page's title as written in its markup
    int bytes;       // of the task's title: the page's, numbered " (1)" as the page's first video
  } cases[] = {
      {"553 bytes, mostly Japanese, with a line break and an override", withBreaks, 553},
      {"10,000 characters", QString(10000, QChar(0x3042)), 30004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString page = QStringLiteral("/long-%1.html").arg(c.bytes);
    TestEnvironment::writeFile(servedFolder() + page,
                               "<!DOCTYPE html><html><head><title>" + c.markup.toUtf8() +
                                   "</title></head><body>\n<video controls><source src=\"clip.mp4\" "
                                   "type=\"video/mp4\"></video></body></html>\n");
    const auto info = analyse(server->url(page));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title.toUtf8().size(), c.bytes);
    choose(*info, "0", "360p", "", "mp4");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
    const QString target = info->targetFileURL.toLocalFile();
    const QString name = QFileInfo(target).fileName();
    EXPECT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(" 360p.mp4")) << name.toStdString();
    EXPECT_FALSE(name.contains('\n') || name.contains(QChar(0x202E))) << name.toStdString();
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, info->title) << "the record keeps the whole title";
  }
  for (const QString& name : leftHere()) EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
}

TEST_F(DownloadJobRun, AMissingFileAndARefusedServerFailTheTask) {
  const QString gone = ownClip("job-gone.mp4");
  const auto missing = analyse(server->url(gone));
  ASSERT_TRUE(missing);
  choose(*missing, "mp4", "240p", "", "mp4");
  QFile::remove(servedFolder() + gone);
  start(missing);
  ASSERT_TRUE(waitForState(missing, DownloaderTaskState::failed));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(missing)->descLabel()->toolTip().isEmpty(); }, kWait));
  // The cause in words, the tool's line in the tooltip.
  EXPECT_EQ(rowOf(missing)->descLabel()->text(),
            SwitchLanguageUtil::localizedString("failure_file_missing_label"));
  EXPECT_TRUE(rowOf(missing)->descLabel()->toolTip().replace(QChar::Nbsp, u' ').contains("HTTP Error 404"))
      << rowOf(missing)->descLabel()->toolTip().toStdString();
  EXPECT_FALSE(QFileInfo::exists(missing->workFolderURL.toLocalFile()));
  picture(rowOf(missing), "missing-file-en");

  LogLines log;
  const auto refused = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(refused);
  choose(*refused, "mp4", "240p", "", "mp4");
  server->stop();
  start(refused);
  ASSERT_TRUE(waitForState(refused, DownloaderTaskState::failed));
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  for (int n = 0; n <= 5; ++n) {
    EXPECT_EQ(log.containing(QStringLiteral("Try to restart the task: %1 / 5").arg(n)).size(), 1) << n;
  }
  EXPECT_EQ(log.containing("Request Timeout: ").size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rowOf(refused)->descLabel()->toolTip().isEmpty(); }, kWait));
  EXPECT_EQ(rowOf(refused)->descLabel()->text(),
            SwitchLanguageUtil::localizedString("connection_refused_label"));
  EXPECT_TRUE(
      rowOf(refused)->descLabel()->toolTip().replace(QChar::Nbsp, u' ').contains("Connection refused"))
      << rowOf(refused)->descLabel()->toolTip().toStdString();
  EXPECT_FALSE(QFileInfo::exists(refused->workFolderURL.toLocalFile()));
  picture(rowOf(refused), "refused-port-en");
  SwitchLanguageUtil::setLanguage("ja");
  for (const auto& task : {missing, refused}) rowOf(task)->languageDidChange();
  picture(rowOf(missing), "missing-file-ja");
  picture(rowOf(refused), "refused-port-ja");
  SwitchLanguageUtil::setLanguage("en");
}

// From its first moment each row says in words what its download does, whatever kind of start it had and in
// either language: one behind another that holds the only slot waits in line, one alone sets out and
// connects; one whose server takes the connection and never answers, and one whose port refuses it, connect
// too. Sampled over its first second, no row is ever without its words.
TEST_F(DownloadJobRun, EachKindOfStartSaysWhatItDoesFromItsFirstSecond) {
  DownloaderService::setMaxConcurrentDownloads(1);
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    SwitchLanguageUtil::setLanguage(language);
    tab->languageDidChange();
    const QString connecting = SwitchLanguageUtil::localizedString("connecting_label");
    const QString inLine = SwitchLanguageUtil::localizedString("Waiting In Line");
    const QString silent = ownClip("first-second-silent-" + language + ".mp4");
    const auto neverAnswers = analyse(server->url(silent));
    const auto queued = plainTask("first-second-queued-" + language + ".mp4");
    ASSERT_TRUE(neverAnswers && queued);
    choose(*neverAnswers, "mp4", "240p", "", "mp4");
    server->setRouteHold(silent);
    struct Start {
      const char* kind;
      std::shared_ptr<DownloaderInfo> task;
      QString says;
    };
    const std::vector<Start> starts{{"a server that never answers", neverAnswers, connecting},
                                    {"behind another", queued, inLine}};
    for (const Start& s : starts) start(s.task);
    QElapsedTimer firstSecond;
    firstSecond.start();
    while (firstSecond.elapsed() < 1000) {
      for (const Start& s : starts) {
        SCOPED_TRACE(s.kind);
        ASSERT_TRUE(rowOf(s.task));
        EXPECT_EQ(rowOf(s.task)->descLabel()->text(), s.says);
        EXPECT_FALSE(rowOf(s.task)->pauseButton()->isHidden()) << "a pause from the start";
      }
      QTest::qWait(50);
    }
    picture(rowOf(neverAnswers), "first-second-silent-server-" + language);
    picture(rowOf(queued), "first-second-queued-" + language);
    for (const auto& task : {neverAnswers, queued}) DownloaderService::interruptTask(task);
    ASSERT_TRUE(noChildLeft());
    server->removeRoute(silent);

    // Alone, and to a port where nothing listens: each connects at first.
    const auto alone = plainTask("first-second-alone-" + language + ".mp4");
    const auto refused = plainTask("first-second-refused-" + language + ".mp4");
    ASSERT_TRUE(alone && refused);
    for (const auto& task : {alone, refused}) {
      SCOPED_TRACE(task == alone ? "alone" : "a refused port");
      if (task == refused) server->stop();
      server->setThrottle(20000);
      start(task);
      ASSERT_TRUE(rowOf(task));
      EXPECT_EQ(rowOf(task)->descLabel()->text(), connecting);
      QElapsedTimer sampled;
      sampled.start();
      while (sampled.elapsed() < 1000) {
        const QString words = rowOf(task)->descLabel()->text();
        // Once bytes come, the row says it downloads; a refusal may already have ended it, in words.
        EXPECT_TRUE(words == connecting ||
                    words.startsWith(
                        SwitchLanguageUtil::localizedString("download_progress_label").section('%', 0, 0)) ||
                    words == SwitchLanguageUtil::localizedString("connection_refused_label"))
            << words.toStdString();
        QTest::qWait(50);
      }
      picture(rowOf(task),
              QString(task == alone ? "first-second-alone-" : "first-second-refused-") + language);
      DownloaderService::interruptTask(task);
      ASSERT_TRUE(noChildLeft());
      server->setThrottle(0);
      if (task == refused) {
        ASSERT_TRUE(server->start());
      }
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

// A server that takes the connection and never answers: within about five seconds of the tool setting out
// the row says in words that the server has not answered yet, and keeps counting how long; a pause and a
// resume work on it, and afterwards the row goes back to saying whom it waits for rather than "Resuming…".
TEST_F(DownloadJobRun, AServerThatNeverAnswersIsSaidAndCountedAndThePauseWorks) {
  const QString silent = ownClip("never-answers.mp4");
  const auto info = analyse(server->url(silent));
  ASSERT_TRUE(info);
  choose(*info, "mp4", "240p", "", "mp4");
  server->setRouteHold(silent);
  start(info);
  DownloadingCellView* row = rowOf(info);
  ASSERT_TRUE(row);
  const QString waiting = SwitchLanguageUtil::localizedString("no_answer_yet_label").section('%', 0, 0);
  const auto waited = [&]() -> std::optional<int> {
    static const QRegularExpression seconds(QStringLiteral("(\\d\\d):(\\d\\d)"));
    const QString words = row->descLabel()->text();
    const auto m = seconds.match(words);
    if (!words.startsWith(waiting) || !m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().has_value(); }, kWait))
      << row->descLabel()->text().toStdString();
  const int first = *waited();
  picture(row, "silent-server-at-first-en");
  EXPECT_GE(first, 4);
  EXPECT_LE(first, 6) << "said as soon as it is long";
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().value_or(0) >= first + 2; }, kWait))
      << "the count goes on";
  SwitchLanguageUtil::setLanguage("ja");
  row->languageDidChange();
  EXPECT_TRUE(row->descLabel()->text().startsWith(
      SwitchLanguageUtil::localizedString("no_answer_yet_label").section('%', 0, 0)))
      << row->descLabel()->text().toStdString();
  picture(row, "silent-server-later-ja");
  SwitchLanguageUtil::setLanguage("en");
  row->languageDidChange();

  ASSERT_FALSE(row->pauseButton()->isHidden());
  QTest::mouseClick(row->pauseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::suspended));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return row->descLabel()->text() == SwitchLanguageUtil::localizedString("paused_label"); },
      kWait));
  const auto list = downloaders();
  EXPECT_TRUE(!list.empty() &&
              std::all_of(list.begin(), list.end(), [](const auto& c) { return c.state == 'T'; }));
  // Resume All takes it up again, and the row says whom it waits for again.
  tab->resumeAllAction();
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::running));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString words = row->descLabel()->text();
        return words == SwitchLanguageUtil::localizedString("connecting_label") || waited().has_value();
      },
      kWait))
      << row->descLabel()->text().toStdString();
  DownloaderService::interruptTask(info);
  ASSERT_TRUE(noChildLeft());
  server->releaseHeld();
}

TEST_F(DownloadJobRun, RowButtonsPauseAndResumeAndTheNextTaskTakesTheSlot) {
  DownloaderService::setMaxConcurrentDownloads(1);
  const auto slow = plainTask("job-slow.mp4");
  const auto next = plainTask("job-next.mp4");
  ASSERT_TRUE(slow && next);
  server->setThrottle(30000);
  start(slow);
  start(next);
  EXPECT_EQ(next->state.load(), DownloaderTaskState::waiting);
  DownloadingCellView* row = rowOf(slow);
  ASSERT_TRUE(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->pauseButton()->isHidden(); }, kWait));
  const QString work = slow->workFolderURL.toLocalFile();
  const auto partSize = [&] {
    const QStringList parts = QDir(work).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    return parts.isEmpty() ? qint64(-1) : QFileInfo(work + "/" + parts.first()).size();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return partSize() > 0; }, kWait));

  QTest::mouseClick(row->pauseButton(), Qt::LeftButton);
  // Fetchora marks the task suspended before it answers; the answer then reaches the row.
  const QString resumeTitle = SwitchLanguageUtil::localizedString("downloaded_start_title");
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->pauseButton()->text() == resumeTitle; }, kWait));
  EXPECT_TRUE(row->pauseButton()->status());
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::suspended);
  const qint64 pausedAt = partSize();
  EXPECT_GT(pausedAt, 0) << QDir(work).entryList(QDir::AllEntries | QDir::Hidden).join(", ").toStdString();

  // The freed slot goes to the waiting task, which runs to its end meanwhile.
  server->setThrottle(0);
  ASSERT_TRUE(waitForEnd(next));
  EXPECT_EQ(next->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(partSize(), pausedAt) << "a paused download does not grow";
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::suspended);

  QTest::mouseClick(row->pauseButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return slow->state.load() != DownloaderTaskState::suspended; }, kWait));
  ASSERT_TRUE(waitForEnd(slow));
  EXPECT_EQ(slow->state.load(), DownloaderTaskState::done);
  EXPECT_TRUE(storedRow(saveFolder + "/" + slow->title + " 240p.mp4"));
}

TEST_F(DownloadJobRun, TheMenuPausesAndResumesAndADeleteIsNeverAFailure) {
  const auto info = plainTask("job-menu.mp4");
  ASSERT_TRUE(info);
  server->setThrottle(20000);
  start(info);
  DownloadingCellView* row = rowOf(info);
  ASSERT_TRUE(row && row->row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !row->pauseButton()->isHidden(); }, kWait));

  tab->menuNeedsUpdate(*row->row);
  EXPECT_TRUE(tab->itemCellMenu()->actions().at(0)->isEnabled());
  tab->itemCellMenuPauseAction();
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::suspended));
  tab->menuNeedsUpdate(*row->row);
  EXPECT_FALSE(tab->itemCellMenu()->actions().at(0)->isEnabled());
  EXPECT_TRUE(tab->itemCellMenu()->actions().at(1)->isEnabled());
  tab->itemCellMenuResumeAction();
  ASSERT_TRUE(waitForState(info, DownloaderTaskState::running));

  QPointer<DownloadingCellView> watched = row;
  const QString work = info->workFolderURL.toLocalFile();
  QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
  EXPECT_FALSE(tab->tableDD()->rowCell.contains(info->taskID));
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kWait));
  // Whatever the interrupted run still reported has been handled.
  bool drained = false;
  Dispatch::main().async([&] { drained = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, kWait));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
  EXPECT_TRUE(rowOf(info) == nullptr || rowOf(info)->descLabel()->toolTip().isEmpty()) << "no failure shown";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(work); }, kWait)) << "nothing of it is left";
  EXPECT_FALSE(tab->tableDD()->filterFiles.contains(info));
}

TEST_F(DownloadJobRun, PauseAllAndResumeAllActOnTheRunningAndThePaused) {
  const auto first = plainTask("job-all-1.mp4");
  const auto second = plainTask("job-all-2.mp4");
  ASSERT_TRUE(first && second);
  server->setThrottle(20000);
  start(first);
  start(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloaderService::downloadingList().size() == 2; }, kWait));

  tab->pauseAllAction();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::suspended));
  ASSERT_TRUE(waitForState(second, DownloaderTaskState::suspended));
  tab->resumeAllAction();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::running));
  ASSERT_TRUE(waitForState(second, DownloaderTaskState::running));
  server->setThrottle(0);
  ASSERT_TRUE(waitForEnd(first));
  ASSERT_TRUE(waitForEnd(second));
  EXPECT_EQ(first->state.load(), DownloaderTaskState::done);
  EXPECT_EQ(second->state.load(), DownloaderTaskState::done);
}

// Every way a download can end badly ends the same way for the user: the row says in words what went
// wrong, offers no pause, shows no made-up number; and nothing of the task is left: no record, no file, no
// work folder, no process.
TEST_F(DownloadJobRun, EveryFailedEndingSaysSoAndLeavesNothing) {
  struct Case {
    const char* name;
    QString link;                  // analysed while the server still answers well
    std::function<void()> fault;   // switched on after the analysis
    std::function<void()> repair;  // switched off after the case
    QString codes;
    QString video;
    QString audio;
    const char* says;  // the key of the sentence that names the cause on the row
    const char* ffmpegSays =
        "";  // fetched whole, but not media: ffmpeg's own line is in the tooltip and the log
  };
  // A copy of the DASH stream whose segments are all gone, and an HLS stream missing its second segment.
  copyTree(servedFolder() + "/youtube/dash1", servedFolder() + "/youtube/dash404");
  for (const QString& name : QDir(servedFolder() + "/youtube/dash404").entryList({"chunk-*"}, QDir::Files)) {
    QFile::remove(servedFolder() + "/youtube/dash404/" + name);
  }
  copyTree(hlsFolder(), servedFolder() + "/hls-gap");
  ASSERT_TRUE(QFile::remove(servedFolder() + "/hls-gap/segment1.ts"));
  TestEnvironment::writeFile(servedFolder() + "/zero.mp4", "");
  TestEnvironment::writeFile(servedFolder() + "/text.mp4", "This is plain text, not a video.\n");
  const QString refused = ownClip("refused.mp4");
  const QString gone404 = ownClip("gone404.mp4");
  const QString dropped = ownClip("big.mp4");
  const QString cut = ownClip("cut.mp4");
  ASSERT_GT(QFileInfo(servedFolder() + cut).size(), 150000) << "the clip must be longer than the cut";
  // The server names a length a little short of what it sends: the downloader takes that much and no more,
  // and the end of the clip's index is missing.
  const QString longer = ownClip("longer.mp4");
  const qint64 longerDeclared = QFileInfo(servedFolder() + longer).size() - 300;
  LogLines log;

  const Case cases[] = {
      {"refused", server->url(refused), [&] { server->stop(); }, [&] { ASSERT_TRUE(server->start()); }, "mp4",
       "240p", "", "connection_refused_label"},
      {"body dropped", server->url(dropped), [&] { server->setRouteClose(dropped); },
       [&] { server->removeRoute(dropped); }, "mp4", "240p", "", "failure_connection_closed_label"},
      {"empty file", server->url("/zero.mp4"), [] {}, [] {}, "mp4", "240p", "",
       "downloaded_file_unreadable_label"},
      {"unreadable file", server->url("/text.mp4"), [] {}, [] {}, "mp4", "240p", "",
       "downloaded_file_unreadable_label", "moov atom not found"},
      {"body longer than its declared length", server->url(longer),
       [&] { server->setDeclaredLength(longer, longerDeclared); },
       [&] { server->removeDeclaredLength(longer); }, "mp4", "240p", "", "downloaded_file_unreadable_label",
       "error reading header"},
      // None of its media comes (its small initialisation segment tells nothing of the stream's share): as
      // far as anyone can tell, the server does not have it.
      {"DASH segments 404", server->url("/youtube/dash404/manifest.mpd"), [] {}, [] {}, "0", "360p", "",
       "failure_file_missing_label"},
      // The page's video file itself answers 404: the server does not have the file.
      {"video file 404", server->url(gone404), [&] { QFile::remove(servedFolder() + gone404); }, [] {}, "mp4",
       "240p", "", "failure_file_missing_label"},
      {"HLS segment 404", server->url("/hls-gap/index.m3u8"), [] {}, [] {}, "", "240p", "",
       "failure_part_missing_label"},
      // The downloader takes a body cut short for the whole file (the server answers its resume with 416):
      // ffmpeg then finds no media in it.
      {"body cut", server->url(cut), [&] { server->setCutAfter(cut, 100000); },
       [&] { server->removeCut(cut); }, "mp4", "240p", "", "downloaded_file_unreadable_label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = analyse(c.link);
    ASSERT_TRUE(info);
    QString codes = c.codes;
    if (codes.isEmpty() && !info->videoFormats.isEmpty()) codes = info->videoFormats.last().format;
    choose(*info, codes, c.video, c.audio, "mp4");
    c.fault();
    start(info);
    ASSERT_TRUE(waitForState(info, DownloaderTaskState::failed));
    ASSERT_TRUE(noChildLeft());
    c.repair();
    bool drained = false;
    Dispatch::main().async([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, kWait));

    DownloadingCellView* row = rowOf(info);
    ASSERT_TRUE(row);
    const QString text = row->descLabel()->text();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.startsWith("Downloading:")) << text.toStdString();
    EXPECT_NE(text, SwitchLanguageUtil::localizedString("Waiting In Line") + " ...");
    EXPECT_FALSE(text.contains("-1")) << text.toStdString();
    // The cause in a sentence, in either language; the tool's own line in the tooltip, without our marker.
    EXPECT_EQ(text, SwitchLanguageUtil::localizedString(c.says));
    SwitchLanguageUtil::setLanguage("ja");
    row->languageDidChange();
    EXPECT_EQ(row->descLabel()->text(), SwitchLanguageUtil::localizedString(c.says));
    SwitchLanguageUtil::setLanguage("en");
    row->languageDidChange();
    const QString tooltip = row->descLabel()->toolTip();
    EXPECT_FALSE(tooltip.isEmpty());
    EXPECT_NE(tooltip, Qt::convertFromPlainText(text)) << "the tool's line, not the sentence again";
    EXPECT_FALSE(tooltip.contains("###")) << tooltip.toStdString();
    if (*c.ffmpegSays) {
      // ffmpeg's own words, for whoever wants them, without the addresses of its insides.
      EXPECT_FALSE(tooltip.contains(" @ 0x")) << tooltip.toStdString();
      const QString ffmpegSays = QString::fromUtf8(c.ffmpegSays);
      EXPECT_TRUE(QString(tooltip).replace(QChar::Nbsp, u' ').contains(ffmpegSays)) << tooltip.toStdString();
      EXPECT_FALSE(log.containing(ffmpegSays).isEmpty()) << log.lines().join("\n").toStdString();
    }
    EXPECT_FALSE(text.contains(" @ 0x")) << text.toStdString();
    EXPECT_TRUE(row->pauseButton()->isHidden());
    EXPECT_TRUE(row->progressLabel()->text().isEmpty());
    EXPECT_EQ(storedRowsHere(), 0);
    EXPECT_EQ(leftHere(), QStringList()) << "no file and no work folder";
  }
}

// A page whose only subtitle is an ".srt" in a language that sorts after the video's extension: the file
// is still the video, with the subtitle in it and "CC" on its record; without a subtitle, no "CC".
TEST_F(DownloadJobRun, AnSrtSubtitleJoinsTheVideoAndNeverReplacesIt) {
  TestEnvironment::writeFile(servedFolder() + "/srt.pt.srt", "1\n00:00:00,000 --> 00:00:02,000\nOla\n");
  TestEnvironment::writeFile(
      servedFolder() + "/srt.html",
      "<!DOCTYPE html><html><head><title>Srt clip</title></head><body>\n"
      "<video controls><source src=\"clip.mp4\" type=\"video/mp4\">\n"
      "<track kind=\"subtitles\" src=\"srt.pt.srt\" srclang=\"pt\" label=\"Portugues\">\n"
      "</video></body></html>\n");
  for (const bool delivered : {true, false}) {
    SCOPED_TRACE(delivered ? "subtitle delivered" : "subtitle missing");
    const auto info = analyse(server->url("/srt.html"));
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->subtitles.contains("pt"));
    // A language the page does not offer: the downloader delivers no subtitle at all.
    choose(*info, "0", "360p", "", "mp4", delivered ? "pt" : "de");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    ASSERT_EQ(info->state.load(), DownloaderTaskState::done)
        << rowOf(info)->descLabel()->toolTip().toStdString();
    const QString target = info->targetFileURL.toLocalFile();
    EXPECT_EQ(MediaStreams::kindsOf(target),
              delivered ? (QStringList{"video", "audio", "subtitle"}) : (QStringList{"video", "audio"}));
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->resolution, delivered ? "360p,,CC" : "360p,,");
  }
}

// A page whose subtitle file cannot be fetched: the video is whole, so it is saved and recorded (without
// "CC"), and its row says in words that the subtitle is missing, until the user removes it. The video
// answering 404 as well is still a failure that leaves nothing; a subtitle that comes leaves no words.
TEST_F(DownloadJobRun, ASubtitleThatCannotBeFetchedCostsOnlyTheSubtitle) {
  const QString clip = ownClip("sub-clip.mp4");
  TestEnvironment::writeFile(servedFolder() + "/sub-here.en.vtt",
                             "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nHello\n");
  for (const char* subtitle : {"sub-here.en.vtt", "sub-gone.en.vtt"}) {
    TestEnvironment::writeFile(servedFolder() + "/" + QString(subtitle) + ".html",
                               "<!DOCTYPE html><html><head><title>Sub clip</title></head><body>\n"
                               "<video controls><source src=\"" +
                                   clip.mid(1).toUtf8() +
                                   "\" type=\"video/mp4\">\n<track kind=\"subtitles\" src=\"" + subtitle +
                                   "\" srclang=\"en\" label=\"English\">\n</video></body></html>\n");
  }
  struct Case {
    const char* name;
    const char* page;
    bool videoGone;
    bool saved;
    QStringList kinds;
    const char* resolution;
    bool saysSubtitleMissing;
  };
  const Case cases[] = {
      {"the subtitle comes",
       "/sub-here.en.vtt.html",
       false,
       true,
       {"video", "audio", "subtitle"},
       "360p,,CC",
       false},
      {"the subtitle answers 404", "/sub-gone.en.vtt.html", false, true, {"video", "audio"}, "360p,,", true},
      {"the video answers 404 too", "/sub-gone.en.vtt.html", true, false, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int storedBefore = storedRowsHere();
    const QStringList leftBefore = leftHere();
    const auto info = analyse(server->url(c.page));
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->subtitles.contains("en"));
    choose(*info, "0", "360p", "", "mp4", "en");
    if (c.videoGone) server->setRoute(clip, 404, "gone");
    start(info);
    ASSERT_TRUE(waitForEnd(info));
    if (c.videoGone) server->removeRoute(clip);
    if (!c.saved) {
      EXPECT_EQ(info->state.load(), DownloaderTaskState::failed);
      ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(info) && rowOf(info)->showsFailure(); }, kWait));
      EXPECT_EQ(storedRowsHere(), storedBefore);
      EXPECT_TRUE(QTest::qWaitFor([&] { return leftHere() == leftBefore; }, kWait))
          << "no file and no work folder: " << leftHere().join(", ").toStdString();
      continue;
    }
    ASSERT_EQ(info->state.load(), DownloaderTaskState::done)
        << rowOf(info)->descLabel()->toolTip().toStdString();
    const QString target = info->targetFileURL.toLocalFile();
    EXPECT_EQ(MediaStreams::kindsOf(target), c.kinds);
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->resolution, c.resolution);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(info->workFolderURL.toLocalFile()); }, kWait));
    if (!c.saysSubtitleMissing) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->tableDD()->filterFiles.contains(info); }, kWait));
      continue;
    }
    DownloadingCellView* cell = rowOf(info);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell->holdsWords(); }, kWait));
    EXPECT_EQ(cell->descLabel()->text(), SwitchLanguageUtil::localizedString("subtitle_not_fetched_label"));
    EXPECT_FALSE(cell->showsFailure());
    const auto tags = [&] {
      QStringList texts;
      for (const QLabel* label : cell->metaInfoView()->findChildren<QLabel*>()) texts << label->text();
      return texts;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return tags().contains("mp4") && !tags().contains("CC"); }, kWait))
        << tags().join(", ").toStdString();
    tab->reloadList();
    EXPECT_TRUE(tab->tableDD()->filterFiles.contains(info)) << "the row stays until the user removes it";
    EXPECT_TRUE(cell->pauseButton()->isHidden()) << "a saved file has nothing to pause";
    EXPECT_FALSE(cell->descLabel()->toolTip().isEmpty());
    tab->deleteRowTask(info->taskID);
    EXPECT_FALSE(tab->tableDD()->filterFiles.contains(info));
    EXPECT_TRUE(QFileInfo::exists(target)) << "removing the row keeps the saved file";
    EXPECT_EQ(storedRowsHere(), storedBefore + 1);
  }
}

// A delete at any moment of the end of a download: while the downloader runs, as the job takes over the
// finished streams, or while ffmpeg merges. Each time: no row, no record, no file, no process.
TEST_F(DownloadJobRun, ADeleteAtAnyStepOfTheEndLeavesNothing) {
  // An ffmpeg that waits a moment before it works, so that the delete lands during the merge.
  const QString slowFfmpeg = TestEnvironment::makeFolder("slow-ffmpeg") + "/ffmpeg";
  TestEnvironment::writeFile(
      slowFfmpeg, ("#!/bin/sh\nsleep 2\nexec '" + ClipMaker::ffmpegPath() + "' \"$@\"\n").toUtf8());
  QFile::setPermissions(slowFfmpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  enum class When { downloading, atFinish, merging };
  for (const When when : {When::downloading, When::atFinish, When::merging}) {
    SCOPED_TRACE(static_cast<int>(when));
    const auto info = plainTask(QStringLiteral("job-delete-%1.mp4").arg(static_cast<int>(when)));
    ASSERT_TRUE(info);
    const qint64 id = info->taskID;
    if (when == When::downloading) server->setThrottle(20000);
    if (when != When::downloading) ConverterService::setFfmpegPath(QUrl::fromLocalFile(slowFfmpeg));
    if (when == When::atFinish) {
      // The job starts the next waiting task right after it took over the streams, before ffmpeg starts.
      QPointer<DownloadingViewController> target = tab;
      DownloadProcessService::setAutoStartNextForTesting([target, id] {
        Dispatch::main().async([target, id] {
          if (target) target->deleteRowTask(id);
        });
      });
    }
    start(info);
    if (when == When::downloading) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !downloaders().empty(); }, kWait));
      tab->deleteRowTask(id);
    } else if (when == When::merging) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return info->converterProcessID.load() != 0; }, kWait));
      tab->deleteRowTask(id);
    }
    ASSERT_TRUE(waitForState(info, DownloaderTaskState::canceled));
    ASSERT_TRUE(QTest::qWaitFor([&] { return leftHere().isEmpty(); }, kWait))
        << leftHere().join(", ").toStdString();
    ASSERT_TRUE(noChildLeft());
    QTest::qWait(200);
    DownloadProcessService::setAutoStartNextForTesting({});
    ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
    server->setThrottle(0);
    EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
    EXPECT_FALSE(tab->tableDD()->rowCell.contains(id));
    EXPECT_EQ(storedRowsHere(), 0);
    EXPECT_EQ(leftHere(), QStringList());
  }
}

// The menu keeps the task it was opened for: rows A, B, C; B right-clicked; A ends while the menu is open
// and the list reloads; "Pause" pauses B, not C, which took B's row.
TEST_F(DownloadJobRun, TheMenuActsOnTheClickedTaskAfterTheListChanged) {
  const auto a = plainTask("menu-a.mp4");
  const auto b = plainTask("menu-b.mp4");
  const auto c = plainTask("menu-c.mp4");
  ASSERT_TRUE(a && b && c);
  server->setThrottle(20000);
  start(a);
  start(b);
  start(c);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloaderService::downloadingList().size() == 3; }, kWait));
  DownloadingCellView* rowB = rowOf(b);
  ASSERT_TRUE(rowB && rowB->row);
  const int clicked = *rowB->row;
  tab->menuNeedsUpdate(clicked);
  // A leaves the list (as a finished download does) and the list reloads under the open menu: C now
  // holds the row that was clicked.
  tab->deleteRowTask(a->taskID);
  ASSERT_EQ(tab->tableDD()->taskAt(clicked), c);
  tab->itemCellMenuPauseAction();
  ASSERT_TRUE(waitForState(b, DownloaderTaskState::suspended));
  EXPECT_EQ(c->state.load(), DownloaderTaskState::running);
  // Once the clicked task is gone, the menu does nothing.
  tab->deleteRowTask(b->taskID);
  tab->itemCellMenuPauseAction();
  QTest::qWait(300);
  EXPECT_EQ(c->state.load(), DownloaderTaskState::running);
}

// Pause All holds everything, the waiting tasks included; Resume All lets them all finish, never more than
// three at once. Deleting a waiting and a resuming task leaves nothing of them.
TEST_F(DownloadJobRun, PauseAllHoldsEveryTaskAndResumeAllFinishesThem) {
  std::vector<std::shared_ptr<DownloaderInfo>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(plainTask(QStringLiteral("all-%1.mp4").arg(i)));
    ASSERT_TRUE(tasks.back());
  }
  server->setThrottle(40000);
  for (const auto& task : tasks) start(task);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloaderService::downloadingList().size() == 3; }, kWait));
  EXPECT_EQ(tasks[3]->state.load(), DownloaderTaskState::waiting);
  const auto partBytes = [&] {
    qint64 total = 0;
    for (const auto& task : tasks) {
      const QString work = task->workFolderURL.toLocalFile();
      for (const QFileInfo& f : QDir(work).entryInfoList({"*.part"}, QDir::Files | QDir::Hidden))
        total += f.size();
    }
    return total;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return partBytes() > 0; }, kWait));

  tab->pauseAllAction();
  for (const auto& task : tasks) ASSERT_TRUE(waitForState(task, DownloaderTaskState::suspended));
  QTest::qWait(300);
  const qint64 held = partBytes();
  QTest::qWait(1500);
  EXPECT_EQ(partBytes(), held) << "nothing downloads while all are paused";
  EXPECT_TRUE(DownloaderService::downloadingList().isEmpty());
  for (const auto& task : tasks) EXPECT_EQ(task->state.load(), DownloaderTaskState::suspended);

  server->setThrottle(0);
  std::atomic<int> most{0};
  tab->resumeAllAction();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        most = std::max<int>(most, DownloaderService::downloadingList().size());
        for (const auto& task : tasks) {
          if (task->state.load() != DownloaderTaskState::done) return false;
        }
        return true;
      },
      kWait));
  EXPECT_LE(most.load(), 3);

  // A waiting task and a resuming one, deleted: no file, no row, no work folder once its process ended.
  DownloaderService::setMaxConcurrentDownloads(1);
  server->setThrottle(20000);
  const auto first = plainTask("del-first.mp4");
  const auto waiting = plainTask("del-waiting.mp4");
  const auto other = plainTask("del-other.mp4");
  ASSERT_TRUE(first && waiting && other);
  start(first);
  start(waiting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !downloaders().empty(); }, kWait));
  EXPECT_EQ(waiting->state.load(), DownloaderTaskState::waiting);
  tab->deleteRowTask(waiting->taskID);
  first->pauseHandler();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::suspended));
  start(other);
  ASSERT_TRUE(waitForState(other, DownloaderTaskState::running));
  // The slot is taken: the paused task asks back and waits for it.
  first->resumeHandler();
  ASSERT_TRUE(waitForState(first, DownloaderTaskState::waiting));
  tab->deleteRowTask(first->taskID);
  tab->deleteRowTask(other->taskID);
  ASSERT_TRUE(noChildLeft());
  for (const auto& task : {first, waiting, other}) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(task->workFolderURL.toLocalFile()); }, kWait));
    EXPECT_FALSE(tab->tableDD()->rowCell.contains(task->taskID));
  }
  EXPECT_EQ(leftHere().filter(QRegularExpression("^\\.|^del-")), QStringList());
}

// A download slow enough to watch (the server sends this one link at a fixed rate): while it runs, the row
// names the total the tool reports for the file, never a made-up "-1.0 B", and its percent is always the
// bar's own fraction.
TEST_F(DownloadJobRun, AThrottledDownloadShowsItsRealTotalWhileItRuns) {
  const QString big = ownClip("big.mp4");
  const qint64 bytes = QFileInfo(servedFolder() + big).size();
  // About a second and a half of transfer.
  const auto info = analyse(server->url(big + QStringLiteral("?rate=%1").arg(bytes * 2 / 3)));
  ASSERT_TRUE(info);
  choose(*info, "mp4", "240p", "", "mp4");
  ASSERT_LE(info->expectedSize.load(), 0) << "the page names no size: only the tool's total can be shown";
  start(info);

  QStringList seen;
  QStringList disagreements;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (DownloadingCellView* row = rowOf(info); row && !row->showsFailure()) {
          const QString text = row->descLabel()->text();
          const QString percent = row->progressLabel()->text();
          if (text.startsWith("Downloading:") && percent != "100%" && !percent.isEmpty()) {
            if (seen.isEmpty() || seen.last() != text) seen << text;
            const QString fromBar =
                DownloadingCellView::percentText(row->progressIndicator()->progressValue());
            if (percent != fromBar) disagreements << percent + " beside a bar at " + fromBar;
          }
        }
        const auto s = info->state.load();
        return s == DownloaderTaskState::done || s == DownloaderTaskState::failed;
      },
      kWait));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
  EXPECT_TRUE(disagreements.isEmpty()) << disagreements.join("; ").toStdString();
  ASSERT_FALSE(seen.isEmpty()) << "the row never showed the download under way";
  // "Downloading: <size> - <speed> - <time left>"; the tool writes the total in KiB with two decimals.
  static const QRegularExpression form("^Downloading: ([0-9.]+) KB - (.+) - (.+)$");
  bool speedShown = false;
  for (const QString& text : seen) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_FALSE(text.contains("-1")) << "no made-up number";
    const auto m = form.match(text);
    ASSERT_TRUE(m.hasMatch()) << "the size is the file's total, in words the row uses";
    EXPECT_NEAR(m.captured(1).toDouble() * 1000, double(bytes), 20.0);
    speedShown |= m.captured(2).endsWith("KB/s");
  }
  EXPECT_TRUE(speedShown) << seen.join(" | ").toStdString();
}

// A server that sends no length: while the bytes come, the row says how many have come and how fast, the
// total and the share as unknown, and offers its pause button; the file is whole in the end.
TEST_F(DownloadJobRun, ADownloadOfUnknownLengthShowsItsBytesAndSpeed) {
  const QString clip = ownClip("no-length.mp4");
  const qint64 bytes = QFileInfo(servedFolder() + clip).size();
  // About three seconds of transfer.
  const auto info = analyse(server->url(clip + QStringLiteral("?rate=%1").arg(bytes / 3)));
  ASSERT_TRUE(info);
  choose(*info, "mp4", "240p", "", "mp4");
  server->setDeclaredLength(clip, -1);
  start(info);

  QStringList seen;
  QStringList wrong;
  bool allIn = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (DownloadingCellView* row = rowOf(info); row && !row->showsFailure()) {
          const QString text = row->descLabel()->text();
          const QString percent = row->progressLabel()->text();
          if (text.startsWith("Downloading:") && text.contains(" / Unknown")) {
            if (seen.isEmpty() || seen.last() != text) seen << text;
            if (percent != "--%") wrong << "percent " + percent + " beside " + text;
            if (row->pauseButton()->isHidden()) wrong << "no pause button beside " + text;
            if (allIn) wrong << text + " after the end";
          } else if (text.startsWith("Downloading:")) {
            // Once the bytes are all in, their count is the size: the download's end names it.
            allIn = true;
            if (percent != "100%" && !percent.isEmpty()) wrong << "percent " + percent + " beside " + text;
          }
        }
        const auto s = info->state.load();
        return s == DownloaderTaskState::done || s == DownloaderTaskState::failed;
      },
      kWait));
  server->removeDeclaredLength(clip);
  EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join("; ").toStdString();
  ASSERT_GE(seen.size(), 2) << "the row never showed the download under way: "
                            << seen.join(" | ").toStdString();
  static const QRegularExpression form("^Downloading: ([0-9.]+) (B|KB|MB) / Unknown - (.+) - Unknown$");
  double before = 0;
  bool speedShown = false;
  for (const QString& text : seen) {
    SCOPED_TRACE(text.toStdString());
    const auto m = form.match(text);
    ASSERT_TRUE(m.hasMatch()) << "the bytes so far, the total as unknown";
    const double received = m.captured(1).toDouble() * (m.captured(2) == "MB"   ? 1e6
                                                        : m.captured(2) == "KB" ? 1e3
                                                                                : 1);
    EXPECT_GE(received, before);
    EXPECT_LE(received, bytes * 1.001);
    before = received;
    speedShown |= m.captured(3).endsWith("/s");
  }
  EXPECT_TRUE(speedShown) << seen.join(" | ").toStdString();
  EXPECT_EQ(QFileInfo(info->targetFileURL.toLocalFile()).exists(), true);
}
