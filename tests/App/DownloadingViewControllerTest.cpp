// The downloading list, its rows, the tab's menu and folder choice, and the downloader home (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <thread>

#include "App/ConverterWindowController.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/StyledText.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/EventCounter.h"
#include "support/ShellTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// A text isolated as the rows show outside text.
QString iso(const QString& text) {
  return QStringLiteral("\u2068") + text + QStringLiteral("\u2069");
}

qint64 nextTaskID() {
  static qint64 id = 500000;
  return ++id;
}

std::shared_ptr<DownloaderInfo> task(DownloaderTaskState state,
                                     const QString& title = QStringLiteral("A clip")) {
  auto info = std::make_shared<DownloaderInfo>();
  info->taskID = nextTaskID();
  info->state = state;
  info->title = title;
  info->duration = 185;
  return info;
}

// A list view as the tab gives it to the data source.
struct ListFixture {
  ListFixture() {
    layout = new QVBoxLayout(&list);
    layout->addStretch(1);
    list.resize(900, 600);
    list.show();
    source = new DownloadingDetailDD(
        {}, [this](qint64 id) { deleted.append(id); }, &list);
    source->setListView(&list, layout);
  }
  QWidget list;
  QVBoxLayout* layout = nullptr;
  DownloadingDetailDD* source = nullptr;
  QList<qint64> deleted;
};

}  // namespace

TEST(DownloadingList, OnlyActiveTasksAreRowsAndEachKeepsItsWidget) {
  ListFixture f;
  const auto running = task(DownloaderTaskState::running, "Running one");
  const auto succeeded = task(DownloaderTaskState::succeeded, "Fetched one");
  const QList<std::shared_ptr<DownloaderInfo>> all = {task(DownloaderTaskState::created), running,
                                                      task(DownloaderTaskState::canceled), succeeded,
                                                      task(DownloaderTaskState::done)};
  f.source->reload(all);
  ASSERT_EQ(f.source->filterFiles, (QList<std::shared_ptr<DownloaderInfo>>{running, succeeded}));
  QPointer<DownloadingCellView> first = f.source->rowCell.value(running->taskID);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->pauseButton()->isHidden()) << "a running download can be paused before it reports";
  EXPECT_TRUE(first->isVisible());
  EXPECT_LT(first->y(), f.source->rowCell.value(succeeded->taskID)->y());

  f.source->reload(all);
  f.source->reload(all);
  EXPECT_EQ(f.source->rowCell.value(running->taskID), first);
  EXPECT_EQ(f.source->rowCell.size(), 2);
  EXPECT_FALSE(first->pauseButton()->isHidden());

  // A task that leaves the list never comes back to it: its row goes, cover and all.
  running->state = DownloaderTaskState::done;
  f.source->reload(all);
  EXPECT_EQ(f.source->filterFiles.size(), 1);
  EXPECT_FALSE(f.source->rowCell.contains(running->taskID));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first) << "the row of a task no longer listed is deleted";
  EXPECT_TRUE(f.source->rowCell.value(succeeded->taskID));

  f.source->filter("FETCHED");
  EXPECT_EQ(f.source->filterFiles, QList<std::shared_ptr<DownloaderInfo>>{succeeded});
  f.source->filter("nothing like it");
  EXPECT_TRUE(f.source->filterFiles.isEmpty());
}

// A title is outside text: decoded, on one line, cut to length, and isolated from the words around it, so
// that a direction override it carries reaches nothing beyond it; the tooltip holds it whole, isolated too.
// The page's description is shown the same way until the row has words of its own: a running download
// says from the start that it connects instead.
TEST(DownloadingList, RowsShowOutsideTextAsPlainTextCutToLengthAndIsolated) {
  struct Case {
    QString title;
    QString shown;    // inside the isolate, with " ..." after it when cut
    QString tooltip;  // inside the isolate
  };
  const QString fifty(50, 'a');
  const QString emoji = QString(49, 'b') + QString::fromUtf8("\xF0\x9F\x8E\xAC") + "c";  // a pair at 50/51
  const QString rlo = QStringLiteral("\u202E");
  const Case cases[] = {
      {fifty, iso(fifty), iso(fifty)},
      {fifty + "z", iso(fifty) + " ...", iso(fifty + "z")},
      {emoji, iso(QString(49, 'b')) + " ...", iso(emoji)},
      {"&lt;b&gt;x &amp; y", iso("<b>x & y"), iso("<b>x & y")},
      {rlo + "line1\nline2", iso("line1 line2"), iso("line1 line2")},
      {"a\r\n" + rlo + "b\u2066c", iso("a bc"), iso("a bc")},
  };
  ListFixture f;
  for (const DownloaderTaskState state : {DownloaderTaskState::succeeded, DownloaderTaskState::running}) {
    const bool running = state == DownloaderTaskState::running;
    SCOPED_TRACE(running ? "running" : "streams in");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title.toStdString());
      const auto info = task(state, c.title);
      info->mediaDescription = QString(61, 'd');
      f.source->reload({info});
      DownloadingCellView* row = f.source->rowCell.value(info->taskID);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->titleLabel()->text(), c.shown);
      EXPECT_EQ(row->titleLabel()->textFormat(), Qt::PlainText);
      EXPECT_EQ(row->titleLabel()->toolTip(), Qt::convertFromPlainText(c.tooltip));
      EXPECT_EQ(row->descLabel()->textFormat(), Qt::PlainText);
      EXPECT_EQ(row->descLabel()->text(), running ? SwitchLanguageUtil::localizedString("connecting_label")
                                                  : iso(QString(60, 'd')) + " ...");
      // Shown again after a reload: the same text, never cut or wrapped a second time.
      f.source->reload({info});
      EXPECT_EQ(row->titleLabel()->text(), c.shown);
    }
  }

  // A failure that quotes a path named after such a title: no override reaches our words or the next line.
  const auto failing = task(DownloaderTaskState::running);
  f.source->reload({failing});
  DownloadingRowPresenter presenter(f.source);
  presenter.showFailure(failing->taskID, LocalizedText::localized("download_error_label"),
                        "/v/" + rlo + "Long name.mp4: File name too long\nsecond line");
  DownloadingCellView* row = f.source->rowCell.value(failing->taskID);
  EXPECT_FALSE(row->descLabel()->toolTip().contains(rlo));
  EXPECT_EQ(row->descLabel()->toolTip(),
            Qt::convertFromPlainText("/v/Long name.mp4: File name too long\nsecond line"));
}

TEST(DownloadingList, TagsAreBuiltOnceFromTheTask) {
  ListFixture f;
  struct Case {
    bool subtitles;
    int duration;
    QStringList tags;
  };
  // A length nobody knows reads as unknown, not as a length of nothing.
  for (const Case& c :
       {Case{false, 185, {"00:03:05", "160kbps", "mp3"}},
        Case{true, 185, {"00:03:05", "160kbps", "mp3", "CC"}}, Case{false, 0, {"--:--", "160kbps", "mp3"}}}) {
    const auto info = task(DownloaderTaskState::running);
    info->duration = c.duration;
    info->audioQualityText = "160kbps";
    info->targetExtension = "mp3";
    if (c.subtitles) {
      info->subtitleLanguage = "en";
      info->subtitleFormat = "vtt";
    }
    f.source->reload({info});
    DownloadingCellView* row = f.source->rowCell.value(info->taskID);
    row->setupMetaInfo();
    info->targetExtension = "changed later";
    row->setupMetaInfo();
    QStringList tags;
    for (QLabel* label : row->metaInfoView()->findChildren<QLabel*>()) tags.append(label->text());
    EXPECT_EQ(tags, c.tags);
  }
}

// A quality whose figure nobody gave (a stream without a height or bit rate) reads as unknown in the
// user's language: never "0kbps", never an English word in Japanese.
TEST(DownloadingList, AnUnknownQualityReadsAsUnknownInTheTags) {
  ListFixture f;
  struct Case {
    const char* language;
    QString video;
    QString audio;
    QStringList qualities;  // the tags between the length and the container; "?" for the unknown word
  };
  const Case cases[] = {
      {"en", "", "0kbps", {"?"}},
      {"ja", "", "0kbps", {"?"}},
      {"ja", "Unknown", "0kbps", {"?", "?"}},
      {"ja", "Unknown", "", {"?"}},
      {"ja", "1080p HD", "128kbps", {"1080p HD", "128kbps"}},
      {"en", "360p", "0kbps", {"360p", "?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.video.toStdString() + "," + c.audio.toStdString());
    SwitchLanguageUtil::setLanguage(c.language);
    const auto info = task(DownloaderTaskState::running);
    info->videoQualityText = c.video;
    info->audioQualityText = c.audio;
    info->targetExtension = "mp4";
    f.source->reload({info});
    DownloadingCellView* row = f.source->rowCell.value(info->taskID);
    ASSERT_TRUE(row);
    row->setupMetaInfo();
    QStringList tags;
    for (QLabel* label : row->metaInfoView()->findChildren<QLabel*>()) tags.append(label->text());
    QStringList expected{"00:03:05"};
    for (const QString& quality : c.qualities) {
      expected << (quality == "?" ? SwitchLanguageUtil::localizedString("unknown_title") : quality);
    }
    expected << "mp4";
    EXPECT_EQ(tags, expected);
  }
  SwitchLanguageUtil::setLanguage("en");
}

// A download's progress changes its row's texts several times a second: the row lays itself out again, and
// the list, whose layout spans every row, is left alone. The row still fills its place and gives its texts
// their room.
TEST(DownloadingList, AProgressLineLaysOutItsRowAloneAndTheRowFillsItsPlace) {
  ListFixture f;
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  for (int i = 0; i < 3; ++i) tasks << task(DownloaderTaskState::running, QStringLiteral("Clip %1").arg(i));
  f.source->reload(tasks);
  QCoreApplication::processEvents();
  DownloadingCellView* row = f.source->rowCell.value(tasks[1]->taskID);
  ASSERT_TRUE(row);
  DownloadingRowPresenter presenter(f.source);
  EventCounter requests(QEvent::LayoutRequest);
  f.list.installEventFilter(&requests);
  const QString descriptions[] = {
      "Downloading: 44.06 MB - 2.21MB/s - 00:14",
      "Downloading: 1.20 GB - 12.43MB/s - 1:02:14",
      "Downloading: Unknown - Unknown - Unknown",
  };
  double percent = 10;
  for (const QString& description : descriptions) {
    presenter.showLines(tasks[1]->taskID, {true, percent += 20, LocalizedText::asWritten(description)});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(row->descLabel()->text(), description);
    EXPECT_GE(row->descLabel()->width(), row->descLabel()->sizeHint().width()) << description.toStdString();
    EXPECT_EQ(row->progressLabel()->text(), QString::number(int(percent)) + "%");
  }
  EXPECT_EQ(requests.count, 0) << "the list was laid out again for a row's progress";

  EXPECT_EQ(row->bgView()->geometry(), QRect(0, 5, row->width(), DownloadingCellView::kRowHeight - 10));
  // The row follows the list's width, its frame with it.
  const int before = row->width();
  f.list.resize(700, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(row->width(), before - 200);
  EXPECT_EQ(row->bgView()->geometry(), QRect(0, 5, row->width(), DownloadingCellView::kRowHeight - 10));
  EXPECT_EQ(row->deleteButton()->geometry().right() + 14, row->bgView()->width() - 1)
      << "the buttons keep to the frame's right edge";
}

class DownloadingTab : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().remove("downloadPath");
    tab = std::make_unique<DownloadingViewController>();
    tab->resize(960, 560);
    tab->show();
    tab->reloadList();
  }
  // Puts these tasks in the tab's list as if Fetchora listed them.
  void list(const QList<std::shared_ptr<DownloaderInfo>>& tasks) {
    tab->tableDD()->reload(tasks);
    tab->showItemCount();
  }
  std::unique_ptr<DownloadingViewController> tab;
};

TEST_F(DownloadingTab, TheMenuOffersPauseOrResumeByState) {
  struct Case {
    DownloaderTaskState state;
    bool pause;
    bool resume;
  };
  const Case cases[] = {
      {DownloaderTaskState::suspended, false, true}, {DownloaderTaskState::failed, false, false},
      {DownloaderTaskState::canceled, false, false}, {DownloaderTaskState::succeeded, false, false},
      {DownloaderTaskState::running, true, false},   {DownloaderTaskState::waiting, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DownloaderTaskStateText(c.state).toStdString());
    // The state a shown row has by the time the menu opens.
    const auto shown = task(DownloaderTaskState::running);
    list({shown});
    shown->state = c.state;
    tab->menuNeedsUpdate(0);
    EXPECT_EQ(tab->itemCellMenu()->actions().at(0)->isEnabled(), c.pause);
    EXPECT_EQ(tab->itemCellMenu()->actions().at(1)->isEnabled(), c.resume);
  }
  // A canceled task is no row; the menu has no task to act on then.
  list({});
  tab->menuNeedsUpdate(0);
  tab->itemCellMenuDeleteAction();
  tab->itemCellMenuPauseAction();
}

TEST_F(DownloadingTab, ResumeAllSkipsFetchedTasksAndPauseButtonWaitsForAnswers) {
  int resumed = 0;
  int paused = 0;
  const auto suspended = task(DownloaderTaskState::suspended);
  const auto fetched = task(DownloaderTaskState::suspended);
  fetched->finishedStreamCount = 1;
  const auto running = task(DownloaderTaskState::running);
  for (const auto& t : {suspended, fetched, running}) {
    t->resumeHandler = [&] { ++resumed; };
    t->pauseHandler = [&] { ++paused; };
  }
  list({suspended, fetched, running});
  tab->resumeAllAction();
  EXPECT_EQ(resumed, 1);

  DownloadingCellView* row = tab->tableDD()->rowCell.value(running->taskID);
  row->pauseButton()->setStatus(false);
  tab->pauseButtonAction(row);
  EXPECT_EQ(paused, 0) << "an answer is pending";
  row->pauseButton()->setStatus(true);
  tab->pauseButtonAction(row);
  EXPECT_EQ(paused, 1);
}

// The language changes with downloads on screen: every row, its button and the count say their words in the
// new language at once, whatever the job last had them say; the Parts' own English literals stay.
TEST_F(DownloadingTab, RowsAndTheCountFollowALanguageSwitchAtOnce) {
  const auto L = [](const char* key) { return SwitchLanguageUtil::localizedString(key); };
  const auto switchTo = [](const char* code) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  };
  struct Row {
    const char* name;
    DownloaderTaskState state;
    std::function<void(DownloadingRowPresenter&, qint64)> told;  // what the job had the row say
    std::function<QString()> description;                        // in the language in force
    std::function<QString()> button;
  };
  const QString progress = "Downloading: 1.20 MB - 1.00MB/s - 00:05";
  const Row rows[] = {
      {"running, a progress line", DownloaderTaskState::running,
       [&](DownloadingRowPresenter& p, qint64 id) {
         p.showLines(id, {true, 40.0, LocalizedText::asWritten(progress)});
       },
       [&] { return progress; }, [&] { return L("downloaded_pause_title"); }},
      {"running, a pause asked", DownloaderTaskState::running,
       [](DownloadingRowPresenter& p, qint64 id) { p.showControlRequested(id, "pausing_label"); },
       [&] { return L("pausing_label"); }, [&] { return L("downloaded_pause_title"); }},
      {"running, then paused", DownloaderTaskState::running,
       [](DownloadingRowPresenter& p, qint64 id) {
         p.showPauseAnswer(id, DownloadJobPresenter::PauseAnswer::suspended, true);
       },
       [&] { return L("paused_label"); }, [&] { return L("downloaded_start_title"); }},
      {"waiting in line", DownloaderTaskState::waiting, [](DownloadingRowPresenter&, qint64) {},
       [&] { return L("Waiting In Line"); }, [&] { return L("downloaded_pause_title"); }},
      {"resumed into the line", DownloaderTaskState::waiting,
       [](DownloadingRowPresenter& p, qint64 id) {
         p.showPauseAnswer(id, DownloadJobPresenter::PauseAnswer::waiting, true);
       },
       [&] { return L("Waiting In Line"); }, [&] { return L("resume_waiting_title"); }},
      {"merging", DownloaderTaskState::succeeded,
       [](DownloadingRowPresenter& p, qint64 id) {
         p.showMergeProgress(id, "merging_streams_label", 3, 0.5);
       },
       [&] { return L("merging_streams_label") + " . . ."; }, [&] { return L("downloaded_pause_title"); }},
      {"failed", DownloaderTaskState::failed,
       [&](DownloadingRowPresenter& p, qint64 id) {
         p.showFailure(id, LocalizedText::localized("download_error_label"), {});
       },
       [&] { return L("download_error_label"); }, [&] { return L("downloaded_pause_title"); }},
  };
  for (const auto& [from, to] : {std::pair{"en", "ja"}, std::pair{"ja", "en"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    switchTo(from);
    QList<std::shared_ptr<DownloaderInfo>> tasks;
    for (const Row& row : rows) tasks << task(row.state, row.name);
    list(tasks);
    DownloadingRowPresenter presenter(tab->tableDD());
    for (int i = 0; i < tasks.size(); ++i) rows[i].told(presenter, tasks[i]->taskID);
    const QString countBefore = tab->itemCountLabel()->text();
    ASSERT_EQ(countBefore, QString::number(tasks.size()) + " " + L("items_title"));
    // The colours each row's texts have now, which a language change keeps.
    const auto colours = [&] {
      QList<QColor> seen;
      for (const auto& t : tasks) {
        DownloadingCellView* cell = tab->tableDD()->rowCell.value(t->taskID);
        for (QLabel* label : {cell->titleLabel(), cell->descLabel(), cell->progressLabel()})
          seen << label->palette().color(QPalette::WindowText);
      }
      return seen;
    };
    const QList<QColor> coloursBefore = colours();

    switchTo(to);
    EXPECT_NE(tab->itemCountLabel()->text(), countBefore);
    EXPECT_EQ(tab->itemCountLabel()->text(), QString::number(tasks.size()) + " " + L("items_title"));
    for (int i = 0; i < tasks.size(); ++i) {
      SCOPED_TRACE(rows[i].name);
      DownloadingCellView* cell = tab->tableDD()->rowCell.value(tasks[i]->taskID);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->descLabel()->text(), rows[i].description());
      EXPECT_EQ(cell->pauseButton()->text(), rows[i].button());
    }
    EXPECT_EQ(colours(), coloursBefore);
    DownloadingCellView* failed = tab->tableDD()->rowCell.value(tasks.last()->taskID);
    EXPECT_EQ(failed->descLabel()->toolTip(), Qt::convertFromPlainText(L("download_error_label")));
  }
  switchTo("en");
}

// A page that gives no length leaves a row's first tag unknown; Fetchora learns the length from the streams
// before it reports their end, and the row shows it from then on, so that a language switch gives the same
// figures as the row showed.
TEST_F(DownloadingTab, ALengthLearntWhenTheStreamsAreInShowsInEitherLanguage) {
  const auto switchTo = [](const char* code) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  };
  const auto tagsOf = [&](const std::shared_ptr<DownloaderInfo>& info) {
    QStringList tags;
    for (QLabel* label : tab->tableDD()->rowCell.value(info->taskID)->metaInfoView()->findChildren<QLabel*>())
      tags.append(label->text());
    return tags;
  };
  for (const auto& [from, to] : {std::pair{"en", "ja"}, std::pair{"ja", "en"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    switchTo(from);
    const auto merging = task(DownloaderTaskState::running, "No length given");
    merging->duration = 0;
    merging->videoQualityText = "360p";
    merging->audioQualityText = "128kbps";
    merging->targetExtension = "mp4";
    list({merging});
    DownloadingRowPresenter presenter(tab->tableDD());
    presenter.showLines(merging->taskID, {true, 40.0, LocalizedText::asWritten("Downloading")});
    EXPECT_EQ(tagsOf(merging), (QStringList{"--:--", "360p", "128kbps", "mp4"}));

    merging->duration = 120;
    merging->state = DownloaderTaskState::succeeded;
    presenter.showDownloadEnded(merging->taskID);
    presenter.showMergeProgress(merging->taskID, "merging_streams_label", 1, 0.5);
    const QStringList merged{"00:02:00", "360p", "128kbps", "mp4"};
    EXPECT_EQ(tagsOf(merging), merged);
    switchTo(to);
    EXPECT_EQ(tagsOf(merging), merged);
  }
  switchTo("en");
}

TEST_F(DownloadingTab, DeletingAnUnknownTaskWarns) {
  ShellTestSupport::AlertAnswerer answerer;
  tab->deleteRowTask(-42);
  const auto alerts = answerer.alerts();
  ASSERT_EQ(alerts.size(), 1);
  const QString said = alerts.first().text + " | " + alerts.first().informativeText;
  EXPECT_TRUE(said.contains("Unknown Error Occured. No such task ...")) << said.toStdString();
  EXPECT_TRUE(said.contains(SwitchLanguageUtil::localizedString("warn_label")));
}

TEST_F(DownloadingTab, TheDownloadFolderFollowsTheStoredChoice) {
  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  tab->loadDefaultFolder();
  tab->setupLanguage();
  const QString expected = movies + "/" + SettingInfo::value("main_title") + "/Downloaded/";
  EXPECT_EQ(QDir::cleanPath(DownloaderService::DownloadSavePath().toLocalFile()), QDir::cleanPath(expected));
  EXPECT_EQ(tab->outputPopupButton()->text(), "Downloaded");

  // A stored address with a percent-escaped space names the folder with a plain space.
  const QString spaced = TestEnvironment::makeFolder("My Videos");
  UserDefaults::standard().set("downloadPath", "file://" + QString(spaced).replace(" ", "%20") + "/");
  tab->loadDefaultFolder();
  EXPECT_EQ(QDir::cleanPath(DownloaderService::DownloadSavePath().toLocalFile()), spaced);

  tab->popupMenuDidSelectedWithIndex(1, nullptr);  // desktop
  EXPECT_EQ(tab->outputPopupButton()->text(), SwitchLanguageUtil::localizedString("desktop_title"));
  EXPECT_EQ(QDir::cleanPath(DownloaderService::DownloadSavePath().toLocalFile()),
            QDir::homePath() + "/Desktop");
  tab->hide();
  tab->show();  // appears again: the stored folder is read back
  EXPECT_EQ(tab->outputPopupButton()->text(), SwitchLanguageUtil::localizedString("desktop_title"));

  // A folder name with "&" is shown as it is, not as a shortcut mark.
  const QString ampersand = TestEnvironment::makeFolder("Tom & Jerry");
  UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(ampersand + "/").toString());
  tab->loadDefaultFolder();
  tab->setupLanguage();
  EXPECT_EQ(tab->outputPopupButton()->text(), "Tom && Jerry");
}

TEST(DownloaderHome, TabsSlideWithTheHighlightAndTheBadgeRules) {
  DownloaderViewController home;
  home.resize(960, 640);
  home.show();
  EXPECT_EQ(home.titleLabel()->text(), SettingInfo::value("videoconvert_top_title_title"));
  const auto colorOf = [](QWidget* w) {
    const auto styled = StyledTextChannel::read(w);
    return styled && !styled->runs.isEmpty() ? styled->runs.first().foreground.color() : QColor();
  };
  EXPECT_EQ(colorOf(home.downloadingTabButton()), getColor("TextColor#3"));
  EXPECT_EQ(colorOf(home.downloadedTabButton()), getColor("TextColor#1"));

  home.showDoneBadge();
  home.switchTab(0);  // already selected: the badge stays
  EXPECT_TRUE(home.doneTipsView()->isVisible());

  home.downloadedTabButton()->click();
  EXPECT_FALSE(home.doneTipsView()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tabViewController()->currentIndex() == 1; }, Waits::kBound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.transitionView()->x() == 140; }, Waits::kBound));
  EXPECT_EQ(home.transitionView()->geometry(), QRect(140, 0, 140, 30));
  // The buttons are restyled once the tab container reports the move done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return colorOf(home.downloadedTabButton()) == getColor("TextColor#3"); },
                              Waits::kBound));
  EXPECT_EQ(colorOf(home.downloadingTabButton()), getColor("TextColor#1"));

  // Recorded while the finished tab shows: the badge stays until the user leaves and comes back.
  home.showDoneBadge();
  home.switchTab(1);
  EXPECT_TRUE(home.doneTipsView()->isVisible());
  home.switchTab(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tabViewController()->currentIndex() == 0; }, Waits::kBound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.transitionView()->x() == 0; }, Waits::kBound));
  EXPECT_TRUE(home.doneTipsView()->isVisible());
}

TEST(DownloaderHome, DownloadDoneShowsTheBadgeFromAnyThread) {
  DownloaderViewController home;
  home.show();
  std::thread([&] { home.downloadingViewController()->downloadDone(); }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.doneTipsView()->isVisible(); }, Waits::kBound));
  EXPECT_FALSE(home.doneTipsView()->pixmap().isNull());

  // A tab outside the home reloads and shows no badge.
  DownloadingViewController lone;
  lone.downloadDone();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lone.tableDD() != nullptr; }, Waits::kBound));
}

TEST(DownloaderHome, TheConverterButtonOpensTheConverterAndTheApplicationStays) {
  auto* window = new MainWindow;
  auto* home = new DownloaderViewController;
  window->setCentralWidget(home);
  window->show();
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  home->toConverterButton()->click();
  ASSERT_TRUE(ConverterWindowController::shared());
  ASSERT_TRUE(QTest::qWaitFor([] { return ConverterWindowController::shared()->window()->isVisible(); },
                              Waits::kBound));
  EXPECT_FALSE(window->isVisible());
  QTest::qWait(0);
  EXPECT_EQ(lastClosed.count(), 0);
  ConverterWindowController::shared()->window()->hide();
  delete window;
}
