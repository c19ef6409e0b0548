// The finished-downloads and converted-files lists as a user meets them: the delete question answered from
// the keyboard, the words of that question, the count while records load and when they cannot be read, the
// list reading again on its own after a load that failed, the search box across a language change, a delete
// whose file stays on disk (in both lists), the checks when the tab goes, and the row menu opened by a
// right-click (offscreen, on a real SQLite file and real files).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <thread>

#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/FinishedListFixture.h"
#include "Controllers/ListCount.h"
#include "Controllers/ListLoadRetry.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/HoverButton.h"
#include "Platform/NotificationCenter.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/SQLService.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/StandInOpener.h"

using namespace FinishedList;

namespace {

QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

// Changes the language as the menu does.
void switchLanguage(const QString& code) {
  SwitchLanguageUtil::setLanguage(code);
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
}

// Answers every question as it opens with one key, pressed where the keyboard focus is, as a user does; and
// keeps what each question said.
class KeyAnswerer {
 public:
  struct Question {
    QString text;
    QString informativeText;
    QStringList buttons;  // left to right
  };

  explicit KeyAnswerer(Qt::Key key) : key_(key) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }
  QList<Question> questions() const { return questions_; }

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == answered_ || !box->isVisible()) return;
    answered_ = box;
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    Question question{box->text(), box->informativeText(), {}};
    for (QAbstractButton* button : buttons) question.buttons << button->text();
    questions_ << question;
    QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(focus, key_);
  }

  Qt::Key key_;
  QTimer timer_;
  QPointer<QMessageBox> answered_;
  QList<Question> questions_;
};

class ListsTest : public Fixture {
 protected:
  // A list's records made unreadable: another program holds the database (busy), or the list's table is
  // not where the program looks for it; and made readable again.
  void breakList(bool finished, bool busy) {
    raw->exec(busy ? "BEGIN EXCLUSIVE" : "ALTER TABLE " + listTable(finished) + " RENAME TO Aside");
  }
  void mendList(bool finished, bool busy) {
    raw->exec(busy ? "ROLLBACK" : "ALTER TABLE Aside RENAME TO " + listTable(finished));
  }
  static std::string listTable(bool finished) { return finished ? "DownloadedInfo" : "ConvertedInfo"; }

  void SetUp() override {
    Fixture::SetUp();
    converted = ConvertedInfoTable::sharedInDataFolder();
    converted->updateTableDate();
    raw->exec("DELETE FROM ConvertedInfo");
  }
  void TearDown() override {
    if (convertedTab) {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return !convertedTab->isDeleting() && !convertedTab->isLoading(); }, kWait));
    }
    convertedTab.reset();
    Fixture::TearDown();
  }

  // A converted file on disk with its record, and a thumbnail picture beside it when asked; returns its
  // path (the thumbnail's is the path with ".png" after it).
  QString addConverted(const QString& title, bool withThumbnail = false) {
    const QString path = folder + "/" + title + ".mp4";
    EXPECT_TRUE(TestEnvironment::writeFile(path, "converted"));
    std::optional<QUrl> thumbnail;
    if (withThumbnail) {
      QImage picture(16, 9, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      EXPECT_TRUE(picture.save(path + ".png"));
      thumbnail = QUrl::fromLocalFile(path + ".png");
    }
    bool stored = false;
    converted->insert(ConvertedInfo(0, title, "Video", QUrl::fromLocalFile(path), 75, 9, 640, 360, thumbnail),
                      [&](bool ok, const QString&) { stored = ok; });
    EXPECT_TRUE(stored);
    return path;
  }

  // The finished or the converted list on screen with two records: its count and its number of rows.
  struct ShownList {
    QLabel* count = nullptr;
    std::function<int()> rows;
  };
  ShownList showListOfTwo(bool finished) {
    if (finished) {
      add("one");
      add("two");
      open();
      return {screen->itemsCountLabel(), [this] { return int(shown().size()); }};
    }
    addConverted("one");
    addConverted("two");
    showConverted();
    return {convertedTab->itemCountLabel, [this] { return convertedTab->tableDD()->numberOfRows(); }};
  }

  // Shows the converted tab afresh, as switching to it does, and waits for its rows.
  void showConverted() {
    if (!convertedTab) {
      convertedTab = std::make_unique<ConvertedViewController>();
      convertedTab->resize(900, 600);
    }
    convertedTab->hide();
    convertedTab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !convertedTab->isLoading(); }, kWait));
  }

  int convertedRecords() { return int(converted->selectAll().size()); }
  QStringList convertedTitles() const {
    QStringList titles;
    const ConvertedMediaDD* shown = convertedTab->tableDD();
    for (int row = 0; row < shown->numberOfRows(); ++row) titles << shown->recordAt(row)->title;
    return titles;
  }
  QStringList storedConvertedTitles() {
    QStringList titles;
    for (const auto& info : converted->selectAll()) titles << info->title;
    return titles;
  }

  std::shared_ptr<ConvertedInfoTable> converted;
  std::unique_ptr<ConvertedViewController> convertedTab;
};

}  // namespace

TEST_F(ListsTest, ReturnOrEscapeInTheDeleteQuestionLosesNothing) {
  struct Case {
    const char* name;
    bool finished;  // the finished list, else the converted one
    bool checked;   // the bottom button's delete of the checked rows, else a row's own delete button
    const char* language;
    const char* question;  // the question's key
  };
  const Case cases[] = {
      {"finished, one row", true, false, "en", "remove_item_title"},
      {"finished, checked rows", true, true, "en", "remove_items_title"},
      {"converted, one row", false, false, "en", "converted_remove_item_title"},
      {"converted, checked rows", false, true, "en", "converted_remove_items_title"},
      {"converted, one row, Japanese", false, false, "ja", "converted_remove_item_title"},
      {"converted, checked rows, Japanese", false, true, "ja", "converted_remove_items_title"},
  };
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? ", Return" : ", Escape"));
      TearDown();
      SetUp();
      SwitchLanguageUtil::setLanguage(c.language);
      QStringList files;
      if (c.finished) {
        files << add("first").media << add("second").media;
        open();
        if (c.checked) screen->selectAllAction();
      } else {
        files << addConverted("first") << addConverted("second");
        showConverted();
        if (c.checked) {
          for (int row : {0, 1})
            QTest::mouseClick(convertedTab->tableDD()->rowCell.value(row), Qt::LeftButton);
        }
      }
      KeyAnswerer answerer(key);
      if (c.finished) {
        QTest::mouseClick(
            c.checked ? static_cast<QWidget*>(screen->multiDeleteButton()) : cell(0)->deleteButton(),
            Qt::LeftButton);
      } else {
        QTest::mouseClick(c.checked ? static_cast<QWidget*>(convertedTab->deleteButton)
                                    : convertedTab->tableDD()->rowCell.value(0)->removeButton,
                          Qt::LeftButton);
      }
      // The answer is known when the click returns: a delete would have started sliding its row out.
      ASSERT_EQ(answerer.questions().size(), 1);
      if (c.finished) {
        for (const qint64 id : shown()) EXPECT_FALSE(screen->isRemoving(id));
      } else {
        EXPECT_FALSE(convertedTab->isDeleting());
      }

      const KeyAnswerer::Question asked = answerer.questions().first();
      EXPECT_EQ(asked.informativeText, L(c.question));
      EXPECT_EQ(asked.buttons,
                (QStringList{L("cancel_title"), L("only_remove_title"), L("remove_file_title")}))
          << "the buttons keep their order and texts";
      for (const QString& file : files) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
      if (c.finished) {
        EXPECT_EQ(shown().size(), 2);
        EXPECT_EQ(table->searchKeyForDownloadedInfo("select * from DownloadedInfo").size(), 2);
      } else {
        EXPECT_EQ(convertedTab->tableDD()->numberOfRows(), 2);
        EXPECT_EQ(convertedRecords(), 2);
      }
    }
  }
  // The converted list asks about converted files, not downloads, in both languages.
  for (const char* language : {"en", "ja"}) {
    SwitchLanguageUtil::setLanguage(language);
    for (const char* key : {"converted_remove_item_title", "converted_remove_items_title"}) {
      EXPECT_NE(L(key), L("remove_item_title")) << language;
      EXPECT_NE(L(key), L("remove_items_title")) << language;
      EXPECT_NE(L(key), QString::fromUtf8(key)) << language;
    }
    EXPECT_NE(L("converted_remove_item_title"), L("converted_remove_items_title")) << language;
  }
}

// The count under both lists and on their delete buttons, in each language's own form of the word: English
// says "item" for one alone, Japanese has one form for every number.
TEST(ListCount, SaysEachNumberInTheLanguagesOwnForm) {
  struct Case {
    qsizetype count;
    const char* language;
    QString text;
  };
  const Case cases[] = {
      {0, "en", "0 items"}, {1, "en", "1 item"}, {2, "en", "2 items"}, {1234, "en", "1234 items"},
      {0, "ja", "0 件"},    {1, "ja", "1 件"},   {2, "ja", "2 件"},    {1234, "ja", "1234 件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
    SwitchLanguageUtil::setLanguage(c.language);
    EXPECT_EQ(ListCount::itemsText(c.count), c.text);
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(ListsTest, TheSearchBoxAndTheFinishedListAlwaysAgree) {
  add("one");
  add("two");
  open();
  typeSearch("two");
  ASSERT_EQ(shown().size(), 1);
  EXPECT_EQ(screen->itemsCountLabel()->text(), "1 item");
  typeSearch("nothing like it");
  ASSERT_EQ(shown().size(), 0);
  EXPECT_EQ(screen->itemsCountLabel()->text(), "0 items");

  // A new language keeps what the user typed and what the list shows, a search that matches nothing too,
  // and the sort chosen, which its button says in the new language.
  typeSearch("");
  chooseSort("Name");
  const QList<qint64> byName = shown();
  ASSERT_EQ(byName.size(), 2);
  for (const char* typed : {"nothing like it", "o"}) {
    SCOPED_TRACE(typed);
    typeSearch(typed);
    const QList<qint64> before = shown();
    for (const char* language : {"ja", "en"}) {
      QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
      switchLanguage(language);
      EXPECT_EQ(screen->searchTextField()->text(), typed);
      EXPECT_EQ(shown(), before) << "at once, before the records are read again";
      ASSERT_TRUE(loaded.wait(kWait));
      EXPECT_EQ(screen->searchTextField()->text(), typed);
      EXPECT_EQ(shown(), before);
      EXPECT_EQ(screen->itemsCountLabel()->text(), ListCount::itemsText(int(before.size())));
      EXPECT_EQ(screen->sortByButton()->text(), L("Name"));
      EXPECT_EQ(screen->searchTextField()->placeholderText(), "Search");
    }
  }
  EXPECT_EQ(shown(), byName);

  // Showing the tab again empties the box, and with it the search.
  typeSearch("one");
  ASSERT_EQ(shown().size(), 1);
  reappear();
  EXPECT_TRUE(screen->searchTextField()->text().isEmpty());
  EXPECT_EQ(shown().size(), 2);
  EXPECT_EQ(screen->itemsCountLabel()->text(), "2 " + L("items_title"));
}

TEST_F(ListsTest, WhileRecordsLoadTheCountSaysSoAndItCountsTheRowsShown) {
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished list" : "converted list");
    TearDown();
    SetUp();
    const ShownList onScreen = showListOfTwo(finished);
    QLabel* count = onScreen.count;
    const std::function<int()>& rows = onScreen.rows;
    std::function<void()> showAgain;
    std::function<bool()> loading;
    if (finished) {
      loading = [&] {
        QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
        return !loaded.wait(300);
      };
      showAgain = [&] {
        screen->hide();
        screen->show();
      };
    } else {
      loading = [&] {
        QTest::qWait(300);
        return convertedTab->isLoading();
      };
      showAgain = [&] {
        convertedTab->hide();
        convertedTab->show();
      };
    }
    const QString two = "2 " + L("items_title");
    EXPECT_EQ(count->text(), two);

    // Another program holds the database: the load waits for it, with the rows of the last load shown.
    raw->exec("BEGIN EXCLUSIVE");
    showAgain();
    EXPECT_TRUE(loading());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(count->text(), two + " · " + L("list_loading_label"));
    switchLanguage("ja");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(count->text(), "2 " + L("items_title") + " · " + L("list_loading_label"))
        << "in the new language";
    raw->exec("ROLLBACK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text() == "2 " + L("items_title"); }, kWait))
        << count->text().toStdString();
    switchLanguage("en");
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text() == two; }, kWait));
  }

  // A tab's first load, with no row to show yet.
  add("one");
  add("two");
  raw->exec("BEGIN EXCLUSIVE");
  DownloadedViewController fresh;
  fresh.show();
  ConvertedViewController freshConverted;
  freshConverted.show();
  QTest::qWait(300);
  EXPECT_EQ(fresh.itemsCountLabel()->text(), L("list_loading_label"));
  EXPECT_EQ(freshConverted.itemCountLabel->text(), L("list_loading_label"));
  raw->exec("ROLLBACK");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return fresh.itemsCountLabel()->text() == "2 " + L("items_title") && !freshConverted.isLoading();
      },
      kWait));
  EXPECT_EQ(freshConverted.itemCountLabel->text(), "2 " + L("items_title"));
}

TEST_F(ListsTest, AFinishedFileThatCannotBeDeletedIsNamedAndAMediaFileKeepsItsRecord) {
  struct Case {
    const char* name;
    bool multiple;
    bool coverStuck;  // the cover picture cannot be removed, else the media file
  };
  const Case cases[] = {
      {"one row", false, false},
      {"checked rows", true, false},
      {"one row whose cover stays", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const Made stuck = add("stuck");
    const Made fine = add("fine");
    // A file that cannot be removed. The tests may run as root, whom a read-only folder does not stop: a
    // folder that is not empty stands where the file was.
    const QString stuckFile = c.coverStuck ? stuck.cover : stuck.media;
    ASSERT_TRUE(QFile::remove(stuckFile));
    ASSERT_TRUE(QDir().mkpath(stuckFile + "/inside"));
    open();
    QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
    LogCapture log;
    ShellTestSupport::AlertAnswerer answerer(L("remove_file_title"));
    if (c.multiple) {
      screen->selectAllAction();
      QTest::mouseClick(screen->multiDeleteButton(), Qt::LeftButton);
    } else {
      QTest::mouseClick(cell(screen->finishDetailDD()->rowOfID(stuck.id))->deleteButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(finished.wait(kWait));
    QTest::qWait(50);

    ASSERT_EQ(answerer.alerts().size(), 2) << "the question, then what stayed";
    const auto told = answerer.alerts().at(1);
    EXPECT_EQ(told.text, L("notice_label"));
    EXPECT_TRUE(ShellTestSupport::namesFiles(told.informativeText, L("files_not_removed_label"), {stuckFile}))
        << told.informativeText.toStdString();
    EXPECT_EQ(log.errorLines().filter(stuckFile).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stuckFile));

    // A record describes a file on disk: with its media file it stays, in the database and in the list.
    const bool recordStays = !c.coverStuck;
    EXPECT_EQ(rowsInDatabase(stuck.id), recordStays ? 1 : 0);
    EXPECT_EQ(rowsInDatabase(stuck.id, "DownloadedMetaInfo", "relatedID"), recordStays ? 1 : 0);
    EXPECT_EQ(shown().contains(stuck.id), recordStays);
    EXPECT_EQ(QFileInfo::exists(stuck.media), recordStays);
    EXPECT_FALSE(screen->isRemoving(stuck.id));
    // The other checked record went with its files.
    EXPECT_EQ(rowsInDatabase(fine.id), c.multiple ? 0 : 1);
    EXPECT_EQ(shown().contains(fine.id), !c.multiple);
    EXPECT_EQ(QFileInfo::exists(fine.media), !c.multiple);
    const int left = int(shown().size());
    EXPECT_EQ(left, (recordStays ? 1 : 0) + (c.multiple ? 0 : 1));
    EXPECT_EQ(screen->itemsCountLabel()->text(), ListCount::itemsText(left));
    // Every row is back in place.
    for (int row : screen->tableView()->boundRows()) EXPECT_EQ(screen->tableView()->rowWidget(row)->x(), 0);
  }
}

TEST_F(ListsTest, AConvertedFileThatCannotBeDeletedIsNamedAndAMediaFileKeepsItsRecord) {
  struct Case {
    const char* name;
    bool multiple;
    bool thumbnailStuck;  // the thumbnail cannot be removed, else the converted file
    const char* language;
  };
  const Case cases[] = {
      {"one row", false, false, "en"},
      {"checked rows", true, false, "en"},
      {"one row whose thumbnail stays", false, true, "en"},
      {"checked rows, Japanese", true, false, "ja"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SwitchLanguageUtil::setLanguage(c.language);
    const QString stuck = addConverted("stuck", true);
    const QString fine = addConverted("fine", true);
    // As for the finished list: a folder that is not empty stands where the file was, which stops root too.
    const QString stuckFile = c.thumbnailStuck ? stuck + ".png" : stuck;
    ASSERT_TRUE(QFile::remove(stuckFile));
    ASSERT_TRUE(QDir().mkpath(stuckFile + "/inside"));
    showConverted();
    ASSERT_EQ(convertedTitles(), (QStringList{"stuck", "fine"}));
    LogCapture log;
    ShellTestSupport::AlertAnswerer answerer(L("remove_file_title"));
    if (c.multiple) {
      for (int row : {0, 1}) QTest::mouseClick(convertedTab->tableDD()->rowCell.value(row), Qt::LeftButton);
      QTest::mouseClick(convertedTab->deleteButton, Qt::LeftButton);
    } else {
      QTest::mouseClick(convertedTab->tableDD()->rowCell.value(0)->removeButton, Qt::LeftButton);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return answerer.alerts().size() >= 2 && !convertedTab->isDeleting(); }, kWait))
        << "the question, then what stayed";
    QTest::qWait(50);

    ASSERT_EQ(answerer.alerts().size(), 2);
    const auto told = answerer.alerts().at(1);
    EXPECT_EQ(told.text, L("notice_label"));
    EXPECT_TRUE(ShellTestSupport::namesFiles(told.informativeText, L("files_not_removed_label"), {stuckFile}))
        << told.informativeText.toStdString();
    EXPECT_EQ(told.buttons, QStringList{L("ok_title")});
    EXPECT_EQ(log.errorLines().filter(stuckFile).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stuckFile));

    // A record describes a file on disk: with its converted file it stays, in the database and in the list.
    const bool recordStays = !c.thumbnailStuck;
    QStringList left;
    if (recordStays) left << "stuck";
    if (!c.multiple) left << "fine";
    EXPECT_EQ(storedConvertedTitles(), left);
    EXPECT_EQ(convertedTitles(), left);
    EXPECT_EQ(QFileInfo::exists(stuck), recordStays);
    EXPECT_EQ(QFileInfo::exists(fine), !c.multiple);
    EXPECT_EQ(QFileInfo::exists(fine + ".png"), !c.multiple);
    EXPECT_EQ(convertedTab->itemCountLabel->text(), ListCount::itemsText(left.size()));
    // Every row is back in place and unchecked.
    for (const auto& cell : convertedTab->tableDD()->rowCell) {
      EXPECT_FALSE(cell->graphicsEffect());
      EXPECT_EQ(cell->x(), 0);
      EXPECT_FALSE(cell->checkState);
    }
    EXPECT_TRUE(convertedTab->deleteButton->isHidden());
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(ListsTest, AListWhoseRecordsCannotBeReadSaysSoUntilALoadWorks) {
  // The busy wait of the program is long; another program holds the database past a short one here.
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(150));
  struct Case {
    const char* name;
    bool finished;  // the finished list, else the converted one
    bool busy;      // another program holds the database, else its table cannot be read
  };
  const Case cases[] = {
      {"finished list, database held", true, true},
      {"finished list, table unreadable", true, false},
      {"converted list, database held", false, true},
      {"converted list, table unreadable", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto breakDatabase = [&] { breakList(c.finished, c.busy); };
    const auto mendDatabase = [&] { mendList(c.finished, c.busy); };
    QLabel* count = nullptr;
    std::function<int()> rows;
    std::function<void()> showAgain;  // and wait for the load's end
    std::function<QString()> failureLogged;
    LogCapture log;
    if (c.finished) {
      add("one");
      add("two");
      open();
      count = screen->itemsCountLabel();
      rows = [&] { return int(shown().size()); };
      showAgain = [&] {
        screen->hide();
        screen->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, kWait));
      };
    } else {
      addConverted("one");
      addConverted("two");
      showConverted();
      count = convertedTab->itemCountLabel;
      rows = [&] { return convertedTab->tableDD()->numberOfRows(); };
      showAgain = [&] { showConverted(); };
    }
    const QString two = "2 " + L("items_title");
    ASSERT_EQ(count->text(), two);
    const int errorsBefore = int(log.errorLines().size());

    // The rows of the last load stay, and the count says that the list could not be read again.
    breakDatabase();
    showAgain();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(count->text(), two + " · " + L("list_load_failed_label"));
    EXPECT_GE(log.errorLines().size(), errorsBefore + 1);
    EXPECT_EQ(log.errorLines().filter("could not be read").size(), 1)
        << log.errorLines().join("\n").toStdString();

    // In the other language too (a language change loads again, and fails again).
    switchLanguage("ja");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return count->text() == "2 " + L("items_title") + " · " + L("list_load_failed_label"); },
        kWait))
        << count->text().toStdString();
    EXPECT_NE(L("list_load_failed_label"), "list_load_failed_label");
    switchLanguage("en");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return count->text() == two + " · " + L("list_load_failed_label"); }, kWait));

    // A load that works shows the rows and the count again.
    mendDatabase();
    showAgain();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(count->text(), two);
  }

  // A tab's first load, with no row to show: the count line is the failure alone.
  add("one");
  raw->exec("BEGIN EXCLUSIVE");
  DownloadedViewController fresh;
  fresh.show();
  ConvertedViewController freshConverted;
  freshConverted.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fresh.isLoading() && !freshConverted.isLoading(); }, kWait));
  EXPECT_EQ(fresh.itemsCountLabel()->text(), L("list_load_failed_label"));
  EXPECT_EQ(freshConverted.itemCountLabel->text(), L("list_load_failed_label"));
  raw->exec("ROLLBACK");
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
}

// A load could not read the records: while the list is shown it tries again on its own, saying that it
// could not be read until a try works, and then shows the rows and the count with no action of the user. A
// hidden list does not try: its next appearance loads anyway.
TEST_F(ListsTest, AListThatCouldNotBeReadReadsAgainOnItsOwnUntilALoadWorks) {
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(150));
  ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds(50));
  struct Case {
    const char* name;
    bool finished;   // the finished list, else the converted one
    bool firstLoad;  // the list's first load fails, else a later one with rows on screen
    bool busy;       // another program holds the database, else its table cannot be read
  };
  const Case cases[] = {
      {"finished list, first load, database held", true, true, true},
      {"finished list, later load, table unreadable", true, false, false},
      {"converted list, first load, database held", false, true, true},
      {"converted list, later load, table unreadable", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto breakDatabase = [&] { breakList(c.finished, c.busy); };
    const auto mendDatabase = [&] { mendList(c.finished, c.busy); };
    for (const char* title : {"one", "two"}) {
      if (c.finished) {
        add(title);
      } else {
        addConverted(title);
      }
    }
    if (!c.firstLoad) {
      if (c.finished) {
        open();
      } else {
        showConverted();
      }
    }
    breakDatabase();
    QWidget* list = nullptr;
    if (c.finished) {
      if (!screen) screen = new DownloadedViewController;
      list = screen;
    } else {
      if (!convertedTab) convertedTab = std::make_unique<ConvertedViewController>();
      list = convertedTab.get();
    }
    list->resize(900, 600);
    const auto failedSpy = c.finished
                               ? std::make_unique<QSignalSpy>(
                                     screen.data(), &DownloadedViewController::downloadedInfosLoadFailed)
                               : std::make_unique<QSignalSpy>(
                                     convertedTab.get(), &ConvertedViewController::convertedInfosLoadFailed);
    QSignalSpy& failed = *failedSpy;
    const auto loading = [&] { return c.finished ? screen->isLoading() : convertedTab->isLoading(); };
    const auto rows = [&] {
      if (c.finished) return int(shown().size());
      return convertedTab->tableDD() ? int(convertedTab->tableDD()->numberOfRows()) : 0;
    };
    QLabel* count = c.finished ? screen->itemsCountLabel() : convertedTab->itemCountLabel.data();
    LogCapture log;
    list->hide();
    list->show();
    ASSERT_TRUE(failed.wait(kWait));
    const QString saysFailed =
        (c.firstLoad ? QString() : "2 " + L("items_title") + " · ") + L("list_load_failed_label");
    EXPECT_EQ(count->text(), saysFailed);

    // Tries made while the records stay unreadable change nothing on screen, and log nothing more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() >= 3; }, kWait)) << failed.count();
    EXPECT_EQ(count->text(), saysFailed);
    EXPECT_EQ(rows(), c.firstLoad ? 0 : 2);
    EXPECT_EQ(log.errorLines().filter("could not be read").size(), 1)
        << log.errorLines().join("\n").toStdString();

    // Nobody sees a hidden list: it stops trying.
    list->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading(); }, kWait));
    const qsizetype whenHidden = failed.count();
    QTest::qWait(300);
    EXPECT_EQ(failed.count(), whenHidden);

    // Shown again it loads, fails, and tries again until the records can be read. Only a load that works
    // takes the words away.
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() >= whenHidden + 2; }, kWait));
    mendDatabase();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->text() == "2 " + L("items_title"); }, kWait))
        << count->text().toStdString();
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(c.finished ? screen->loadFailed() : convertedTab->loadFailed());
  }
  ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds(0));
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
}

// Records stored while another program holds the database wait for it, as the recording of a finished
// download or conversion does; once it lets go, the list on screen shows every one of them, whichever of
// them its own tries to read came between, and its count says as many. So does a record stored later while
// the list is on screen.
TEST_F(ListsTest, RecordsStoredWhileTheDatabaseWasHeldAllShowOnceItIsFree) {
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(150));
  ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds(50));
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished list" : "converted list");
    TearDown();
    SetUp();
    const ShownList onScreen = showListOfTwo(finished);
    QLabel* count = onScreen.count;
    const std::function<int()>& rows = onScreen.rows;
    QWidget* list = finished ? static_cast<QWidget*>(screen.data()) : convertedTab.get();
    // Each record as the recording stores it, on a thread of its own: the list learns of it only from the
    // database.
    const auto store = [&](const QString& title) {
      const QString media = folder + "/" + title + ".mp4";
      TestEnvironment::writeFile(media, "media");
      return std::thread([this, finished, title, media] {
        if (finished) {
          table->insert(
              DownloadedInfo(0, std::nullopt, std::nullopt, title, "Video", media, 60, 5, "720p,,"));
        } else {
          converted->insert(
              ConvertedInfo(0, title, "Video", QUrl::fromLocalFile(media), 60, 5, 640, 360, std::nullopt),
              [](bool, const QString&) {});
        }
      });
    };
    const auto says = [&](int n) {
      return count->text() == QString::number(n) + " " + L("items_title") && rows() == n;
    };

    raw->exec("BEGIN EXCLUSIVE");
    list->hide();
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text().contains(L("list_load_failed_label")); }, kWait))
        << count->text().toStdString();
    // The stores wait for the database as long as it takes, and so do the list's tries from now on.
    SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(kWait));
    std::thread three = store("three");
    std::thread four = store("four");
    QTest::qWait(200);
    raw->exec("ROLLBACK");
    three.join();
    four.join();
    {
      // Let go at once: a statement left open holds the database for reading.
      SQLite::Statement all(
          *raw, finished ? "SELECT count(*) FROM DownloadedInfo" : "SELECT count(*) FROM ConvertedInfo");
      ASSERT_TRUE(all.executeStep());
      ASSERT_EQ(all.getColumn(0).getInt(), 4);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return says(4); }, kWait))
        << count->text().toStdString() << ", " << rows() << " rows";
    EXPECT_FALSE(count->text().contains(L("list_load_failed_label")));

    std::thread five = store("five");
    five.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return says(5); }, kWait))
        << count->text().toStdString() << ", " << rows() << " rows";
    SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(150));
  }
  ListLoadRetry::setIntervalForTesting(std::chrono::milliseconds(0));
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
}

TEST_F(ListsTest, LeavingTheFinishedTabClearsItsChecks) {
  add("one");
  add("two");
  add("three");
  DownloaderViewController* home = openInDownloader();
  ASSERT_TRUE(home);
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->tabViewController()->currentIndex() == 1; }, kWait));
  for (int row : {0, 2}) QTest::mouseClick(cell(row)->titleLabel(), Qt::LeftButton);
  ASSERT_EQ(screen->multiSelectSet.size(), 2);
  ASSERT_FALSE(screen->multiDeleteButton()->isHidden());

  home->switchTab(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isHidden(); }, kWait));
  EXPECT_TRUE(screen->multiSelectSet.isEmpty());
  EXPECT_FALSE(screen->isSelectAll);
  for (int row : {0, 1, 2}) EXPECT_FALSE(cell(row)->checkState()) << row;
  EXPECT_TRUE(screen->multiDeleteButton()->isHidden());
  EXPECT_TRUE(screen->addToConvertButton()->isHidden());

  QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
  home->switchTab(1);
  ASSERT_TRUE(loaded.wait(kWait));
  for (int row : {0, 1, 2}) EXPECT_FALSE(cell(row)->checkState()) << row;
  // A click checks one row again, from nothing.
  QTest::mouseClick(cell(1)->titleLabel(), Qt::LeftButton);
  EXPECT_EQ(screen->multiDeleteButton()->text(), L("delete_title") + " 1 " + L("item_title"));
}

TEST_F(ListsTest, ARightClickOnAFinishedRowOpensItsMenuAndEachItemActsOnThatRow) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no file manager to ask: the opener opens the folder
  const StandInOpener opener(StandInOpener::Kind::Succeeds);
  const Made a = add("a");
  const Made b = add("b");
  const Made c = add("c");
  open();
  ASSERT_EQ(shown(), (QList<qint64>{c.id, b.id, a.id}));

  // Right-clicks the row showing the record, as the platform delivers it, and chooses the menu item.
  const auto rightClickAndChoose = [&](qint64 id, const QString& item) {
    const int row = screen->finishDetailDD()->rowOfID(id);
    QWidget* rowWidget = screen->tableView()->rowWidget(row);
    QString offered;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      chooser.stop();
      for (QAction* action : menu->actions()) {
        offered += action->text() + "|";
        if (action->text() == item) {
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
      }
    });
    chooser.start();
    QWindow* window = screen->windowHandle();
    const QPoint at = rowWidget->mapTo(screen, QPoint(rowWidget->width() / 3, rowWidget->height() / 2));
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    EXPECT_EQ(offered,
              L("Remove from List") + "|" + L("Add to Convert List") + "|" + L("Reveal in Finder") + "|");
  };

  rightClickAndChoose(b.id, L("Add to Convert List"));
  EXPECT_EQ(AddToConvertServiceConfigure::shared().toHandleURLs, QSet<QUrl>{QUrl::fromLocalFile(b.media)});

  rightClickAndChoose(a.id, L("Reveal in Finder"));
  ASSERT_TRUE(QTest::qWaitFor([] { return Workspace::revealsUnderWay() == 0; }, kWait));
  EXPECT_EQ(opener.calls(), QStringList{StandInOpener::addressOfFolder(QFileInfo(a.media).absolutePath())});
  EXPECT_EQ(AddToConvertServiceConfigure::shared().toHandleURLs.size(), 1);

  QSignalSpy finished(screen.data(), &DownloadedViewController::deleteFinished);
  ShellTestSupport::AlertAnswerer answerer(L("only_remove_title"));
  rightClickAndChoose(c.id, L("Remove from List"));
  ASSERT_TRUE(finished.wait(kWait));
  ASSERT_EQ(answerer.alerts().size(), 1);
  EXPECT_EQ(answerer.alerts().first().informativeText, L("remove_item_title"));
  EXPECT_EQ(shown(), (QList<qint64>{b.id, a.id}));
  EXPECT_EQ(rowsInDatabase(c.id), 0);
  EXPECT_TRUE(QFileInfo::exists(c.media));
  EXPECT_EQ(opener.calls().size(), 1);
}
