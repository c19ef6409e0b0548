// A DASH download's row on a real X display while the loopback server sends it slowly, then stops sending:
// the row says how much of about what total has come, how fast and how long is left, while nothing comes
// that it waits for the server, and once bytes come again no time left until their rate is measured, in
// words of the language picked, none cut short. Then downloads that end
// while another program holds the history: every row stays, says that its file is saved and waits for the
// history, and the list counts them all. Pictures of each moment are kept
// (build/screenshots/downloading-row-<moment>-<language>.png) for a person to look at.
#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <chrono>

#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloadingTabFixture.h"
#include "Controllers/ListCount.h"
#include "CutTexts.h"
#include "Platform/NotificationCenter.h"
#include "Services/SQLService.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"

using namespace DownloadFixture;

namespace {

class DownloadingRowDisplay : public DownloadingTabTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
    server->setSendingStopped(false);
    DownloadingTabTest::TearDown();
    SwitchLanguageUtil::setLanguage("en");
  }

  void save(const QString& name) {
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    const QString path = folder + "/downloading-row-" + name + "-" + GetParam() + ".png";
    EXPECT_TRUE(home->grab().save(path)) << path.toStdString();
  }
};

TEST_P(DownloadingRowDisplay, ASlowDashDownloadAndItsStall) {
  SwitchLanguageUtil::setLanguage(GetParam());
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  const auto info = analyse(server->url("/youtube/dash1s/manifest.mpd"));
  ASSERT_TRUE(info);
  info->formatCodes = "0,1";
  info->streamCount = 2;
  info->videoQualityText = "240p";
  info->audioQualityText = "65kbps";
  info->targetExtension = "mp4";
  server->setThrottle(1500);
  tab->reloadList();
  tab->makeDownloadProcess(info);
  info->setDoneDelegate(tab, tab);
  DownloaderService::fileFormatDownload(info);
  tab->reloadList();

  const auto row = [&] { return tab->tableDD()->rowCell.value(info->taskID).data(); };
  const auto description = [&] {
    return row() && row()->descLabel() ? row()->descLabel()->text() : QString();
  };
  const QString downloading =
      SwitchLanguageUtil::localizedString("download_progress_label").section('%', 0, 0);
  // Five moments a few seconds apart, each once the row has moved on.
  for (int moment = 1; moment <= 5; ++moment) {
    const QString before = description();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return description().startsWith(downloading) && description() != before; }, kWait))
        << description().toStdString();
    QTest::qWait(1500);
    save(QStringLiteral("moment%1").arg(moment));
    EXPECT_TRUE(CutTexts::noneIn(home.get()));
  }

  server->setSendingStopped(true);
  const QString waiting = SwitchLanguageUtil::localizedString("download_stalled_label").section('%', 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return description().startsWith(waiting); }, kWait))
      << description().toStdString();
  QTest::qWait(2500);
  save("stalled");
  EXPECT_TRUE(description().endsWith(" - " + SwitchLanguageUtil::localizedString("unknown_title")))
      << description().toStdString();
  EXPECT_TRUE(CutTexts::noneIn(home.get()));

  // Sending again, at the same rate: the row knows no rate the bytes come at until it has measured one,
  // and says no time left rather than one made of the silence.
  server->setSendingStopped(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !description().startsWith(waiting); }, kWait));
  save("resumed");
  EXPECT_TRUE(description().startsWith(downloading) &&
              description().endsWith(" - " + SwitchLanguageUtil::localizedString("unknown_title")))
      << description().toStdString();
  server->setThrottle(0);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto s = info->state.load();
        return s == DownloaderTaskState::done || s == DownloaderTaskState::failed;
      },
      kWait));
  EXPECT_EQ(info->state.load(), DownloaderTaskState::done);
}

// One, two and three downloads end while another program holds the history, far longer than the database's
// own wait: each row says, as soon as its record is held up, that its file is saved and waits to be added
// to the history (its tooltip says why), stays through the list's reloads, and the count counts every row.
// Once the database is free each record is stored, once, and the rows go.
TEST_P(DownloadingRowDisplay, RowsWaitForTheHistoryWhileAnotherProgramHoldsIt) {
  SwitchLanguageUtil::setLanguage(GetParam());
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  table->updateTableData();  // opened before the other program takes its lock
  // Longer than the test: only a first try that gives up early lets a row say so while the hold lasts.
  SQLService::setBusyTimeoutForTesting(std::chrono::minutes(10));
  const QString waiting = SwitchLanguageUtil::localizedString("record_pending_label");
  const QString why = Qt::convertFromPlainText(SwitchLanguageUtil::localizedString("record_pending_tooltip"));
  for (const int ends : {1, 2, 3}) {
    SCOPED_TRACE(ends);
    auto holder = std::make_unique<SQLite::Database>((DataFolder::path() + "/db.sqlite3").toStdString(),
                                                     SQLite::OPEN_READWRITE);
    holder->exec("BEGIN EXCLUSIVE");
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    for (int n = 0; n < ends; ++n) {
      const auto info = analyse(server->url("/clip.mp4"));
      ASSERT_TRUE(info);
      info->formatCodes = "mp4";
      info->videoQualityText = "240p";
      info->targetExtension = "mp4";
      tab->reloadList();
      tab->makeDownloadProcess(info);
      info->setDoneDelegate(tab, tab);
      DownloaderService::fileFormatDownload(info);
      tab->reloadList();
      tasks << info;
    }
    const auto rowSays = [&](const std::shared_ptr<DownloaderInfo>& task) {
      const DownloadingCellView* row = tab->tableDD()->rowCell.value(task->taskID).data();
      return row && !row->isHidden() && row->descLabel()->text() == waiting &&
             row->descLabel()->toolTip() == why;
    };
    const auto said = [&] {
      QStringList rows;
      for (const auto& task : tasks) {
        const DownloadingCellView* row = tab->tableDD()->rowCell.value(task->taskID).data();
        rows << (row ? row->descLabel()->text() + " / " + row->descLabel()->toolTip() : QString("no row"));
      }
      return rows.join("\n").toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return std::all_of(tasks.begin(), tasks.end(), [&](const auto& task) { return rowSays(task); });
        },
        kWait))
        << said();
    // The list reads the task list again (another download starts or ends): the rows stay, and so do their
    // words and the count.
    tab->reloadList();
    for (const auto& task : tasks) EXPECT_TRUE(rowSays(task)) << task->taskID;
    EXPECT_EQ(tab->tableDD()->filterFiles.size(), ends);
    EXPECT_EQ(tab->itemCountLabel()->text(), ListCount::itemsText(ends));
    EXPECT_FALSE(tab->itemCountLabel()->isHidden());
    save(QStringLiteral("history-held-%1").arg(ends));
    EXPECT_TRUE(CutTexts::noneIn(home.get()));

    holder->exec("ROLLBACK");
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRowsHere() == ends * (ends + 1) / 2; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->tableDD()->filterFiles.isEmpty(); }, kWait));
    EXPECT_TRUE(tab->itemCountLabel()->isHidden());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, DownloadingRowDisplay, ::testing::Values("en", "ja"));

}  // namespace
