// Quitting while a real download runs: the question, staying, then quitting for good. Ending the children is
// final for a process, so the scenario runs in a process of its own and reports through its exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QFileInfo>

#include "App/AppDelegate.h"
#include "App/DownloaderWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Fetchora/DownloadFixture.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"

using namespace DownloadFixture;

namespace {

class QuitDuringDownload : public DownloadTest {};

TEST_F(QuitDuringDownload, AsksStaysThenEndsEveryChildAndRemovesTheWorkFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto scenario = [this] {
    // The scenario counts failures itself instead of using gtest assertions because it runs in the
    // death-test child, whose only report is the exit code: 0 when every check held, 1 when any
    // failed, 2 when the clip could not be analysed.
    QStringList failures;
    auto expect = [&](bool ok, const char* what) {
      if (!ok) failures << what;
    };
    ShellTestSupport::ShellResources resources;
    SwitchLanguageUtil::setLanguage("en");
    QFile::copy(servedFolder() + "/clip.mp4", servedFolder() + "/quit.mp4");
    const auto info = analyse(server->url("/quit.mp4"));
    // std::_Exit ends the child at once, skipping destructors and atexit handlers, so nothing of
    // the half-built scenario runs on the way out.
    if (!info) std::_Exit(2);
    info->formatCodes = "mp4";
    info->streamCount = 1;
    // The served file is throttled so the download is still running when the quit is asked for.
    server->setThrottle(20000);
    auto recorder = TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    // A progress line means a downloader child exists, so the snapshot on the next line holds the
    // processes to check after termination.
    expect(recorder->waitForLine("[download]"), "no progress");
    const auto running = downloaders();
    expect(!running.empty(), "no downloader running");
    const QString workFolder = info->workFolderURL.toLocalFile();
    expect(QFileInfo(workFolder).isDir(), "no work folder");

    AppDelegate delegate;
    int quits = 0;
    // The stub only counts, so requestQuit cannot end the test process and the test can tell
    // whether the quit went ahead.
    delegate.environment().quitApplication = [&] { ++quits; };
    ShellTestSupport::AlertAnswerer alerts;  // the default button

    delegate.requestQuit();
    expect(alerts.alerts().size() == 1, "no question");
    if (!alerts.alerts().isEmpty()) {
      const auto& alert = alerts.alerts().first();
      expect(alert.text == "Downloads are still running", "question title");
      expect(alert.buttons.contains("Cancel") && alert.buttons.contains("Quit Anyway"), "question buttons");
    }
    // The default answer means staying: nothing quits, the downloader window is shown and the
    // download keeps going.
    expect(quits == 0, "quit on the default button");
    auto* downloader = DownloaderWindowController::shared();
    expect(downloader && downloader->window()->isVisible(), "downloader window not shown");
    expect(!downloaders().empty(), "the download stopped");

    alerts.setButtonText("Quit Anyway");
    delegate.requestQuit();
    expect(quits == 1, "did not quit");
    // Called directly because quitApplication is stubbed and no event loop reaches the
    // application's end.
    delegate.applicationWillTerminate();
    expect(downloaders().empty(), "a downloader survived");
    // Signal 0 only checks whether the pid can still be signalled, so a nonzero result means that
    // child is gone.
    for (const auto& child : running) expect(::kill(child.pid, 0) != 0, "a downloader process is alive");
    expect(!QFileInfo::exists(workFolder), "the work folder is left");

    for (const QString& failure : failures) std::fprintf(stderr, "%s\n", qPrintable(failure));
    std::fflush(stderr);
    std::_Exit(failures.isEmpty() ? 0 : 1);
  };
  // With the threadsafe style the binary is started again to run only this test, and the child
  // must exit with code 0; the failure lines on stderr show up in gtest's report if it does not.
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
