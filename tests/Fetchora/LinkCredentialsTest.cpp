// A link's user name and password never get past the place where a tool's line is read: not into the log,
// not into what a task or a conversion hands on to be shown.
#include <QFile>
#include <QTemporaryDir>
#include <mutex>

#include "DownloadFixture.h"
#include "Fetchora/Convert/FFmpegRun.h"
#include "Fetchora/Download/LinkAnalysis.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/LinkCredentials.h"

using namespace DownloadFixture;
using Fetchora::LinkCredentials::strip;

namespace {

struct LineCase {
  const char* name;
  QString line;      // as the tool writes it
  QString expected;  // as it may be logged or shown
};

// The user name is "quser" and the password "SECRET" in every form they take here.
const LineCase kLines[] = {
    {"unsupported link", "ERROR: Unsupported URL: http://quser:SECRET@127.0.0.1:8080/bad.mpd",
     "ERROR: Unsupported URL: http://127.0.0.1:8080/bad.mpd"},
    {"error with a link inside", "ERROR: [generic] Unable to download webpage: <http://quser:SECRET@host/a>",
     "ERROR: [generic] Unable to download webpage: <http://host/a>"},
    {"warning",
     "WARNING: [generic] Falling back on generic information extractor for https://quser:SECRET@h.test",
     "WARNING: [generic] Falling back on generic information extractor for https://h.test"},
    {"progress line", "[hlsnative] Downloading m3u8 manifest from https://quser:SECRET@h.test/i.m3u8?t=1",
     "[hlsnative] Downloading m3u8 manifest from https://h.test/i.m3u8?t=1"},
    {"ffmpeg input, quoted, no path",
     "Input #0, hls, from 'ftp://quser:SECRET@h.test':", "Input #0, hls, from 'ftp://h.test':"},
    {"several links", "http://quser:SECRET@a.test/x redirected to ftp://quser:SECRET@b.test:21/y",
     "http://a.test/x redirected to ftp://b.test:21/y"},
    {"percent-encoded user info", "ERROR: HTTP Error 401 for http://q%75ser:SE%43RET%40@h.test/x",
     "ERROR: HTTP Error 401 for http://h.test/x"},
    {"an unencoded @ in the password", "ERROR: http://quser:SEC@RET@h.test/x", "ERROR: http://h.test/x"},
    {"a user name alone", "ERROR: https://quser@h.test/x", "ERROR: https://h.test/x"},
    // Characters that end a link in the text around it, but that the tool reads as part of a password.
    {"a backtick in the password", "ERROR: Unsupported URL: http://quser:SE`CRET@127.0.0.1:8080/nov.html",
     "ERROR: Unsupported URL: http://127.0.0.1:8080/nov.html"},
    {"a backslash in the password, no path",
     "ERROR: Unable to download webpage: http://quser:SE\\CRET@h.test",
     "ERROR: Unable to download webpage: http://h.test"},
    {"capitals and an IPv6 host", "HTTP://QUSER:SECRET@[::1]:8080/x", "HTTP://[::1]:8080/x"},
    {"an e-mail address", "ERROR: ask admin@example.com for access",
     "ERROR: ask admin@example.com for access"},
    {"a path", "ERROR: /home/me/Videos/a@b/clip.mp4: Permission denied",
     "ERROR: /home/me/Videos/a@b/clip.mp4: Permission denied"},
    {"@ in a link's path and query", "[download] https://h.test/@channel/v?by=a@b.test",
     "[download] https://h.test/@channel/v?by=a@b.test"},
    {"a link, then an address", "ERROR: http://h.test:80 mail me@example.com",
     "ERROR: http://h.test:80 mail me@example.com"},
    {"no link at all", "[download]  45.3% of 12.40MiB at 1.21MiB/s ETA 00:05",
     "[download]  45.3% of 12.40MiB at 1.21MiB/s ETA 00:05"},
};

bool holdsCredentials(const QString& text) {
  return text.contains(QLatin1String("CRET")) || text.contains(QLatin1String("SEC@RET")) ||
         text.contains(QLatin1String("quser"), Qt::CaseInsensitive) ||
         text.contains(QLatin1String("q%75ser"));
}

TEST(LinkCredentials, EveryLinkInALineLosesItsUserInfoAndNothingElse) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip(c.line).toStdString(), c.expected.toStdString());
  }
  EXPECT_EQ(strip(QUrl("https://quser:SECRET@h.test:8443/a?b#c")), QUrl("https://h.test:8443/a?b#c"));
  EXPECT_EQ(strip(QUrl("https://h.test/a")), QUrl("https://h.test/a"));
  // A title the tool made of a link without a path.
  EXPECT_EQ(strip("generic video #quser:SE@CRET@127.0.0", QUrl("http://quser:SE%40CRET@127.0.0.1:80/")),
            "generic video #127.0.0");
  EXPECT_EQ(strip("video of quser@host.test", QUrl("http://quser@host.test/")), "video of host.test");
  EXPECT_EQ(strip("a@b.test", QUrl("http://h.test/")), "a@b.test");
}

struct LinkLineCase {
  const char* name;
  QString link;      // as the user gave it
  QString line;      // as a tool writes it, or a name it made
  QString expected;  // as it may be logged, shown or kept
};

// The tool names what has no title of its own after the link's last part: for a link without a path, its
// authority, user information included, and fits that into a file name. A user name or password may hold
// any character: the tool reads the link up to the last "@" before its first "/", "?" or "#".
const LinkLineCase kLinkLines[] = {
    {"the analysis of a link without a path fails", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/",
     "ERROR: [generic] quser:Pzw@rd:K7v@127.0.0: Unable to download webpage: HTTP Error 404: Not Found",
     "ERROR: [generic] 127.0.0: Unable to download webpage: HTTP Error 404: Not Found"},
    {"the title made of it", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/",
     "generic video #quser:Pzw@rd:K7v@127.0.0", "generic video #127.0.0"},
    {"a file named after that title", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/",
     "[download] Destination: mp4#generic video #quser\uFF1APzw@rd\uFF1AK7v@127.0.0.mp4",
     "[download] Destination: mp4#generic video #127.0.0.mp4"},
    {"a name cut inside the password", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/",
     "generic video #quser\uFF1APzw@r", "generic video #"},
    {"percent-encoded, without a scheme", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/",
     "[generic] Extracting URL: quser:Pzw%40rd:K7v@127.0.0.1:8080",
     "[generic] Extracting URL: 127.0.0.1:8080"},
    {"the password alone", "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/", "WARNING: Pzw@rd:K7v was refused",
     "WARNING:  was refused"},
    {"the user name as a word of its own, and inside another word",
     "http://quser:Pzw%40rd:K7v@127.0.0.1:8080/", "asked as quser, not as squser",
     "asked as quser, not as squser"},
    {"an IPv6 host", "http://quser:SECRET@[::1]:8080/",
     "ERROR: [generic] quser:SECRET@[::1]:8080: Unable to download webpage",
     "ERROR: [generic] [::1]:8080: Unable to download webpage"},
    {"an IPv6 host in a file name", "http://quser:SECRET@[::1]:8080/",
     "generic video #quser\uFF1ASECRET@[\uFF1A1]\uFF1A8080.mp4", "generic video #[\uFF1A1]\uFF1A8080.mp4"},
    {"an unencoded @ in the password", "http://quser:Pzw@rd:K7v@127.0.0.1:8080/",
     "ERROR: [generic] quser:Pzw@rd:K7v@127.0.0: Unable to download webpage",
     "ERROR: [generic] 127.0.0: Unable to download webpage"},
    {"digits on both sides of the colon", "http://quser1:2SECRET@h.test/", "generic video #quser1_2SECRET@h",
     "generic video #h"},
    {"a slash in the password", "http://quser:SE%2FCRET@h.test/", "generic video #quser\uFF1ASE\u29F8CRET@h",
     "generic video #h"},
    {"a user name alone", "http://quser@h.test/", "generic video #quser@h", "generic video #h"},

    {"a backtick in the password", "http://quser:SE`CRET@127.0.0.1:8080/nov.html",
     "ERROR: Unsupported URL: http://quser:SE`CRET@127.0.0.1:8080/nov.html",
     "ERROR: Unsupported URL: http://127.0.0.1:8080/nov.html"},
    {"a backtick, percent-encoded", "http://quser:SE`CRET@127.0.0.1:8080/nov.html",
     "[generic] nov: Requesting header of quser:SE%60CRET@127.0.0.1:8080/nov.html",
     "[generic] nov: Requesting header of 127.0.0.1:8080/nov.html"},
    {"a backtick, no path at all", "http://quser:SE`CRET@127.0.0.1:8080",
     "ERROR: [generic] quser:SE`CRET@127.0.0: Unable to download webpage",
     "ERROR: [generic] 127.0.0: Unable to download webpage"},
    {"a backtick, an IPv6 host", "http://quser:SE`CRET@[::1]:8080/",
     "ERROR: [generic] quser:SE`CRET@[::1]:8080: Unable to download webpage",
     "ERROR: [generic] [::1]:8080: Unable to download webpage"},
    {"a backslash in the password", "http://quser:SE\\CRET@127.0.0.1:8080/",
     "ERROR: [generic] quser:SE\\CRET@127.0.0: Unable to download webpage",
     "ERROR: [generic] 127.0.0: Unable to download webpage"},
    {"a backslash, quoted in JSON", "http://quser:SE\\CRET@127.0.0.1:8080/",
     R"({"webpage_url": "http://quser:SE\\CRET@127.0.0.1:8080/", "title": "generic video #quser:SE\\CRET@127.0.0"})",
     R"({"webpage_url": "http://127.0.0.1:8080/", "title": "generic video #127.0.0"})"},
    {"a backslash in a file name", "http://quser:SE\\CRET@127.0.0.1:8080/",
     "generic video #quser\uFF1ASE\u29F9CRET@127.0.0.mp4", "generic video #127.0.0.mp4"},
    {"a quote, quoted in JSON", "http://quser:SE%22CRET@h.test/",
     R"("webpage_url": "http://quser:SE\"CRET@h.test/x", "id": "quser:SE\"CRET@h")",
     R"("webpage_url": "http://h.test/x", "id": "h")"},
    {"a quote in a file name", "http://quser:SE%22CRET@h.test/",
     "generic video #quser\uFF1ASE\uFF02CRET@h.mp4", "generic video #h.mp4"},
    {"a letter beyond ASCII, decoded", "http://quser:SECRET%C3%A9@h.test/",
     "[generic] Extracting URL: quser:SECRET\u00E9@h.test", "[generic] Extracting URL: h.test"},
    {"a letter beyond ASCII, percent-encoded", "http://quser:SECRET%C3%A9@h.test/",
     "[generic] Extracting URL: quser:SECRET%C3%A9@h.test", "[generic] Extracting URL: h.test"},
    {"a letter beyond ASCII, escaped in JSON", "http://quser:SECRET%C3%A9@h.test/",
     R"("title": "generic video #quser:SECRET\u00e9@h")", R"("title": "generic video #h")"},
    {"a space, percent-encoded", "http://quser:two%20SECRET%20words@h.test/",
     "generic video #quser\uFF1Atwo SECRET words@h", "generic video #h"},
    {"a space, the password alone", "http://quser:two%20SECRET%20words@h.test/",
     "WARNING: two SECRET words was refused", "WARNING:  was refused"},
    {"colons, brackets and quotes", "http://quser:(SE'C:R\"ET)@h.test/",
     "generic video #quser\uFF1A(SE'C\uFF1AR\uFF02ET)@h", "generic video #h"},
    {"an empty password", "http://quser:@h.test/", "generic video #quser\uFF1A@h", "generic video #h"},

    // A user name is cut where it stands as a credential, never where a word of a title equals it.
    {"a user name that is the title", "http://clip:Zq9w@127.0.0.1:8080/clip.mp4", "clip", "clip"},
    {"a user name that is a word of a file name", "http://clip:Zq9w@127.0.0.1:8080/clip.mp4",
     "[download] Destination: clip 240p.mp4", "[download] Destination: clip 240p.mp4"},
    {"a user name that begins a title", "http://One:Zq9w@127.0.0.1:8080/one.html", "One clip (1)",
     "One clip (1)"},
    {"a user name as a word and as a credential", "http://clip:Zq9w@127.0.0.1:8080/",
     "clip: generic video #clip\uFF1AZq9w@127.0.0 (clip@127.0.0)", "clip: generic video #127.0.0 (127.0.0)"},
    {"a user name without a password, as a word and before its host", "http://clip@h.test/", "clip of clip@h",
     "clip of h"},

    // Cutting one copy must not join the text around it into another.
    {"the password nested in itself", "http://u:(x)@127.0.0.1/p", "((x)x))", ")"},
    {"the user information nested in itself", "http://quser:(x)@127.0.0.1/p", "quser:quser:(x)@(x)@h", "h"},

    // Last: a one-digit password remembered cuts that digit out of every later line where it stands alone.
    {"a short password does not eat into numbers", "http://quser:1@h.test/",
     "[download] 1.00MiB of 2.1MiB; quser:1@h", "[download] 1.00MiB of 2.1MiB; h"},
};

bool holdsSecrets(const QString& text) {
  for (const char* secret : {"quser", "CRET", "Pzw", "K7v", "Zq9w", "(x)"}) {
    if (text.contains(QLatin1String(secret))) return true;
  }
  return false;
}

// A link is remembered for the rest of the process: one with a one-digit password cuts that digit out of
// every later line, so what a test remembers is forgotten when it ends, whatever order the tests run in.
struct RememberedLinksForgotten {
  RememberedLinksForgotten() { Fetchora::LinkCredentials::forgetAllForTesting(); }
  ~RememberedLinksForgotten() { Fetchora::LinkCredentials::forgetAllForTesting(); }
};

TEST(LinkCredentials, AUserNameAndPasswordLeaveEveryFormTheToolPrintsThemIn) {
  const RememberedLinksForgotten forgotten;
  // Cut for the link given, and from then on from every line, once the link is remembered.
  for (const bool remembered : {false, true}) {
    for (const LinkLineCase& c : kLinkLines) {
      SCOPED_TRACE(std::string(c.name) + (remembered ? ", remembered" : ""));
      QString kept;
      if (remembered) {
        Fetchora::LinkCredentials::remember(c.link);
        kept = strip(c.line);
      } else {
        const QUrl link(c.link, QUrl::TolerantMode);
        // QUrl takes no unencoded "@" in a password: such a link is cut only once remembered.
        if (!link.isValid()) continue;
        kept = strip(c.line, link);
      }
      EXPECT_EQ(kept.toStdString(), c.expected.toStdString());
      if (!holdsSecrets(c.expected)) {
        EXPECT_FALSE(holdsSecrets(kept)) << kept.toStdString();
      }
    }
  }
  // What no remembered link holds stays as it is.
  EXPECT_EQ(strip(QStringLiteral("generic video #user:other@127.0.0")), "generic video #user:other@127.0.0");
}

// Collects Fetchora's log lines while it lives.
class FetchoraLogLines {
 public:
  FetchoraLogLines() {
    Fetchora::setLogHandler([this](Fetchora::LogLevel, const QString& line) {
      std::lock_guard lock(mutex_);
      lines_ << line;
    });
  }
  ~FetchoraLogLines() { Fetchora::setLogHandler({}); }
  QStringList lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

class ToolLineCredentials : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    QByteArray lines;
    for (const LineCase& c : kLines) lines += c.line.toUtf8() + '\n';
    linesFile = folder.filePath("lines.txt");
    ASSERT_TRUE(TestEnvironment::writeFile(linesFile, lines));
  }

  // A tool that writes the table on standard error and fails; the real yt-dlp answers --version.
  QString standIn(const QString& name, const QString& body) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(TestEnvironment::writeFile(
        path, QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && exec '%1' \"$@\"\n%2\n")
                  .arg(ytDlpPath(), body)
                  .toUtf8()));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  static QStringList expectedLines(const QString& prefix = {}) {
    QStringList expected;
    for (const LineCase& c : kLines) expected << prefix + c.expected;
    return expected;
  }

  QTemporaryDir folder;
  QString linesFile;
};

TEST_F(ToolLineCredentials, NoToolLineCarriesThemPastWhereItIsRead) {
  FetchoraLogLines log;

  // An analysis hands on every line of the tool's standard error, and logs its warnings and errors.
  const auto task = analyse(server->url("/clip.mp4"));
  ASSERT_TRUE(task);
  DownloaderService::initService(
      standIn("yt-dlp", QStringLiteral("cat >/dev/null\ncat '%1' >&2\nexit 1").arg(linesFile)));
  QStringList analysisLines;
  std::mutex analysisMutex;
  std::atomic<bool> analysed{false};
  DownloaderService::addToDownloadering(
      server->url("/clip.mp4"),
      [&](const QString& line) {
        std::lock_guard lock(analysisMutex);
        analysisLines << line;
      },
      [&](std::optional<qint64>) { analysed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.load(); }, kWait));
  {
    std::lock_guard lock(analysisMutex);
    EXPECT_EQ(analysisLines.join('\n').toStdString(), expectedLines().join('\n').toStdString());
  }

  // A download logs the tool's warnings and hands its first error on to the task's job.
  DownloaderService::initService(standIn(
      "yt-dlp-download", QStringLiteral("sed 's/^/WARNING: /' '%1' >&2\n"
                                        "echo 'ERROR: Unsupported URL: http://quser:SECRET@h.test/v' >&2\n"
                                        "exit 1")
                             .arg(linesFile)));
  task->formatCodes = "mp4";
  task->streamCount = 1;
  auto recorder = TaskRecorder::bind(task);
  DownloaderService::fileFormatDownload(task);
  // The lines are logged and handed on, in their order, before the run ends.
  ASSERT_TRUE(recorder->waitForFinish());
  EXPECT_EQ(recorder->linesContaining("###[ERROR]###").join('\n').toStdString(),
            "###[ERROR]### ERROR: Unsupported URL: http://h.test/v");
  const QStringList logged = log.lines();
  for (const QString& warning : expectedLines("WARNING: ")) {
    EXPECT_TRUE(logged.contains(warning)) << warning.toStdString();
  }
  DownloaderService::initService(ytDlpPath());

  // An ffmpeg that fails says why in its last lines, which the user reads.
  const QString ffmpeg =
      standIn("ffmpeg", QStringLiteral("sed 's/^/[error] /' '%1' >&2\nexit 1").arg(linesFile));
  auto run = Fetchora::FFmpegRun::create(
      ffmpeg, {"-i", "file:" + servedFolder() + "/clip.mp4", "file:" + folder.filePath("out.mp4")}, 4);
  std::optional<Fetchora::FFmpegRunOutcome> outcome;
  std::mutex outcomeMutex;
  run->setDoneHandler([&](const Fetchora::FFmpegRunOutcome& o) {
    std::lock_guard lock(outcomeMutex);
    outcome = o;
  });
  run->start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lock(outcomeMutex);
        return outcome.has_value();
      },
      kWait));
  {
    std::lock_guard lock(outcomeMutex);
    for (const QString& line : expectedLines()) {
      EXPECT_TRUE(outcome->message.contains(line)) << line.toStdString();
    }
    EXPECT_FALSE(holdsCredentials(outcome->message)) << outcome->message.toStdString();
    EXPECT_FALSE(holdsCredentials(outcome->lastErrorLine)) << outcome->lastErrorLine.toStdString();
  }

  // A direct link is probed with its password; what the probe says of it is not.
  const QString protectedLink = server->url("/missing.mp4").replace("http://", "http://quser:SECRET@");
  const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::probe(protectedLink);
  EXPECT_FALSE(probe.ok);
  EXPECT_TRUE(probe.errorText.contains(server->url("/missing.mp4"))) << probe.errorText.toStdString();

  for (const QString& line : log.lines()) {
    EXPECT_FALSE(holdsCredentials(line)) << line.toStdString();
  }
}

// Whatever character a password holds, the link the program accepted is remembered: the tool's lines about it
// lose the password wherever they are read, and a title the site gave keeps every word, one that equals the
// user name too.
TEST_F(ToolLineCredentials, AnAcceptedLinkLosesItsPasswordAndNoWordOfItsTitle) {
  const RememberedLinksForgotten forgotten;
  FetchoraLogLines log;
  server->setRoute("/nov.html", 200,
                   "<!DOCTYPE html><html><head><title>No video</title></head><body></body></html>");
  const struct {
    QString userInfo;
    QString secret;  // what no line may hold, in any spelling
  } unsupported[] = {{"quser:SE`CRET", "CRET"}, {"quser:SE\\CRET", "CRET"}};
  for (const auto& c : unsupported) {
    SCOPED_TRACE(c.userInfo.toStdString());
    const QString plain = server->url("/nov.html");
    const QString link = QString(plain).replace("http://", "http://" + c.userInfo + "@");
    ASSERT_TRUE(Fetchora::LinkAnalysis::isAcceptedLink(link));
    QStringList lines;
    std::mutex linesMutex;
    std::atomic<bool> analysed{false};
    DownloaderService::addToDownloadering(
        link,
        [&](const QString& line) {
          std::lock_guard lock(linesMutex);
          lines << line;
        },
        [&](std::optional<qint64>) { analysed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysed.load(); }, kWait));
    std::lock_guard lock(linesMutex);
    EXPECT_TRUE(lines.contains("ERROR: Unsupported URL: " + plain)) << lines.join('\n').toStdString();
    for (const QString& line : lines + log.lines()) {
      EXPECT_FALSE(line.contains(c.secret) || line.contains("quser")) << line.toStdString();
    }
  }

  const struct {
    QString userInfo;
    QString path;
    QString title;
  } titled[] = {{"clip:Zq9w", "/clip.mp4", "clip"}, {"One:Zq9w", "/one.html", "One clip (1)"}};
  for (const auto& c : titled) {
    SCOPED_TRACE(c.userInfo.toStdString());
    const auto task = analyse(server->url(c.path).replace("http://", "http://" + c.userInfo + "@"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->title.toStdString(), c.title.toStdString());
    EXPECT_TRUE(task->pageURL.userInfo().isEmpty());
  }
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains("Zq9w")) << line.toStdString();
  }
}

}  // namespace
