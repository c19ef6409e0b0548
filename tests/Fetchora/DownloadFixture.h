#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/ReadyAnalysis.h"
#include "Fetchora/Download/ReadyDownloaders.h"
#include "Fetchora/Download/SheetWorkAhead.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "support/ClipMaker.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Helpers of the download tests: a folder of clips made once per test process, served by a loopback
// server; a recorder for a task's lines, finishes and answers; and a check that no downloader process
// outlives a test.
namespace DownloadFixture {

inline constexpr int kWait = 60000;

inline QString ytDlpPath() {
  const QString bundled = QStringLiteral(QUILLON_BUILD_BIN) + QStringLiteral("/Resources/youtube-dl");
  if (QFileInfo(bundled).isExecutable()) {
    return bundled;
  }
  return QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
}

inline bool ffmpeg(const QStringList& args) {
  QString error;
  const bool ok = ClipMaker::runFfmpeg(args, &error);
  if (!ok) {
    ADD_FAILURE() << error.toStdString();
  }
  return ok;
}

// Media made by ffmpeg is kept in the build tree between test processes (each test runs in a process of its
// own); a file or folder appears there by rename only once complete, so parallel tests never read half of
// one.
template <typename Make>
QString cachedMedia(const QString& name, Make make) {
  const QString cache = QStringLiteral(QUILLON_BUILD_BIN) + QStringLiteral("/../test-media");
  QDir().mkpath(cache);
  const QString target = cache + "/" + name;
  if (QFileInfo::exists(target)) {
    return target;
  }
  // Made under its own name (ffmpeg picks the format from it) in a folder of this process.
  const QString tempFolder = cache + QStringLiteral("/.tmp-%1").arg(::getpid());
  QDir(tempFolder).removeRecursively();
  QDir().mkpath(tempFolder);
  const QString temp = tempFolder + "/" + name;
  if (!make(temp)) {
    ADD_FAILURE() << "could not make " << name.toStdString();
  } else {
    // Fails when another test process was first, which is as good.
    ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData());
  }
  QDir(tempFolder).removeRecursively();
  return target;
}

inline void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (f.isDir()) {
      copyTree(f.absoluteFilePath(), to + "/" + f.fileName());
    } else {
      QFile::copy(f.absoluteFilePath(), to + "/" + f.fileName());
    }
  }
}

// Four seconds of a 320×240 test picture and a 440 Hz tone as ffmpeg's inputs, the picture to H.264.
inline QStringList testSourceArguments() {
  return QStringList{"-f",       "lavfi",   "-i",   "testsrc2=size=320x240:rate=25:duration=4",
                     "-f",       "lavfi",   "-i",   "sine=frequency=440:sample_rate=44100:duration=4",
                     "-pix_fmt", "yuv420p", "-c:v", "libx264"};
}

// clip.mp4 (320×240, 4 s), clip2.mp4, one.html with a poster and an English track, two.html with two
// videos, favicon.ico, a DASH manifest with one video (240 lines) and one audio stream (65 kbit/s), and the
// same cut into one-second fragments (youtube/dash1s, a key frame every second), as sites serve them.
// The folder is this test process's own: tests may add and remove files in it.
inline QString servedFolder() {
  static const QString folder = [] {
    const QString dir = TestEnvironment::makeFolder(QStringLiteral("served"));
    const QString clip = cachedMedia("download-clip-320x240-4s.mp4",
                                     [](const QString& path) { return ClipMaker::make(path); });
    QFile::copy(clip, dir + "/clip.mp4");
    QFile::copy(clip, dir + "/clip2.mp4");
    QFile::copy(cachedMedia("download-poster-320x240.jpg",
                            [](const QString& path) {
                              return ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                             "-frames:v", "1", "-f", "image2", path});
                            }),
                dir + "/poster.jpg");
    QFile::copy(
        cachedMedia(
            "download-favicon-16.ico",
            [](const QString& path) {
              return ffmpeg({"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1", "-f", "ico", path});
            }),
        dir + "/favicon.ico");
    copyTree(cachedMedia("download-dash-240p-65k",
                         [](const QString& path) {
                           QDir().mkpath(path);
                           return ffmpeg(testSourceArguments() + QStringList{"-c:a", "aac", "-b:a", "65k",
                                                                             "-map", "0:v", "-map", "1:a",
                                                                             "-f", "dash", "-seg_duration",
                                                                             "2", path + "/manifest.mpd"});
                         }),
             dir + "/youtube/dash1");
    copyTree(cachedMedia("download-dash-240p-65k-1s",
                         [](const QString& path) {
                           QDir().mkpath(path);
                           return ffmpeg(testSourceArguments() +
                                         QStringList{"-g", "25", "-c:a", "aac", "-b:a", "65k", "-map", "0:v",
                                                     "-map", "1:a", "-f", "dash", "-seg_duration", "1",
                                                     path + "/manifest.mpd"});
                         }),
             dir + "/youtube/dash1s");
    TestEnvironment::writeFile(dir + "/one.en.vtt", "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nHello\n");
    TestEnvironment::writeFile(
        dir + "/one.html",
        "<!DOCTYPE html><html><head><title>One clip</title></head><body>\n"
        "<video controls poster=\"poster.jpg\"><source src=\"clip.mp4\" type=\"video/mp4\">\n"
        "<track kind=\"subtitles\" src=\"one.en.vtt\" srclang=\"en\" label=\"English\">\n"
        "</video></body></html>\n");
    TestEnvironment::writeFile(dir + "/two.html",
                               "<!DOCTYPE html><html><head><title>Two clips</title></head><body>\n"
                               "<video controls><source src=\"clip.mp4\" type=\"video/mp4\"></video>\n"
                               "<video controls><source src=\"clip2.mp4\" type=\"video/mp4\"></video>\n"
                               "</body></html>\n");
    return dir;
  }();
  return folder;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Processes descended from this test process, with their state letter from /proc ('T' = stopped).
struct ChildProcessInfo {
  pid_t pid = 0;
  QString name;
  char state = '?';
};
inline std::vector<ChildProcessInfo> descendants() {
  struct Entry {
    pid_t pid;
    pid_t ppid;
    QString name;
    char state;
  };
  std::vector<Entry> all;
  for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const pid_t pid = name.toInt(&ok);
    if (!ok) continue;
    const QByteArray stat = readAll("/proc/" + name + "/stat");
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < 0) continue;
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    if (rest.size() < 2) continue;
    all.push_back({pid, static_cast<pid_t>(rest[1].toInt()),
                   QString::fromUtf8(stat.mid(open + 1, close - open - 1)),
                   rest[0].isEmpty() ? '?' : rest[0][0]});
  }
  std::vector<ChildProcessInfo> found;
  std::vector<pid_t> parents{::getpid()};
  for (size_t i = 0; i < parents.size(); ++i) {
    for (const Entry& e : all) {
      if (e.ppid == parents[i]) {
        parents.push_back(e.pid);
        found.push_back({e.pid, e.name, e.state});
      }
    }
  }
  return found;
}

// Every yt-dlp process of this program.
inline std::vector<ChildProcessInfo> toolProcesses() {
  std::vector<ChildProcessInfo> list;
  for (const auto& c : descendants()) {
    if (c.name.startsWith("yt-dlp") || c.name.startsWith("python")) list.push_back(c);
  }
  return list;
}

// The yt-dlp processes at work or started ahead for a sheet: all but those that wait for the next link while
// the analyse bar is on screen (its analysis and its first stream's downloader).
inline std::vector<ChildProcessInfo> downloaders() {
  const qint64 waiting = Fetchora::ReadyAnalysis::waitingProcessId();
  const qint64 spare = Fetchora::ReadyDownloaders::spareProcessId();
  std::vector<ChildProcessInfo> list;
  for (const auto& c : toolProcesses()) {
    if (c.pid != waiting && c.pid != spare) list.push_back(c);
  }
  return list;
}

// The downloaders that analyse a link (run with "-J"), not those started ahead to download.
inline std::vector<ChildProcessInfo> analysers() {
  std::vector<ChildProcessInfo> list;
  for (const auto& c : downloaders()) {
    if (readAll(QStringLiteral("/proc/%1/cmdline").arg(c.pid)).split('\0').contains("-J")) list.push_back(c);
  }
  return list;
}

// Everything a task hands back, from any thread.
class TaskRecorder : public std::enable_shared_from_this<TaskRecorder> {
 public:
  // Runs on the task's thread for every line, after it was recorded.
  std::function<void(const QString& line)> onLine;

  static std::shared_ptr<TaskRecorder> bind(const std::shared_ptr<DownloaderInfo>& info) {
    auto r = std::make_shared<TaskRecorder>();
    info->outputHandler = [r](const QString& line) {
      // What a task says before its bytes come (it connects, the server has not answered) is kept apart:
      // the lines are its progress and its errors.
      const bool waiting = Fetchora::ProgressSynthesizer::waitedSeconds(line).has_value();
      {
        std::lock_guard lock(r->mutex_);
        (waiting ? r->waitings_ : r->lines_) << line;
      }
      if (r->onLine && !waiting) r->onLine(line);
    };
    info->finishHandler = [r](bool ok) {
      std::lock_guard lock(r->mutex_);
      r->finishes_ << ok;
    };
    return r;
  }

  DownloaderService::ControlCompletion answerer() {
    auto self = shared_from_this();
    return [self](bool result, const QString& message) {
      std::lock_guard lock(self->mutex_);
      self->answers_.push_back({result, message});
    };
  }

  QStringList lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that said how long the server has had to answer, before any byte came.
  QStringList waitings() const {
    std::lock_guard lock(mutex_);
    return waitings_;
  }
  QStringList linesContaining(const QString& text) const {
    QStringList found;
    for (const QString& l : lines()) {
      if (l.contains(text)) found << l;
    }
    return found;
  }
  QList<bool> finishes() const {
    std::lock_guard lock(mutex_);
    return finishes_;
  }
  std::vector<std::pair<bool, QString>> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  bool waitForFinish(int count = 1) const {
    return QTest::qWaitFor([&] { return finishes().size() >= count; }, kWait);
  }
  bool waitForLine(const QString& text, int count = 1) const {
    return QTest::qWaitFor([&] { return linesContaining(text).size() >= count; }, kWait);
  }
  bool waitForAnswers(size_t count) const {
    return QTest::qWaitFor([&] { return answers().size() >= count; }, kWait);
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
  QStringList waitings_;
  QList<bool> finishes_;
  std::vector<std::pair<bool, QString>> answers_;
};

// An HLS stream of four one-second segments (240 lines) whose list names no height, made once per build
// tree; copy it into the served folder to serve it.
inline QString hlsFolder() {
  return cachedMedia("download-hls-240p", [](const QString& path) {
    QDir().mkpath(path);
    return ffmpeg(testSourceArguments() +
                  QStringList{"-g", "25", "-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_playlist_type",
                              "vod", "-hls_segment_filename", path + "/segment%d.ts", path + "/index.m3u8"});
  });
}

// One loopback server over the served folder and a fresh download folder per test; no downloader may
// outlive the test.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ytDlpPath().isEmpty()) << "yt-dlp is missing";
    server = std::make_unique<LoopbackServer>(servedFolder());
    ASSERT_TRUE(server->start());
    static int counter = 0;
    saveFolder = TestEnvironment::makeFolder(QStringLiteral("downloads-%1").arg(++counter));
    DownloaderService::initService(ytDlpPath());
    // As the application does at launch: what the tool's version allows is then used.
    if (Fetchora::YtDlpTool::knownVersion().isEmpty()) Fetchora::YtDlpTool::version();
    DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(saveFolder));
    DownloaderService::setMaxConcurrentDownloads(3);
  }

  void TearDown() override {
    DownloaderService::interruptJson();
    // As when the analyse bar leaves the screen: a test's screen may still be on it.
    DownloaderService::discardAnalysisAhead();
    Fetchora::ReadyDownloaders::discardSpare();
    EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, Waits::kBound))
        << "a downloader outlived the test";
    server.reset();
    DownloaderService::setMaxConcurrentDownloads(3);
  }

  // Analyses a link as one video, as a link given to ahead when one is (its first downloader then waits);
  // null when the analysis gave no task.
  std::shared_ptr<DownloaderInfo> analyse(const QString& link, Fetchora::SheetWorkAhead* ahead = nullptr) {
    auto result = std::make_shared<std::optional<std::optional<qint64>>>();
    auto mutex = std::make_shared<std::mutex>();
    const auto completion = [result, mutex](std::optional<qint64> id) {
      std::lock_guard lock(*mutex);
      *result = id;
    };
    if (ahead) {
      ahead->clipLinkGiven(link, completion);
    } else {
      DownloaderService::addToDownloadering(link, nullptr, completion);
    }
    const bool done = QTest::qWaitFor(
        [&] {
          std::lock_guard lock(*mutex);
          return result->has_value();
        },
        kWait);
    EXPECT_TRUE(done) << "the analysis did not complete";
    std::lock_guard lock(*mutex);
    if (!done || !result->value()) return nullptr;
    for (const auto& info : DownloaderService::DownloaderingList()) {
      if (info->taskID == *result->value()) return info;
    }
    ADD_FAILURE() << "the new task is not listed";
    return nullptr;
  }

  // Analyses a playlist; the positions and title its finish got.
  std::pair<QList<int>, QString> analysePlaylist(const QString& link) {
    struct Result {
      std::mutex mutex;
      bool done = false;
      QList<int> positions;
      QString title;
    };
    auto result = std::make_shared<Result>();
    DownloaderService::playListAddToDownloadering(link, nullptr,
                                                  [result](const QList<int>& p, const QString& t) {
                                                    std::lock_guard lock(result->mutex);
                                                    result->done = true;
                                                    result->positions = p;
                                                    result->title = t;
                                                  });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          std::lock_guard lock(result->mutex);
          return result->done;
        },
        kWait));
    std::lock_guard lock(result->mutex);
    return {result->positions, result->title};
  }

  static QString workFolder(const DownloaderInfo& info) { return info.workFolderURL.toLocalFile(); }
  // What the tool wrote: the file naming the folder's owner is Fetchora's own.
  static QStringList filesIn(const QString& folder) {
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(QStringLiteral(".fetchora-owner"));
    return files;
  }

  std::unique_ptr<LoopbackServer> server;
  QString saveFolder;
};

}  // namespace DownloadFixture
