// What the finished and converted lists say on a real X display, in English and Japanese, when their
// records load slowly or cannot be read, and when a converted file cannot be deleted: the words are the
// state's and none is cut short. Pictures (build/screenshots/list-<state>-<language>.png) are kept for a
// person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/CutTexts.h"
#include "Controllers/FinishedListFixture.h"
#include "Platform/NotificationCenter.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/SQLService.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace FinishedList;

namespace {

QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

QString pictureFolder() {
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  return folder;
}

// The whole screen, so that an alert shows over the list it belongs to; once the layouts have followed
// the texts.
bool saveScreen(const QString& name) {
  QTest::qWait(200);
  QApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(0).save(pictureFolder() + "/" + name);
}

class ListOutcomesDisplay : public Fixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    converted = ConvertedInfoTable::sharedInDataFolder();
    converted->updateTableDate();
    raw->exec("DELETE FROM ConvertedInfo");
    SwitchLanguageUtil::setLanguage(GetParam());
  }
  void TearDown() override {
    SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
    if (convertedTab) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return !convertedTab->isDeleting() && !convertedTab->isLoading(); }, kWait));
    }
    convertedTab.reset();
    Fixture::TearDown();
    SwitchLanguageUtil::setLanguage("en");
  }

  std::shared_ptr<ConvertedInfoTable> converted;
  std::unique_ptr<ConvertedViewController> convertedTab;
};

}  // namespace

TEST_P(ListOutcomesDisplay, TheCountLineSaysThatRecordsLoadOrCannotBeRead) {
  const QString language = GetParam();
  add("夏祭りの花火 — 東京湾 2026");
  add("Harbour lights at dusk");
  add("Night piano live");
  open(QSize(900, 420));
  QLabel* count = screen->itemsCountLabel();
  const QString three = "3 " + L("items_title");
  ASSERT_EQ(count->text(), three);

  // Another program holds the database: the last rows stay while the load waits for it.
  raw->exec("BEGIN EXCLUSIVE");
  screen->hide();
  screen->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen, Waits::kBound));
  QTest::qWait(300);
  ASSERT_TRUE(screen->isLoading());
  EXPECT_EQ(count->text(), three + " · " + L("list_loading_label"));
  EXPECT_TRUE(saveScreen("list-loading-" + language + ".png"));
  EXPECT_TRUE(CutTexts::noneIn(screen));

  // Held past the busy wait: the load fails, and the count line says so beside the rows it could not renew.
  raw->exec("ROLLBACK");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, kWait));
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(100));
  raw->exec("BEGIN EXCLUSIVE");
  QSignalSpy failed(screen.data(), &DownloadedViewController::downloadedInfosLoadFailed);
  screen->hide();
  screen->show();
  ASSERT_TRUE(failed.wait(kWait));
  EXPECT_EQ(shown().size(), 3);
  EXPECT_EQ(count->text(), three + " · " + L("list_load_failed_label"));
  EXPECT_TRUE(saveScreen("list-load-failed-" + language + ".png"));
  EXPECT_TRUE(CutTexts::noneIn(screen));
  raw->exec("ROLLBACK");
}

TEST_P(ListOutcomesDisplay, ASearchThatMatchesNothingCountsNoItemsInTheLanguagesOwnWords) {
  const QString language = GetParam();
  add("Harbour lights at dusk");
  add("Night piano live");
  open(QSize(900, 420));
  typeSearch("no title holds this");
  ASSERT_TRUE(shown().isEmpty());
  EXPECT_EQ(screen->itemsCountLabel()->text(), language == "ja" ? QStringLiteral("0 件") : "0 items");
  EXPECT_TRUE(saveScreen("list-no-match-" + language + ".png"));
  EXPECT_TRUE(CutTexts::noneIn(screen));

  // Switched to the other language, the box and the list stay as they were.
  const QString other = language == "ja" ? "en" : "ja";
  QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
  SwitchLanguageUtil::setLanguage(other);
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  ASSERT_TRUE(loaded.wait(kWait));
  EXPECT_EQ(screen->searchTextField()->text(), "no title holds this");
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(screen->itemsCountLabel()->text(), other == "ja" ? QStringLiteral("0 件") : "0 items");
  EXPECT_TRUE(saveScreen("list-no-match-switched-to-" + other + ".png"));
  EXPECT_TRUE(CutTexts::noneIn(screen));
}

TEST_P(ListOutcomesDisplay, TheConvertedFileThatCannotBeDeletedIsNamedOverTheList) {
  const QString language = GetParam();
  QStringList files;
  for (const QString& title : {QStringLiteral("夜の港 Harbour at night"), QStringLiteral("Morning walk")}) {
    const QString path = folder + "/" + title + ".mp4";
    ASSERT_TRUE(TestEnvironment::writeFile(path, "converted"));
    converted->insert(
        ConvertedInfo(0, title, "Video", QUrl::fromLocalFile(path), 75, 9, 640, 360, std::nullopt), {});
    files << path;
  }
  // A folder that is not empty stands where the first file was: it cannot be removed, by root either.
  ASSERT_TRUE(QFile::remove(files[0]));
  ASSERT_TRUE(QDir().mkpath(files[0] + "/inside"));
  convertedTab = std::make_unique<ConvertedViewController>();
  convertedTab->resize(900, 420);
  convertedTab->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(convertedTab.get(), Waits::kBound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !convertedTab->isLoading(); }, kWait));
  ASSERT_EQ(convertedTab->tableDD()->numberOfRows(), 2);

  // The question is answered "Delete Files Too"; the alert that follows is looked at, then closed.
  QStringList told;
  bool pictured = false;
  bool cut = false;
  QTimer answerer;
  answerer.setInterval(20);
  QPointer<QMessageBox> seen;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == seen || !box->isVisible()) return;
    seen = box;
    told << box->informativeText();
    for (QAbstractButton* button : box->buttons()) {
      if (told.size() == 1 && button->text() == L("remove_file_title")) {
        button->click();
        return;
      }
    }
    cut = !CutTexts::noneIn(box);
    pictured = saveScreen("converted-not-removed-" + language + ".png");
    box->buttons().first()->click();
  });
  answerer.start();
  QTest::mouseClick(convertedTab->tableDD()->rowCell.value(0)->removeButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2 && !convertedTab->isDeleting(); }, kWait));
  EXPECT_TRUE(ShellTestSupport::namesFiles(told.at(1), L("files_not_removed_label"), {files[0]}))
      << told.at(1).toStdString();
  EXPECT_TRUE(pictured);
  EXPECT_FALSE(cut);
  EXPECT_EQ(convertedTab->tableDD()->numberOfRows(), 2);
  EXPECT_EQ(convertedTab->itemCountLabel->text(), "2 " + L("items_title"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ListOutcomesDisplay, ::testing::Values("en", "ja"),
                         [](const auto& info) { return std::string(info.param); });
