// A DASH download's row on a real X display while the loopback server sends it slowly, then stops sending:
// the row says how much of about what total has come, how fast and how long is left, while nothing comes
// that it waits for the server, and once bytes come again no time left until their rate is measured, in
// words of the language picked, none cut short. Pictures of five moments, of the stall and of the first
// moment after it are kept (build/screenshots/downloading-row-<moment>-<language>.png) for a person to look
// at.
#include <QDir>
#include <QLabel>
#include <QTest>

#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloadingTabFixture.h"
#include "CutTexts.h"
#include "Platform/NotificationCenter.h"
#include "Services/Support/SwitchLanguageUtil.h"

using namespace DownloadFixture;

namespace {

class DownloadingRowDisplay : public DownloadingTabTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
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

INSTANTIATE_TEST_SUITE_P(Languages, DownloadingRowDisplay, ::testing::Values("en", "ja"));

}  // namespace
