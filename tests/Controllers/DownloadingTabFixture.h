#pragma once

// The downloader's screen shown on its own, over the loopback server of DownloadTest, with the real yt-dlp
// and ffmpeg, the downloads saved into saveFolder and recorded in the program's table: what the tests of a
// download's whole road through the downloading tab start from.
#include <QPointer>
#include <QTest>
#include <memory>

#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Platform/UserDefaults.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "support/ClipMaker.h"
#include "support/Waits.h"

class DownloadingTabTest : public DownloadFixture::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
    // The tab reads the download folder from the user's choice each time it appears.
    UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(saveFolder + "/").toString());
    home = std::make_unique<DownloaderViewController>();
    home->resize(960, 640);
    home->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get(), Waits::kBound));
    tab = home->downloadingViewController();
    table = tab->downloadedInfoTable();
  }

  // No download or sheet outlives its test.
  void TearDown() override {
    if (tab && tab->clipSheet()) tab->clipSheetDismissed(false);
    for (const auto& task : DownloaderService::DownloaderingList()) DownloaderService::interruptTask(task);
    DownloadTest::TearDown();
    home.reset();
  }

  DownloadingCellView* rowOf(const std::shared_ptr<DownloaderInfo>& info) {
    return tab->tableDD() ? tab->tableDD()->rowCell.value(info->taskID).data() : nullptr;
  }

  // Rows stored for files in this test's download folder.
  int storedRowsHere() {
    table->updateTableData();
    int count = 0;
    for (const auto& row : table->tableData()) count += row->url.startsWith(saveFolder + "/") ? 1 : 0;
    return count;
  }

  std::unique_ptr<DownloaderViewController> home;
  QPointer<DownloadingViewController> tab;
  std::shared_ptr<DownloadedInfoTable> table;
};
