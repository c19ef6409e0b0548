// The user's road through the finished tab on a real X display, with the real yt-dlp, ffmpeg, SQLite and
// libmpv: a loopback page with a poster and a site icon is downloaded, its row is played, handed to the
// converter and deleted with its files. Pictures of the tab (build/screenshots/finished-<language>.png) are
// kept for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QScreen>

#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/PlayerWindowController.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/CutTexts.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloaderRoadFixture.h"
#include "Controllers/FinishedListFixture.h"
#include "Controllers/MainTabViewController.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Platform/UserDefaults.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "support/ClipMaker.h"
#include "support/ShellTestSupport.h"
#include "support/StoredDownloads.h"
#include "support/Waits.h"

using namespace DownloadFixture;

namespace {

// Looks up a localized text by key, so expected labels follow the current language.
QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

class FinishedDownloadsDisplay : public DownloaderRoad {
 protected:
  void SetUp() override {
    DownloaderRoad::SetUp();
    // The hand-over set is emptied so the exact-set comparison after "add to convert" sees only
    // this test's file.
    AddToConvertServiceConfigure::shared().toHandleURLs.clear();
  }

  void TearDown() override {
    // The player is closed even when a test stops on a failed ASSERT after opening it.
    if (auto* player = PlayerWindowController::shared()) {
      if (player->window()) player->window()->close();
    }
    DownloaderRoad::TearDown();
  }

  // The downloader and its finished tab.
  void openDownloader(const QString& language) {
    ASSERT_NO_FATAL_FAILURE(DownloaderRoad::openDownloader(language));
    // The tab at index 1 is the finished list. If the cast gives null, the ASSERT stops the test.
    finished = qobject_cast<DownloadedViewController*>(home->tabViewController()->widget(1));
    ASSERT_TRUE(finished);
  }

  // The finished tab, once its records are on screen.
  void showFinishedTab() {
    // When the finished tab is already current, the fixture first switches to tab 0, so the click
    // below is a real change of tab that starts a load.
    if (home->tabViewController()->currentIndex() == 1) {
      home->switchTab(0);
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return home->tabViewController()->currentIndex() == 0; }, Waits::kBound));
    }
    // The spy exists before the click, so a load signal emitted during the click is still caught.
    QSignalSpy loaded(finished.data(), &DownloadedViewController::downloadedInfosLoaded);
    QTest::mouseClick(home->downloadedTabButton(), Qt::LeftButton);
    ASSERT_TRUE(loaded.wait(kWait));
    // Waiting for the tab transition to end ensures rows are in place before tests click them.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !home->tabViewController()->isTransitioning(); }, Waits::kBound));
  }

  // Downloads one.html (poster, site icon) through the analyse bar and the sheet; the file's path.
  QString downloadOne() {
    pasteAndPressAnalyse(server->url("/one.html"));
    // The sheet must be the active modal widget before its cells and buttons are clicked.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tab->clipSheet() && QApplication::activeModalWidget() == tab->clipSheet(); }, kWait));
    // An empty path tells the caller that the download did not happen. The caller asserts on it.
    if (!tab->clipSheet()) return {};
    DownloadClipViewController* sheet = tab->clipViewController();
    // The task info is kept so its state can still be read after the sheet is gone.
    const auto info = sheet->downloaderInfo;
    ClipSheetFixture::click(sheet->clipDD()->cellForRow(0));
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait))
        << DownloaderTaskStateText(info->state.load()).toStdString();
    // Exactly one mp4 is expected in the save folder. More would make the chosen file ambiguous.
    const QStringList files = QDir(saveFolder).entryList({"*.mp4"}, QDir::Files);
    EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
    if (files.isEmpty()) return {};
    const QString file = saveFolder + "/" + files.first();
    // The file is returned only after its record is stored, so the finished tab can list it.
    EXPECT_TRUE(waitForStoredDownload(*DownloadedViewController::sharedTable(), file));
    return file;
  }

  // Two more records beside what is there: one whose file is missing.
  void addNeighbours() {
    // This adds one record whose audio file and cover exist, and one with no cover whose path is
    // never written, so its file is missing.
    auto table = DownloadedViewController::sharedTable();
    const QString folder = TestEnvironment::makeFolder("neighbours-" + SwitchLanguageUtil::currentLanguage());
    const QString cover = folder + "/cover.jpg";
    QFile::copy(servedFolder() + "/poster.jpg", cover);
    TestEnvironment::writeFile(folder + "/夏祭り 2026.m4a", "audio");
    table->insert(DownloadedInfo(0, cover, "", "夏祭りの花火 — 東京湾 2026", "Audio",
                                 folder + "/夏祭り 2026.m4a", 3725, 7340032, ",128kbps,"));
    table->insert(DownloadedInfo(0, "", "", "Harbour lights at dusk &amp; the long walk home", "Video",
                                 folder + "/moved away.mp4", 642, 48213007, "720p,96kbps,"));
  }

  void screenshot(const QString& language) {
    // The 400 ms pause lets the fade-in finish before the picture is taken.
    QTest::qWait(400);  // the check fades in
    QApplication::processEvents();
    // The screen is grabbed at the window's frame geometry, so the picture includes the frame and
    // anything drawn over it.
    const QPixmap shot =
        window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                     window->frameGeometry().width(), window->frameGeometry().height());
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/finished-" + language + ".png"));
    EXPECT_TRUE(CutTexts::noneIn(window));
  }

  // QPointer turns null if the controller is destroyed, rather than dangling.
  QPointer<DownloadedViewController> finished;
};

}  // namespace

TEST_F(FinishedDownloadsDisplay, DownloadPlayHandOverAndDeleteWithItsFiles) {
  openDownloader("en");
  // What other tests of this program recorded stays listed: the new record comes first, as the newest.
  const int before = static_cast<int>(DownloadedViewController::sharedTable()->tableData().size());
  const QString file = downloadOne();
  ASSERT_FALSE(file.isEmpty());
  showFinishedTab();
  DownloadedDetailDD* source = finished->finishDetailDD();
  ASSERT_EQ(source->numberOfRowsInTableView(), before + 1);
  const auto record = source->recordAt(0);
  EXPECT_EQ(record->url, file);
  ASSERT_TRUE(record->coverImage && QFileInfo::exists(*record->coverImage));
  // The list keeps what its rows show; the site icon is in the stored record, read when a delete runs.
  const std::shared_ptr<DownloadedInfo> stored =
      DownloadedViewController::sharedTable()->infoWithID(record->id);
  ASSERT_TRUE(stored && stored->downloadWebIcon && QFileInfo::exists(*stored->downloadWebIcon));
  DownloadedCellView* row = source->rowCell.value(0);
  ASSERT_TRUE(row);
  // The title starts with U+2068, the first-strong isolate mark, before the clip's title.
  EXPECT_TRUE(row->titleLabel()->text().startsWith("\u2068One clip"))
      << row->titleLabel()->text().toStdString();
  EXPECT_FALSE(row->coverImage()->image().isNull());
  EXPECT_EQ(row->factLabels().at(0)->text(), "mp4");
  EXPECT_EQ(row->factLabels().at(1)->text(), "00:00:04");
  EXPECT_FALSE(row->tagTexts().isEmpty());
  EXPECT_FALSE(row->playButton()->isHidden());

  addNeighbours();
  {
    QSignalSpy loaded(finished.data(), &DownloadedViewController::downloadedInfosLoaded);
    finished->loadDownloadedInfos();
    ASSERT_TRUE(loaded.wait(kWait));
  }
  ASSERT_EQ(source->numberOfRowsInTableView(), before + 3);
  // The row is found by ID, because reloading with the neighbours can move it from row 0.
  const int downloaded = source->rowOfID(record->id);
  QTest::mouseClick(source->rowCell.value(downloaded)->titleLabel(), Qt::LeftButton);
  screenshot("en");

  // Play.
  QTest::mouseClick(source->rowCell.value(downloaded)->playButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        return PlayerWindowController::shared() && PlayerWindowController::shared()->window() &&
               PlayerWindowController::shared()->window()->isVisible();
      },
      kWait));
  auto* player =
      qobject_cast<PlayerViewController*>(PlayerWindowController::shared()->contentViewController());
  ASSERT_TRUE(player && player->playerItemInfo);
  EXPECT_EQ(player->playerItemInfo->url, QUrl::fromLocalFile(file));
  PlayerWindowController::shared()->window()->close();

  // To the converter.
  QTest::mouseClick(finished->addToConvertButton(), Qt::LeftButton);
  // Only the downloaded file's URL is handed to the converter.
  EXPECT_EQ(AddToConvertServiceConfigure::shared().toHandleURLs, QSet<QUrl>{QUrl::fromLocalFile(file)});
  QTest::mouseClick(home->toConverterButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return ConverterWindowController::shared() != nullptr; }, kWait));
  auto* converter =
      qobject_cast<ConverterViewController*>(ConverterWindowController::shared()->contentViewController());
  ASSERT_TRUE(converter);
  ConvertingViewController* converting = converter->convertingViewController();
  // The check waits for the converter's loading sheet to close and for exactly one entry to
  // appear.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !converting->isLoadingSheetShown() && converting->converterMetaInfoArray().size() == 1; },
      kWait));
  EXPECT_EQ(converting->converterMetaInfoArray().first()->originURL, QUrl::fromLocalFile(file));

  // Back, and delete it with its files.
  DownloaderWindowController::show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(DownloaderWindowController::shared()->window(), Waits::kBound));
  // After returning to the downloader, the row and its cell must exist again before delete is
  // clicked.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return source->rowOfID(record->id) >= 0 && source->rowCell.contains(source->rowOfID(record->id));
      },
      kWait));
  QSignalSpy deleted(finished.data(), &DownloadedViewController::deleteFinished);
  // The confirmation is answered with the localized "remove_file_title" text. The checks below
  // expect that answer to remove the files as well as the record.
  ShellTestSupport::AlertAnswerer answerer(L("remove_file_title"));
  source->rowCell.value(source->rowOfID(record->id))->deleteButton()->click();
  ASSERT_TRUE(deleted.wait(kWait));
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(QFileInfo::exists(*record->coverImage));
  EXPECT_FALSE(QFileInfo::exists(*stored->downloadWebIcon));
  auto table = DownloadedViewController::sharedTable();
  // The table is refreshed from storage before checking that the record and its meta rows are
  // gone.
  table->updateTableData();
  EXPECT_FALSE(table->tableData().contains(record->id));
  for (const auto& meta : table->metaTableData()) EXPECT_NE(meta->relatedID, record->id);
  EXPECT_EQ(source->rowOfID(record->id), -1);
}

TEST_F(FinishedDownloadsDisplay, TheTabInJapanese) {
  openDownloader("ja");
  // The language is set here too, so L() below returns Japanese texts.
  SwitchLanguageUtil::setLanguage("ja");
  addNeighbours();
  auto table = DownloadedViewController::sharedTable();
  const QString folder = TestEnvironment::makeFolder("third");
  TestEnvironment::writeFile(folder + "/ピアノ.mp4", "video");
  QFile::copy(servedFolder() + "/poster.jpg", folder + "/cover.jpg");
  QFile::copy(servedFolder() + "/favicon.ico", folder + "/icon.ico");
  table->insert(DownloadedInfo(0, folder + "/cover.jpg", folder + "/icon.ico",
                               "夜のピアノ演奏 Night piano live", "Video", folder + "/ピアノ.mp4", -1, -1,
                               "1080p,128kbps,"));
  showFinishedTab();
  // At least three rows are expected, because records from earlier tests may also be listed.
  ASSERT_GE(finished->finishDetailDD()->numberOfRowsInTableView(), 3);
  QTest::mouseClick(finished->finishDetailDD()->rowCell.value(1)->titleLabel(), Qt::LeftButton);
  // With one row selected, the multi-delete button reads "<delete> 1 <item>" in Japanese.
  EXPECT_EQ(finished->multiDeleteButton()->text(), L("delete_title") + " 1 " + L("item_title"));
  screenshot("ja");
  // The missing-file text is drawn in its red, inside the list as on its own.
  for (const auto& cell : finished->finishDetailDD()->rowCell) {
    // Only cells that show the missing-file label are checked.
    if (cell->missingLabel()->isHidden()) continue;
    const QImage drawn = cell->missingLabel()->grab().toImage();
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y) {
      for (int x = 0; x < drawn.width() && !red; ++x) {
        const QColor c = drawn.pixelColor(x, y);
        // A single pixel that is strongly red, with low green and blue, is enough. The loops stop
        // as soon as one is found.
        red = c.red() > 200 && c.green() < 90 && c.blue() < 110;
      }
    }
    EXPECT_TRUE(red);
  }
}
