// The analyse bar of the downloading tab with the real yt-dlp against the loopback server: which links are
// analysed, what the user sees for refused, failed and cancelled analyses, the playlist question, and the
// playlist branch up to the sheet (offscreen).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <thread>

#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Components/Window/PlaylistSheetWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloadedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Fetchora/Download/DownloadScheduler.h"
#include "Fetchora/DownloadFixture.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace DownloadFixture;
using ShellTestSupport::AlertAnswerer;

namespace {

// The tab with what it hands to the playlist sheet recorded.
class ObservedTab : public DownloadingViewController {
 public:
  struct Presented {
    QList<std::shared_ptr<DownloaderInfo>> infos;
    QString title;
  };
  void presentPlaylistSheet(const QList<std::shared_ptr<DownloaderInfo>>& infos,
                            const QString& title) override {
    presented.append({infos, title});
    DownloadingViewController::presentPlaylistSheet(infos, title);
  }
  using DownloadingViewController::AnalysisTicket;
  using DownloadingViewController::playlistAnalysisFinished;
  QList<Presented> presented;
};

QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// Runs what the main queue holds now, and what the global queues hand it meanwhile.
void drainQueues() {
  for (const auto qos : {Dispatch::QoS::Default, Dispatch::QoS::Utility}) {
    std::atomic<bool> done{false};
    Dispatch::global(qos).async([&done] { Dispatch::main().async([&done] { done = true; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWait));
  }
}

class AnalyzeLinkTest : public DownloadTest {
 protected:
  void SetUp() override {
    // Before anything sends an event: the event client reads its backend once.
    events = std::make_unique<ShellTestSupport::EventStub>();
    DownloadTest::SetUp();
    UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(saveFolder + "/").toString());
    tab = std::make_unique<ObservedTab>();
    tab->resize(960, 560);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get(), Waits::kBound));
  }

  void TearDown() override {
    if (tab->clipSheet()) tab->clipSheetDismissed(false);
    if (tab->playlistSheet()) tab->playlistSheetDismissed(false, {});
    for (const auto& task : DownloaderService::DownloaderingList()) DownloaderService::interruptTask(task);
    DownloadTest::TearDown();
    // An analysis reports its result from the queues once its tool has ended: it belongs to this test.
    drainQueues();
    tab.reset();
  }

  void analyze(const QString& typed) {
    tab->analyzeLinkTextField()->setText(typed);
    ClipSheetFixture::click(tab->analyzeButton());
  }

  bool idle() const {
    return tab->analyzeButton()->text() == text("analyze_title") && tab->analyzeIndicator()->isHidden() &&
           !tab->analyzeIndicator()->isAnimating();
  }
  bool analysing() const {
    return tab->analyzeButton()->text() == text("cancel_title") && !tab->analyzeIndicator()->isHidden();
  }

  bool waitForSheet() const {
    return QTest::qWaitFor(
        [&] { return tab->clipSheet() && QApplication::activeModalWidget() == tab->clipSheet(); }, kWait);
  }

  QList<QJsonObject> eventsNamed(const QString& name) const {
    QList<QJsonObject> found;
    for (const QJsonObject& record : events->records()) {
      if (record.value("event").toString() == name) found << record;
    }
    return found;
  }

  // A page of five videos, analysed as a playlist: its tasks in list order.
  QList<std::shared_ptr<DownloaderInfo>> fiveTasks(QList<int>* positions = nullptr) {
    QString page = "<!DOCTYPE html><html><head><title>Five clips</title></head><body>\n";
    for (int i = 1; i <= 5; ++i)
      page += QString("<video><source src=\"clip.mp4?n=%1\" type=\"video/mp4\"></video>\n").arg(i);
    TestEnvironment::writeFile(servedFolder() + "/five.html", page.toUtf8());
    const auto [found, title] = analysePlaylist(server->url("/five.html"));
    EXPECT_EQ(found.size(), 5);
    EXPECT_EQ(title, "Five clips");
    if (positions) *positions = found;
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    const auto list = DownloaderService::DownloaderingList();
    for (const int p : found) tasks << list.at(p);
    return tasks;
  }

  std::unique_ptr<ShellTestSupport::EventStub> events;
  std::unique_ptr<ObservedTab> tab;
};

}  // namespace

TEST_F(AnalyzeLinkTest, ALinkIsAnalysedWithoutTheBlanksAroundItAndItsSheetShown) {
  const QString link = server->url("/clip.mp4");
  analyze("  " + link + "\t");
  EXPECT_TRUE(analysing());
  ASSERT_TRUE(waitForSheet());
  EXPECT_TRUE(idle());
  const auto info = tab->clipViewController()->downloaderInfo;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pageURL, QUrl(link));
  EXPECT_EQ(tab->clipSheet()->rootWindow(), tab->window());
  EXPECT_TRUE(tab->tableDD()) << "the list was reloaded for the new task";

  const QList<QJsonObject> clicks = eventsNamed("ClickAnalyze");
  ASSERT_EQ(clicks.size(), 1);
  EXPECT_EQ(clicks.first().value("eventInfo").toString(), link);
  EXPECT_EQ(clicks.first().value("eventInfo1").toString(), "127.0.0.1");
  const QList<QJsonObject> results = eventsNamed("AnalyzeResult");
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results.first().value("eventInfo").toString(), "Success");

  // The user cancels the sheet: the task's folder goes.
  const QString work = info->workFolderURL.toLocalFile();
  ClipSheetFixture::click(tab->clipViewController()->cancelButton());
  EXPECT_FALSE(tab->clipSheet());
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::canceled);
}

// Only an http or https link with a host, one line, that the tool's link list cannot read as a comment, and
// not longer than the field holds.
TEST(LinkCheck, OnlyWebLinksWithAHostAreAccepted) {
  const std::pair<QString, bool> links[] = {
      {"https://h/x", true},
      {"http://127.0.0.1:8080/clip.mp4?a=1#t=2", true},
      {"HTTP://127.0.0.1/clip.mp4", true},
      {"http://user:pw@127.0.0.1/clip.mp4", true},
      {"data:video/mp4;base64,AAAA#http", false},
      {"file:///x#http", false},
      {"javascript:alert(1)//http", false},
      {"ftp://127.0.0.1/x", false},
      {"http://", false},
      {"https:///path-without-host", false},
      {"#http://127.0.0.1/x", false},
      {";http://127.0.0.1/x", false},
      {"]http://127.0.0.1/x", false},
      {"http://127.0.0.1/a\nhttp://127.0.0.1/b", false},
      {"http://127.0.0.1/a #comment", false},
      // Markup and quotes never stand in a link; a pasted piece of a page is no link to analyse.
      {"http://x/<b>y</b>", false},
      {"http://127.0.0.1/clip.mp4\">", false},
      {"http://127.0.0.1/a%3Cb%3E", true},
      {"--config-locations=http.conf", false},
      {"", false},
  };
  for (const auto& [link, accepted] : links) {
    EXPECT_EQ(DownloaderService::isAcceptedLink(link), accepted) << link.toStdString();
  }
}

// What the alert says follows what is wrong: no web link at all, a web link that is not one we can hand
// on, or a text longer than a link may be.
TEST_F(AnalyzeLinkTest, TextsThatAreNoLinkAreRefusedBeforeAnyAnalysis) {
  AlertAnswerer alerts;
  const QString local = "http://127.0.0.1:" + QString::number(server->port());
  const struct {
    QString typed;
    const char* says;
  } cases[] = {
      {"data:video/mp4;base64,AAAA#http", "reenter_url_title"},
      {"file:///x#http", "reenter_url_title"},
      {"javascript:void(0)//http", "reenter_url_title"},
      {"#" + local + "/clip.mp4", "reenter_url_title"},
      {"ftp://127.0.0.1/x", "reenter_url_title"},
      {"http://", "link_not_valid_label"},
      {local + "/clip.mp4 ; rm -rf ~", "link_not_valid_label"},
      {local + "/clip.mp4;id\n" + local + "/clip2.mp4", "link_not_valid_label"},
      {"https://<script>alert(1)</script>", "link_not_valid_label"},
      {"HTTPS://127.0.0.1/a\tb", "link_not_valid_label"},
      {"http://x/<b>y</b>", "link_not_valid_label"},
      {local + "/clip.mp4\"", "link_not_valid_label"},
      // Longer than the field holds (put there by the program, not pasted): refused whole, never cut.
      {local + "/clip.mp4?" + QString(40000, 'a'), "link_too_long_label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.left(60).toStdString());
    const int before = int(alerts.alerts().size());
    analyze(c.typed);
    ASSERT_EQ(alerts.alerts().size(), before + 1);
    EXPECT_EQ(alerts.alerts().last().text, text("convert_fail_title"));
    EXPECT_EQ(alerts.alerts().last().informativeText, text(c.says));
    EXPECT_EQ(alerts.alerts().last().buttons, QStringList{text("ok_title")});
    EXPECT_TRUE(idle());
  }
  for (const char* key : {"link_not_valid_label", "link_too_long_label"}) {
    SCOPED_TRACE(key);
    for (const char* language : {"en", "ja"}) {
      SwitchLanguageUtil::setLanguage(language);
      EXPECT_NE(text(key), key);
      EXPECT_NE(text(key), text("reenter_url_title"));
    }
    SwitchLanguageUtil::setLanguage("en");
  }
  drainQueues();
  EXPECT_TRUE(events->events().isEmpty());
  EXPECT_TRUE(server->requests().isEmpty());
  EXPECT_FALSE(tab->clipSheet());
}

// A paste longer than a link may be is refused before the field takes any of it, with words that say so;
// what the field held stays. One that fits is taken whole.
TEST_F(AnalyzeLinkTest, APasteLongerThanALinkIsRefusedWholeAndSaysSo) {
  AlertAnswerer alerts;
  QLineEdit* field = tab->analyzeLinkTextField();
  const QString kept = server->url("/clip.mp4");
  field->setText(kept);
  field->setFocus();
  field->end(false);
  const QString huge = server->url("/clip.mp4?") + QString(135034 - kept.size() - 1, 'a');
  ASSERT_TRUE(huge.startsWith("http://"));
  QGuiApplication::clipboard()->setText(huge);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, Waits::kBound));
  EXPECT_EQ(field->text(), kept);
  EXPECT_EQ(alerts.alerts().first().text, text("convert_fail_title"));
  EXPECT_EQ(alerts.alerts().first().informativeText, text("link_too_long_label"));
  EXPECT_TRUE(idle());

  const QString fits = server->url("/clip.mp4?") + QString(1000, 'b');
  field->clear();
  QGuiApplication::clipboard()->setText(fits);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text(), fits);
  drainQueues();
  EXPECT_EQ(alerts.alerts().size(), 1);
  EXPECT_TRUE(events->events().isEmpty());
  EXPECT_TRUE(server->requests().isEmpty());
}

// Enter in the field starts the analysis as the button does.
TEST_F(AnalyzeLinkTest, EnterInTheLinkFieldAnalyses) {
  tab->analyzeLinkTextField()->setText(server->url("/clip.mp4"));
  tab->analyzeLinkTextField()->setFocus();
  QTest::keyClick(tab->analyzeLinkTextField(), Qt::Key_Return);
  EXPECT_TRUE(analysing());
  ASSERT_TRUE(waitForSheet());
  ClipSheetFixture::click(tab->clipViewController()->cancelButton());
}

// A link's password: never on the tool's command line, where every local user can read it, and not left
// on disk after the user cancelled; while the task waits, its analysed page is readable by the user only.
TEST_F(AnalyzeLinkTest, ALinksPasswordIsNeitherShownNorLeftBehind) {
  const QString secret = "s3cretPassw0rd";
  QString held = server->url("/held.mp4");
  held.replace("http://", "http://someone:" + secret + "@");
  server->setRouteHold("/held.mp4");
  analyze(held);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->requestCount("/held.mp4") > 0; }, kWait));
  const auto tools = downloaders();
  ASSERT_FALSE(tools.empty());
  for (const auto& tool : tools) {
    const QByteArray commandLine = readAll(QString("/proc/%1/cmdline").arg(tool.pid));
    EXPECT_FALSE(commandLine.isEmpty());
    EXPECT_FALSE(commandLine.contains(secret.toUtf8())) << commandLine.toStdString();
  }
  ClipSheetFixture::click(tab->analyzeButton());  // cancel
  server->releaseHeld();
  ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));

  QString link = server->url("/clip.mp4");
  link.replace("http://", "http://someone:" + secret + "@");
  analyze(link);
  ASSERT_TRUE(waitForSheet());
  const QString data = QProcessEnvironment::systemEnvironment().value("XDG_DATA_HOME");
  ASSERT_FALSE(data.isEmpty());
  const auto filesHolding = [&] {
    QStringList found;
    QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (readAll(path).contains(secret.toUtf8())) found << path;
    }
    return found;
  };
  const QStringList during = filesHolding();
  for (const QString& path : during) {
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions())
        << path.toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions())
        << path.toStdString();
  }
  ClipSheetFixture::click(tab->clipViewController()->cancelButton());
  EXPECT_EQ(filesHolding(), QStringList());
}

TEST_F(AnalyzeLinkTest, AFailedAnalysisAlertsAndAnOptionLikeTextIsOnlyALink) {
  AlertAnswerer alerts;
  const QString config = TestEnvironment::makeFolder("tool-config") + "/http.conf";
  // Read as an option, this would have the tool analyse a clip that exists; it is no link at all.
  TestEnvironment::writeFile(config, server->url("/clip.mp4").toUtf8() + "\n");
  EXPECT_FALSE(DownloaderService::isAcceptedLink("--config-locations=" + config));
  const QString links[] = {server->url("/missing.mp4")};
  for (const QString& link : links) {
    SCOPED_TRACE(link.toStdString());
    const int before = int(alerts.alerts().size());
    analyze(link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == before + 1; }, kWait));
    EXPECT_EQ(alerts.alerts().last().text, text("convert_fail_title"));
    EXPECT_EQ(alerts.alerts().last().informativeText, text("download_analysis_error_title"));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(tab->clipSheet());
    const QList<QJsonObject> results = eventsNamed("AnalyzeResult");
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.last().value("eventInfo").toString(), "Failed");
    EXPECT_EQ(results.last().value("eventInfo1").toString(), link);
  }
  EXPECT_EQ(server->requestCount("/clip.mp4"), 0);
}

// A server that takes the connection and never answers: within about five seconds of the tool asking it, the
// bar says in words, beside the spinner, that the server has not answered yet, and counts on, as a download's
// row does; the words go once the server answers, and with a cancel. When the tool gives up on it, the
// alert says that the server did not answer, not that the link is wrong.
TEST_F(AnalyzeLinkTest, AServerThatNeverAnswersIsSaidAndCountedAndItsFailureNamesIt) {
  AlertAnswerer alerts;
  QLabel* words = tab->analyzeStatusLabel();
  const auto waited = [&]() -> std::optional<int> {
    static const QRegularExpression seconds(QStringLiteral("(\\d\\d):(\\d\\d)"));
    const auto m = seconds.match(words->text());
    if (words->isHidden() || !words->text().startsWith(text("no_answer_yet_label").section('%', 0, 0)) ||
        !m.hasMatch()) {
      return std::nullopt;
    }
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
  };
  const auto picture = [&](const QString& name) {
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    QWidget* bar = tab->analyzeBarView();
    tab->window()
        ->grab(QRect(bar->mapTo(tab->window(), QPoint(0, 0)), bar->size()))
        .save(folder + "/" + name);
  };
  EXPECT_TRUE(words->isHidden());

  // Answered at last (a page that is not there): the words go, and the failure is the link's.
  server->setRouteHold("/answers-late.html");
  analyze(server->url("/answers-late.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().has_value(); }, kWait)) << words->text().toStdString();
  const int first = *waited();
  EXPECT_GE(first, 4);
  EXPECT_LE(first, 6) << "said as soon as it is long";
  EXPECT_TRUE(analysing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().value_or(0) >= first + 2; }, kWait))
      << "the count goes on";
  EXPECT_LE(words->geometry().right(), tab->analyzeIndicator()->geometry().left()) << "beside the spinner";
  picture("analyze-bar-silent-server-en.png");
  SwitchLanguageUtil::setLanguage("ja");
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  EXPECT_TRUE(waited().has_value()) << words->text().toStdString();
  // The new language's texts keep the bar's analysing look.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tab->analyzeButton()->backgroundColor() == getColor("KTButtonHoverColor"); }, kWait));
  picture("analyze-bar-silent-server-ja.png");
  SwitchLanguageUtil::setLanguage("en");
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  server->releaseHeld();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, kWait));
  EXPECT_EQ(alerts.alerts().last().informativeText, text("download_analysis_error_title"));
  EXPECT_TRUE(idle());
  EXPECT_TRUE(words->isHidden());

  // Cancelled while it waits: the words go with the spinner.
  server->setRouteHold("/never-answers.html");
  analyze(server->url("/never-answers.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().has_value(); }, kWait)) << words->text().toStdString();
  ClipSheetFixture::click(tab->analyzeButton());
  EXPECT_TRUE(idle());
  EXPECT_TRUE(words->isHidden());
  drainQueues();
  EXPECT_TRUE(words->isHidden());

  // Never answered: the tool gives up on it, and the alert says why.
  analyze(server->url("/never-answers.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited().has_value(); }, kWait)) << words->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 2; }, kWait));
  EXPECT_EQ(alerts.alerts().last().text, text("convert_fail_title"));
  EXPECT_EQ(alerts.alerts().last().informativeText, text("request_timeout"));
  EXPECT_TRUE(idle());
  EXPECT_TRUE(words->isHidden());
  EXPECT_FALSE(tab->clipSheet());
  const QList<QJsonObject> results = eventsNamed("AnalyzeResult");
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results.last().value("eventInfo").toString(), "Failed");
  server->releaseHeld();
}

// Escape on the playlist question is its Cancel: nothing is analysed.
TEST_F(AnalyzeLinkTest, EscapeOnThePlaylistQuestionCancels) {
  QFile::copy(servedFolder() + "/two.html", servedFolder() + "/youtube/two.html");
  bool asked = false;
  QTimer escape;
  escape.setInterval(10);
  QObject::connect(&escape, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || asked) return;
    asked = true;
    QTest::keyClick(box, Qt::Key_Escape);
  });
  escape.start();
  analyze(server->url("/youtube/two.html?v=1&list=PL0"));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(idle());
  drainQueues();
  EXPECT_EQ(server->requestCount("/youtube/two.html"), 0);
  EXPECT_FALSE(tab->clipSheet());
}

TEST_F(AnalyzeLinkTest, APlaylistLinkAsksFirst) {
  QFile::copy(servedFolder() + "/two.html", servedFolder() + "/youtube/two.html");
  const QString link = server->url("/youtube/two.html?v=1&list=PL0");
  AlertAnswerer alerts(text("cancel_title"));

  analyze(link);
  ASSERT_EQ(alerts.alerts().size(), 1);
  EXPECT_EQ(alerts.alerts().first().text, text("download_playlist_title"));
  EXPECT_EQ(alerts.alerts().first().informativeText, "");
  EXPECT_EQ(alerts.alerts().first().buttons,
            (QStringList{text("cancel_title"), text("Download Playlist"), text("Download Clip")}));
  EXPECT_TRUE(idle());
  EXPECT_TRUE(tab->tableDD()) << "the list is reloaded";
  drainQueues();
  EXPECT_EQ(server->requestCount("/youtube/two.html"), 0);

  // One video: the playlist's first.
  alerts.setButtonText(text("Download Clip"));
  analyze(link);
  ASSERT_TRUE(waitForSheet());
  EXPECT_EQ(tab->clipViewController()->downloaderInfo->title, "Two clips (1)");
  tab->clipSheetDismissed(false);

  // The whole playlist: its tasks go to the playlist sheet, and the bar waits for that sheet.
  alerts.setButtonText(text("Download Playlist"));
  analyze(link);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->presented.size() == 1; }, kWait));
  ASSERT_EQ(tab->presented.first().infos.size(), 2);
  EXPECT_EQ(tab->presented.first().title, "Two clips");
  EXPECT_EQ(tab->presented.first().infos.at(1)->title, "Two clips (2)");
  EXPECT_TRUE(analysing());
  ASSERT_TRUE(tab->playlistSheet());
  EXPECT_EQ(tab->playlistSheet()->rootWindow(), tab->window());
  EXPECT_EQ(tab->playlistSheet()->size(), QSize(600, 492));
  EXPECT_EQ(alerts.alerts().size(), 3);
  EXPECT_EQ(eventsNamed("ClickAnalyze").size(), 3);
}

// A page of two videos pasted as one link is no playlist (the question is only for a playlist link); the
// sheet offers its first video and says, in the sheet's language, that the page holds more.
TEST_F(AnalyzeLinkTest, APageOfSeveralVideosSaysThatItsFirstIsDownloaded) {
  AlertAnswerer alerts;
  const auto shownTexts = [&] {
    QStringList shown;
    for (const QLabel* label : tab->clipViewController()->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) shown << label->text();
    }
    return shown;
  };
  analyze(server->url("/two.html"));
  ASSERT_TRUE(waitForSheet());
  EXPECT_TRUE(alerts.alerts().isEmpty()) << "not asked as a playlist";
  EXPECT_EQ(tab->clipViewController()->downloaderInfo->title, "Two clips (1)");
  EXPECT_TRUE(shownTexts().contains("This page holds 2 videos. Only the first one is downloaded."))
      << shownTexts().join(" | ").toStdString();
  SwitchLanguageUtil::setLanguage("ja");
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  EXPECT_TRUE(
      shownTexts().contains("このページには動画が 2 本あります。ダウンロードされるのは最初の 1 本だけです。"))
      << shownTexts().join(" | ").toStdString();
  SwitchLanguageUtil::setLanguage("en");
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  ClipSheetFixture::click(tab->clipViewController()->cancelButton());

  // The next sheet, for a page of one video, says nothing of the kind.
  analyze(server->url("/one.html"));
  ASSERT_TRUE(waitForSheet());
  for (const QString& shown : shownTexts()) {
    EXPECT_FALSE(shown.contains("videos")) << shown.toStdString();
  }
  ClipSheetFixture::click(tab->clipViewController()->cancelButton());
}

TEST_F(AnalyzeLinkTest, ACancelledAnalysisNeverAnswers) {
  AlertAnswerer alerts;
  server->setRouteHold("/held.html");
  analyze(server->url("/held.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->requestCount("/held.html") == 1; }, kWait));
  EXPECT_TRUE(analysing());
  ClipSheetFixture::click(tab->analyzeButton());
  EXPECT_TRUE(idle());
  server->releaseHeld();

  // A later analysis completes only after the cancelled tool has gone; the cancelled one still says nothing.
  // (The downloaders started ahead for the sheet wait, and are no analysis.)
  analyze(server->url("/clip.mp4"));
  ASSERT_TRUE(waitForSheet());
  ASSERT_TRUE(QTest::qWaitFor([] { return analysers().empty(); }, kWait));
  drainQueues();
  EXPECT_TRUE(alerts.alerts().isEmpty());
  const QList<QJsonObject> results = eventsNamed("AnalyzeResult");
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results.first().value("eventInfo").toString(), "Success");
  EXPECT_EQ(tab->clipViewController()->downloaderInfo->pageURL, QUrl(server->url("/clip.mp4")));
  EXPECT_TRUE(idle());

  // With nothing running, the cancel of the tool does nothing.
  DownloaderService::interruptJson();
}

// The analysis's tool, and the downloader for the next link's sheet, wait for the link only while the
// analyse bar is on screen, and no analysis waits for them: one whose link comes while the screen is away
// starts its own.
TEST_F(AnalyzeLinkTest, AnAnalysisProcessWaitsAheadOnlyWhileTheScreenIsShown) {
  const auto waiting = [] { return Fetchora::ReadyAnalysis::waitingProcessId(); };
  const auto spare = [] { return Fetchora::ReadyDownloaders::spareProcessId(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiting() > 0; }, kWait));
  tab->hide();
  EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait));
  EXPECT_TRUE(analyse(server->url("/clip.mp4")));
  EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait)) << "none started on its own";
  tab->show();
  // Its launcher becomes the tool a moment after it has started.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return waiting() > 0 && spare() > 0 && toolProcesses().size() == 2; }, kWait));
  const qint64 first = waiting();
  analyze(server->url("/clip.mp4"));
  ASSERT_TRUE(waitForSheet());
  // While the sheet may start a download nothing for the next link loads; once it is cancelled, it does.
  QTest::qWait(300);
  EXPECT_EQ(waiting(), 0) << "none loads while the sheet is up";
  tab->clipSheetDismissed(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return waiting() > 0 && waiting() != first && spare() > 0; }, kWait))
      << "the next one waits once the sheet is gone";
}

// In the downloader's own screen, a look at the finished tab and back keeps the one that waits; closing the
// window ends it, on whichever tab.
TEST_F(AnalyzeLinkTest, AnAnalysisProcessWaitsThroughTabSwitchesAndGoesWithTheWindow) {
  tab->hide();
  ASSERT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait));
  MainWindow window;
  auto* home = new DownloaderViewController(new DownloadedViewController);
  window.setCentralWidget(home);
  window.resize(960, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  DownloadingViewController* downloading = home->downloadingViewController();
  const auto waiting = [] { return Fetchora::ReadyAnalysis::waitingProcessId(); };
  const auto spare = [] { return Fetchora::ReadyDownloaders::spareProcessId(); };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return waiting() > 0 && spare() > 0 && toolProcesses().size() == 2; }, kWait));
  const qint64 first = waiting();
  const qint64 firstSpare = spare();
  for (int i = 0; i < 3; ++i) {
    // Each switch slides to its end before the next.
    home->switchTab(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloading->isHidden(); }, kWait));
    QTest::qWait(500);
    home->switchTab(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloading->isVisible(); }, kWait));
    QTest::qWait(500);
  }
  QTest::qWait(300);
  EXPECT_EQ(waiting(), first);
  EXPECT_EQ(spare(), firstSpare);
  EXPECT_EQ(toolProcesses().size(), 2u);
  // Closed while the finished tab is up, the downloading tab is hidden already and hears of nothing.
  home->switchTab(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return downloading->isHidden(); }, kWait));
  QTest::qWait(500);
  window.close();
  EXPECT_TRUE(QTest::qWaitFor([] { return toolProcesses().empty(); }, kWait)) << "gone with the window";
}

TEST_F(AnalyzeLinkTest, PlaylistPositionsNameTasksOfTheList) {
  AlertAnswerer alerts;
  QList<int> positions;
  const auto tasks = fiveTasks(&positions);
  ASSERT_EQ(positions.size(), 5);
  const int first = positions.first();
  const QPointer<DownloadingViewController> self(tab.get());
  const auto ticket = std::make_shared<std::atomic<bool>>(false);
  const QString link = server->url("/five.html");

  // Positions, not ids; one past the list is passed over.
  std::thread([&] {
    ObservedTab::playlistAnalysisFinished(self, ticket, link, {first + 2, first + 9}, "Five");
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->presented.size() == 1; }, kWait));
  EXPECT_EQ(tab->presented.first().infos, QList<std::shared_ptr<DownloaderInfo>>{tasks.at(2)});
  EXPECT_EQ(tab->presented.first().title, "Five");
  EXPECT_EQ(eventsNamed("AnalyzeResult").last().value("eventInfo").toString(), "Success");

  // None in the list: the analysis failed.
  std::thread([&] {
    ObservedTab::playlistAnalysisFinished(self, ticket, link, {first + 7, first + 9}, "Five");
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, kWait));
  EXPECT_EQ(alerts.alerts().first().informativeText, text("download_analysis_error_title"));
  EXPECT_TRUE(idle());
  EXPECT_EQ(tab->presented.size(), 1);
  const QJsonObject failed = eventsNamed("AnalyzeResult").last();
  EXPECT_EQ(failed.value("eventInfo").toString(), "Failed");
  EXPECT_EQ(failed.value("eventInfo1").toString(), link);

  // A cancelled analysis is silent whatever it found.
  ticket->store(true);
  std::thread([&] { ObservedTab::playlistAnalysisFinished(self, ticket, link, {first}, "Five"); }).join();
  drainQueues();
  EXPECT_EQ(tab->presented.size(), 1);
}

TEST_F(AnalyzeLinkTest, ConfirmingThePlaylistStartsOnlyTheChosenTasks) {
  const auto tasks = fiveTasks();
  tab->presentPlaylistSheet(tasks, "Five clips");
  QStringList folders;
  for (const auto& t : tasks) folders << t->workFolderURL.toLocalFile();
  // The sheet gave up on the fifth although it was chosen.
  tasks.at(4)->state = DownloaderTaskState::canceled;

  tab->playlistSheetDismissed(true, {tasks.at(1)->taskID, tasks.at(3)->taskID, tasks.at(4)->taskID});
  EXPECT_TRUE(idle());
  EXPECT_FALSE(tab->playlistSheet());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const bool started = i == 1 || i == 3;
    EXPECT_EQ(bool(tasks.at(i)->outputHandler), started);
    EXPECT_EQ(bool(tasks.at(i)->finishHandler), started);
    EXPECT_EQ(tasks.at(i)->doneDelegate(),
              started ? static_cast<DonwloaderDoneProtocol*>(tab.get()) : nullptr);
    if (started) {
      EXPECT_NE(tasks.at(i)->state.load(), DownloaderTaskState::created);
    } else {
      EXPECT_FALSE(QFileInfo::exists(folders.at(i)));
    }
  }
  EXPECT_EQ(tasks.at(4)->state.load(), DownloaderTaskState::canceled);
  EXPECT_EQ(tasks.at(0)->state.load(), DownloaderTaskState::created);
}

TEST_F(AnalyzeLinkTest, CancellingThePlaylistRemovesEveryWorkFolder) {
  const auto tasks = fiveTasks();
  tab->presentPlaylistSheet(tasks, "Five clips");
  tab->playlistSheetDismissed(false, {});
  EXPECT_TRUE(idle());
  EXPECT_FALSE(tab->playlistSheet());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& t : tasks) {
          if (QFileInfo::exists(t->workFolderURL.toLocalFile())) return false;
        }
        return true;
      },
      kWait));
  for (const auto& t : tasks) EXPECT_FALSE(t->outputHandler);
}

// Downloaders started ahead while a link is analysed wait only while a sheet may use them, and only as many
// as the plan of a download chosen there takes over (a DASH link's two fragmented streams come by one
// process): they go when the sheet closes without Download, when the download chosen must wait for a slot,
// and when the analysis fails. The one Download takes over fetches at the program's own priority.
TEST_F(AnalyzeLinkTest, DownloadersStartedAheadLiveOnlyWhileTheirSheetMayUseThem) {
  AlertAnswerer alerts;
  copyTree(servedFolder() + "/youtube/dash1", servedFolder() + "/site/dash-ahead");
  enum class Ending { cancel, download, downloadWhileEverySlotIsBusy, noSheet };
  struct Case {
    const char* name;
    QString path;
    size_t waiting;  // while the sheet is open
    Ending ending;
  };
  const Case cases[] = {
      {"a DASH link's sheet cancelled", "/site/dash-ahead/manifest.mpd", 1, Ending::cancel},
      {"a one-file link's sheet cancelled", "/clip.mp4", 1, Ending::cancel},
      {"a DASH link downloaded", "/youtube/dash1/manifest.mpd", 1, Ending::download},
      {"a DASH link downloaded while every slot is busy", "/youtube/dash1/manifest.mpd", 1,
       Ending::downloadWhileEverySlotIsBusy},
      {"a failed analysis", "/missing.mp4", 0, Ending::noSheet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<DownloaderInfo> busy;
    if (c.ending == Ending::downloadWhileEverySlotIsBusy) {
      DownloaderService::setMaxConcurrentDownloads(1);
      busy = analyse(server->url("/clip.mp4"));
      ASSERT_TRUE(busy);
      busy->formatCodes = "mp4";
      server->setThrottle(20000);
      DownloaderService::fileFormatDownload(busy);
      ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().size() == 1; }, kWait));
    }
    std::vector<pid_t> others;
    for (const auto& p : downloaders()) others.push_back(p.pid);
    const auto ahead = [&] {
      std::vector<pid_t> found;
      for (const auto& p : downloaders()) {
        const bool analyser =
            readAll(QStringLiteral("/proc/%1/cmdline").arg(p.pid)).split('\0').contains("-J");
        if (!analyser && std::find(others.begin(), others.end(), p.pid) == others.end())
          found.push_back(p.pid);
      }
      return found;
    };

    analyze(server->url(c.path));
    if (c.ending == Ending::noSheet) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts().isEmpty(); }, kWait));
    } else {
      ASSERT_TRUE(waitForSheet());
      ASSERT_TRUE(QTest::qWaitFor([&] { return ahead().size() == c.waiting; }, kWait)) << ahead().size();
      QTest::qWait(300);
      EXPECT_EQ(ahead().size(), c.waiting) << "no more than the sheet's choice may need";
    }
    const auto task = tab->clipViewController()->downloaderInfo;
    switch (c.ending) {
      case Ending::cancel:
        ClipSheetFixture::click(tab->clipViewController()->cancelButton());
        break;
      case Ending::download: {
        const std::vector<pid_t> waited = ahead();
        ASSERT_EQ(waited.size(), 1u);
        server->setThrottle(20000);
        DownloadClipViewController* sheet = tab->clipViewController();
        ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
        ClipSheetFixture::click(sheet->downloadButton());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::running; }, kWait));
        const auto taken = downloaders();
        ASSERT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const auto& p) {
          return p.pid == waited.front();
        })) << "the process that waited fetches";
        errno = 0;
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(waited.front())),
                  ::getpriority(PRIO_PROCESS, 0))
            << "work the user waits for runs at the program's own priority";
        // What the next link may use loads only once the user waits for nothing: not beside this download,
        // but once the screen hears that its record is stored.
        QTest::qWait(300);
        EXPECT_EQ(Fetchora::ReadyAnalysis::waitingProcessId(), 0);
        EXPECT_EQ(Fetchora::ReadyDownloaders::spareProcessId(), 0);
        DownloaderService::interruptTask(task);
        server->setThrottle(0);
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return Fetchora::DownloadScheduler::instance().liveTasks().isEmpty(); }, kWait));
        std::thread([&] { tab->downloadDone(); }).join();
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
              return Fetchora::ReadyAnalysis::waitingProcessId() > 0 &&
                     Fetchora::ReadyDownloaders::spareProcessId() > 0;
            },
            kWait))
            << "the download over, the next link's analysis and downloader wait";
        others.push_back(waited.front());
        break;
      }
      case Ending::downloadWhileEverySlotIsBusy: {
        DownloadClipViewController* sheet = tab->clipViewController();
        ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
        ClipSheetFixture::click(sheet->downloadButton());
        EXPECT_EQ(task->state.load(), DownloaderTaskState::waiting);
        break;
      }
      case Ending::noSheet:
        break;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return ahead().empty(); }, kWait)) << ahead().size() << " still wait";
    if (busy) {
      DownloaderService::interruptTask(task);
      DownloaderService::interruptTask(busy);
      server->setThrottle(0);
      DownloaderService::setMaxConcurrentDownloads(3);
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return downloaders().empty(); }, kWait));
  }
}
