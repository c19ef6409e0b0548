// Every button and menu item that shows a file or folder in the file manager, clicked as the user clicks
// it, with a stand-in opener on PATH that shows it, fails the way xdg-open fails on a desktop that cannot
// open folders, or is not there; and with the file gone. A reveal that did not happen always ends in an
// alert and an error line (offscreen).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <functional>

#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloadPlaylistViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/FinishedListFixture.h"
#include "Fetchora/Download/DownloaderService.h"
#include "OrnUITools/HoverButton.h"
#include "Platform/UserDefaults.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/StandInOpener.h"

using ShellTestSupport::AlertAnswerer;

namespace {

QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

class RevealTest : public FinishedList::Fixture {};

}  // namespace

TEST_F(RevealTest, EveryRevealThatDoesNotHappenEndsInAnAlertAndAnErrorLine) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no file manager to ask: the opener opens the folder
  const QString downloads = TestEnvironment::makeFolder("reveal-downloads");
  UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(downloads).toString());

  // A finished download and a converted file, each listed.
  const FinishedList::Made finished = add("finished clip");
  open();
  const QString convertedFile = folder + "/converted clip.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(convertedFile, "converted"));
  const auto converted = ConvertedInfoTable::sharedInDataFolder();
  converted->updateTableDate();
  raw->exec("DELETE FROM ConvertedInfo");
  bool stored = false;
  converted->insert(ConvertedInfo(0, "converted clip", "Video", QUrl::fromLocalFile(convertedFile), 75, 9,
                                  640, 360, std::nullopt),
                    [&](bool ok, const QString&) { stored = ok; });
  ASSERT_TRUE(stored);
  ConvertedViewController convertedTab;
  convertedTab.resize(900, 600);
  convertedTab.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !convertedTab.isLoading(); }, FinishedList::kWait));
  ASSERT_TRUE(convertedTab.tableDD()->rowCell.value(0));

  // The folder buttons: the output folder of conversions, the download folder and the option sheets'
  // destinations (the download folder too).
  ConvertingViewController convertingTab;
  convertingTab.resize(960, 560);
  convertingTab.show();
  convertingTab.currentConvertedSaveURL = QUrl::fromLocalFile(downloads);
  DownloadingViewController downloadingTab;
  downloadingTab.resize(960, 560);
  downloadingTab.show();
  ASSERT_EQ(DownloaderService::DownloadSavePath().toLocalFile(), downloads);
  DownloadClipViewController clipSheet;
  clipSheet.downloaderInfo =
      ClipSheetFixture::task("http://127.0.0.1:9/clip.html", {ClipSheetFixture::video("18", 360, 1000)}, {});
  clipSheet.show();
  DownloadPlaylistViewController playlistSheet;
  playlistSheet.downloaderInfos = {ClipSheetFixture::task("http://127.0.0.1:9/a.html", {}, {})};
  playlistSheet.show();

  // In Japanese, where a text taken from anywhere but the string tables would stand out.
  SwitchLanguageUtil::setLanguage("ja");
  const auto english = qScopeGuard([] { SwitchLanguageUtil::setLanguage("en"); });
  const QString folderAlert = L("open_file_error_title");
  ASSERT_NE(folderAlert, "open_file_error_title");
  struct Way {
    const char* name;
    std::function<void()> click;
    QString shown;  // the file or folder revealed
    const char* function;
    QString logged;  // what the error line holds
    const char* alertTitle;
    QString alertText;
  };
  const QList<Way> ways = {
      {"finished row's button", [&] { QTest::mouseClick(cell(0)->openButton(), Qt::LeftButton); },
       finished.media, "openButtonAction(_:)", "Fail to open " + finished.media, "notice_label",
       L("file_open_fail_label")},
      {"finished row's menu",
       [&] {
         screen->tableView()->setClickedRow(0);
         screen->menuRevealInFinderAction();
       },
       finished.media, "menuRevealInFinderAction(_:)", "Fail to open " + finished.media, "notice_label",
       L("file_open_fail_label")},
      {"converted row's button",
       [&] { QTest::mouseClick(convertedTab.tableDD()->rowCell.value(0)->openFolderButton, Qt::LeftButton); },
       convertedFile, "openItemFolderAction", "Fail to open " + convertedFile, "notice_label",
       L("file_open_fail_label")},
      {"output folder button", [&] { QTest::mouseClick(convertingTab.outputOpenButton, Qt::LeftButton); },
       downloads, "openFolderAction(_:)", "Fail to Open " + downloads, "error_title", folderAlert},
      {"download folder button",
       [&] { QTest::mouseClick(downloadingTab.openFolderButton(), Qt::LeftButton); }, downloads,
       "openFolderAction(_:)", downloads + " - " + folderAlert, "error_title", folderAlert},
      {"single-video sheet's open button",
       [&] { QTest::mouseClick(clipSheet.destinationOpenButton(), Qt::LeftButton); }, downloads,
       "destinationOpenButtonAction(_:)", downloads, "error_title", folderAlert},
      {"playlist sheet's open button",
       [&] { QTest::mouseClick(playlistSheet.destinaitonOpenFolderButton(), Qt::LeftButton); }, downloads,
       "destinationOpenAction(_:)", downloads, "error_title", folderAlert},
  };

  struct Case {
    const char* name;
    StandInOpener::Kind opener;
    bool gone;  // the file or folder is gone before the click
    bool alert;
    const char* reason;    // what the error line says of why
    bool everyWay = true;  // else the first way only: the ways differ in what they show, not in how long
  };
  const Case cases[] = {
      {"the opener shows it", StandInOpener::Kind::Succeeds, false, false, ""},
      {"the desktop cannot open folders", StandInOpener::Kind::Fails, false, true,
       "xdg-open exited with status 3: xdg-open: no method available"},
      {"the desktop says so seconds later", StandInOpener::Kind::FailsSlowly, false, true,
       "xdg-open exited with status 3: xdg-open: no method available", false},
      {"no opener", StandInOpener::Kind::Missing, false, true, "xdg-open could not be started"},
      {"the file or folder is gone", StandInOpener::Kind::Succeeds, true, true, "no such file or folder"},
  };
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      if (!c.everyWay && &way != &ways.first()) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      const QString parked = way.shown + ".parked";
      if (c.gone) {
        ASSERT_TRUE(QDir().rename(way.shown, parked));
      }
      const StandInOpener opener(c.opener);
      LogCapture log;
      AlertAnswerer answerer;
      way.click();
      ASSERT_TRUE(QTest::qWaitFor([] { return Workspace::revealsUnderWay() == 0; }, FinishedList::kWait));
      QTest::qWait(50);
      if (c.gone) {
        ASSERT_TRUE(QDir().rename(parked, way.shown));
      }

      const QStringList lines = log.errorLinesOf(way.function);
      if (c.alert) {
        ASSERT_EQ(answerer.alerts().size(), 1);
        EXPECT_EQ(answerer.alerts().first().text, L(way.alertTitle));
        EXPECT_EQ(answerer.alerts().first().informativeText, way.alertText);
        ASSERT_EQ(lines.size(), 1) << log.errorLines().join('\n').toStdString();
        EXPECT_TRUE(lines.first().contains(way.logged)) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(c.reason)) << lines.first().toStdString();
      } else {
        EXPECT_TRUE(answerer.alerts().isEmpty());
        EXPECT_TRUE(log.errorLines().isEmpty()) << log.errorLines().join('\n').toStdString();
      }
      // The opener opens the folder that holds what is revealed, and only when it is there.
      const QString holder = QFileInfo(way.shown).absolutePath();
      EXPECT_EQ(opener.calls(), c.gone || c.opener == StandInOpener::Kind::Missing
                                    ? QStringList()
                                    : QStringList{StandInOpener::addressOfFolder(holder)});
    }
  }
}
