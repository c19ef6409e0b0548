// The downloader window with rows at different stages on a real X display: every row is in the list, in
// view, with its title and a line of status, the buttons that fit its stage, and no text cut short in
// either language, before and after a language switch. The window is also saved
// (build/screenshots/downloader-*.png) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <algorithm>

#include "Components/LinearProgressBar.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "CutTexts.h"
#include "DownloaderScreen.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Services/DownloadProcessService.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/Waits.h"

namespace {

QImage cover(const QColor& from, const QColor& to) {
  QImage image(320, 180, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 320, 180);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont("DejaVu Sans", 28, QFont::Bold));
  painter.drawText(image.rect(), Qt::AlignCenter, "▶");
  return image;
}

std::shared_ptr<DownloaderInfo> makeTask(qint64 id, const QString& title, const QString& description,
                                         const QImage& picture) {
  auto info = std::make_shared<DownloaderInfo>();
  info->taskID = id;
  info->title = title;
  info->mediaDescription = description;
  info->coverImage = picture;
  info->state = DownloaderTaskState::running;
  info->duration = 754;
  info->videoQualityText = "1080p";
  info->audioQualityText = "128kbps";
  info->targetExtension = "mp4";
  info->streamCount = 2;
  info->expectedSize = 48'213'504;
  return info;
}

void drain() {
  bool done = false;
  Dispatch::main().async([&] { done = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, Waits::kBound));
}

// The bars move over a quarter second; a picture is taken once they stand.
bool barsStand(DownloadingViewController* tab) {
  return QTest::qWaitFor(
      [&] {
        for (const auto& cell : std::as_const(tab->tableDD()->rowCell)) {
          LinearProgressBar* bar = cell ? cell->progressIndicator() : nullptr;
          if (!bar) continue;
          for (QTimeLine* a : {bar->progressBarAnimation(), bar->secondProgressBarAnimation()}) {
            if (a && a->state() == QTimeLine::Running) return false;
          }
        }
        return true;
      },
      Waits::kBound);
}

void rowsInProgress(const QString& language) {
  SwitchLanguageUtil::setLanguage(language);
  DownloaderScreen screen;
  ASSERT_TRUE(screen.show(960, 760));
  MainWindow& window = screen.window;
  DownloaderViewController* home = screen.home;
  DownloadingViewController* tab = screen.tab;

  const QList<std::shared_ptr<DownloaderInfo>> tasks = {
      makeTask(1, "Mountain railway timelapse — full ride from the valley to the summit station in 4K",
               "Filmed over three days along the old rack railway.",
               cover(QColor("#3a6df0"), QColor("#9b4dff"))),
      makeTask(2, "東京の夜景 ドローン空撮", "レインボーブリッジから新宿まで。",
               cover(QColor("#f0643a"), QColor("#ffb14d"))),
      makeTask(3, "Lecture 7: Signals & Systems", "Fourier series, convolution, sampling.",
               cover(QColor("#1fa67a"), QColor("#2c3e50"))),
      makeTask(4, "Removed clip", "This one is gone from the server.",
               cover(QColor("#555a66"), QColor("#23262e"))),
  };
  tab->tableDD()->reload(tasks);
  std::vector<std::shared_ptr<DownloadProcessService>> jobs;
  const auto rows = std::make_shared<DownloadingRowPresenter>(tab->tableDD());
  for (const auto& t : tasks) {
    jobs.push_back(std::make_shared<DownloadProcessService>(t, nullptr, nullptr, nullptr, rows));
  }
  jobs[0]->analysisStringFunction("[download] 100.0% of   22.40MiB at    3.10MiB/s ETA 00:00");
  jobs[0]->analysisStringFunction("[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05");
  jobs[1]->analysisStringFunction("[download]  23.0% of   30.00MiB at  812.50KiB/s ETA 00:29");
  jobs[1]->controlHandler(true, "suspend");
  tasks[2]->state = DownloaderTaskState::succeeded;
  jobs[2]->analysisStringFunction("[download] 100.0% of   10.00MiB at    2.00MiB/s ETA 00:00");
  jobs[2]->analysisStringFunction("[download] 100.0% of    1.00MiB at    2.00MiB/s ETA 00:00");
  drain();
  // As the end of a download leaves the row for the processing stage.
  if (auto* row = tab->tableDD()->rowCell.value(3).data()) {
    row->progressIndicator()->setIsFirst(false);
    row->progressLabel()->setText(QString());
  }
  jobs[2]->convertProgressMethod(0.4);
  jobs[2]->convertProgressMethod(0.6);
  jobs[2]->convertProgressMethod(0.62);
  jobs[3]->analysisStringFunction("[download]   8.0% of    5.00MiB at  300.00KiB/s ETA 00:15");
  jobs[3]->analysisStringFunction(
      "###[ERROR]### ERROR: unable to download video data: HTTP Error 404: Not Found");
  drain();
  // The rows shown again as a reload shows them; the tab's own list would drop these tasks, which Fetchora
  // does not hold, and their rows with them.
  tab->tableDD()->reload(tasks);
  home->showDoneBadge();
  ASSERT_TRUE(barsStand(tab));

  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/downloader-" + language + ".png";
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();

  // The rows from top to bottom, each wholly in view.
  QWidget* viewport = tab->scrollView()->viewport();
  QList<DownloadingCellView*> shown;
  for (const auto& cell : std::as_const(tab->tableDD()->rowCell)) {
    if (cell) shown.append(cell.data());
  }
  std::sort(shown.begin(), shown.end(), [&](DownloadingCellView* a, DownloadingCellView* b) {
    return a->mapTo(viewport, QPoint()).y() < b->mapTo(viewport, QPoint()).y();
  });
  ASSERT_EQ(shown.size(), tasks.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    DownloadingCellView* cell = shown[i];
    const QRect place(cell->mapTo(viewport, QPoint()), cell->size());
    EXPECT_TRUE(cell->isVisible() && viewport->rect().contains(place)) << i;
    // A long title is cut to its start and " ...", never lost; it is shown isolated from what surrounds it.
    QString title = cell->titleLabel()->text();
    if (title.endsWith(" ...")) title.chop(4);
    EXPECT_TRUE(title.startsWith(QChar(0x2068)) && title.endsWith(QChar(0x2069))) << title.toStdString();
    title = title.mid(1, title.size() - 2);
    EXPECT_FALSE(title.isEmpty()) << i;
    EXPECT_TRUE(tasks[i]->title.startsWith(title)) << title.toStdString();
    EXPECT_FALSE(cell->descLabel()->text().isEmpty()) << "row " << i << " says nothing";
  }
  // Running, paused and processing rows keep their button; the failed one has none, and says why.
  for (int i : {0, 1, 2}) EXPECT_TRUE(shown[i]->pauseButton()->isVisible()) << i;
  EXPECT_FALSE(shown[3]->pauseButton()->isVisible());
  EXPECT_TRUE(shown[3]->showsFailure());
  EXPECT_GT(shown[0]->progressIndicator()->progressValue(), 0);
  EXPECT_TRUE(shown[0]->progressLabel()->text().endsWith('%'));
  EXPECT_TRUE(CutTexts::noneIn(&window));
  // The check sees a button too narrow for its title.
  KTButton* narrowed = shown[0]->pauseButton();
  narrowed->setFixedWidth(30);
  EXPECT_EQ(CutTexts::in(shown[0]).size(), 1);
  narrowed->setFixedWidth(100);

  for (const auto& t : tasks) t->outputHandler = nullptr;
  DownloadProcessService::setAutoStartNextForTesting({});
}

QString savedPicture(QWidget* widget, const QString& name) {
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  return path;
}

// Five downloads on screen, three running (one of them paused) and two waiting in line, one of the running
// ones titled with a direction override and a line break. The language changes: every row, its button and
// the count say their words in the new language at once, nothing is cut short, and the title stays inside
// its own run. Saved before and after (build/screenshots/downloader-switch-<from>-<to>-{before,after}.png).
void fiveRowsThroughALanguageSwitch(const QString& from, const QString& to) {
  SwitchLanguageUtil::setLanguage(from);
  DownloaderScreen screen;
  ASSERT_TRUE(screen.show(960, 790));
  MainWindow& window = screen.window;
  DownloadingViewController* tab = screen.tab;

  QList<std::shared_ptr<DownloaderInfo>> tasks = {
      makeTask(11, "Mountain railway timelapse", "Filmed over three days.",
               cover(QColor("#3a6df0"), QColor("#9b4dff"))),
      makeTask(12, "\u202EClip name\nsecond line", "A title that turns what follows it.",
               cover(QColor("#f0643a"), QColor("#ffb14d"))),
      makeTask(13, "東京の夜景 ドローン空撮", "レインボーブリッジから新宿まで。",
               cover(QColor("#1fa67a"), QColor("#2c3e50"))),
      makeTask(14, "Lecture 7: Signals & Systems", "Fourier series, convolution, sampling.",
               cover(QColor("#555a66"), QColor("#23262e"))),
      makeTask(15, "Lecture 8: Sampling", "Aliasing and reconstruction.",
               cover(QColor("#8a3ab9"), QColor("#e95950"))),
  };
  tasks[3]->state = DownloaderTaskState::waiting;
  tasks[4]->state = DownloaderTaskState::waiting;
  tab->tableDD()->reload(tasks);
  tab->showItemCount();
  std::vector<std::shared_ptr<DownloadProcessService>> jobs;
  const auto rows = std::make_shared<DownloadingRowPresenter>(tab->tableDD());
  for (const auto& t : tasks) {
    jobs.push_back(std::make_shared<DownloadProcessService>(t, nullptr, nullptr, nullptr, rows));
  }
  jobs[0]->analysisStringFunction("[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05");
  jobs[1]->analysisStringFunction("[download]  12.0% of   30.00MiB at  812.50KiB/s ETA 00:29");
  jobs[2]->analysisStringFunction("[download]  23.0% of   30.00MiB at  812.50KiB/s ETA 00:29");
  jobs[2]->controlHandler(true, "suspend");
  drain();
  rows->showPauseAnswer(tasks[4]->taskID, DownloadJobPresenter::PauseAnswer::waiting, true);
  ASSERT_TRUE(barsStand(tab));

  const auto texts = [&] {
    QStringList said{tab->itemCountLabel()->text()};
    for (const auto& t : tasks) {
      DownloadingCellView* cell = tab->tableDD()->rowCell.value(t->taskID);
      said << cell->descLabel()->text() << cell->pauseButton()->text();
    }
    return said;
  };
  const QString pair = from + "-" + to;
  savedPicture(&window, "downloader-switch-" + pair + "-before");
  EXPECT_TRUE(CutTexts::noneIn(&window));
  const QStringList before = texts();
  // What a progress line says before its figures, in the language of the moment.
  const auto progressWords = [] {
    return SwitchLanguageUtil::localizedString("download_progress_label").section("%1", 0, 0);
  };
  const QString wordsBefore = progressWords();

  SwitchLanguageUtil::setLanguage(to);
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  QApplication::processEvents();
  savedPicture(&window, "downloader-switch-" + pair + "-after");
  EXPECT_TRUE(CutTexts::noneIn(&window));
  const QStringList after = texts();
  const auto L = [](const char* key) { return SwitchLanguageUtil::localizedString(key); };
  EXPECT_EQ(after.at(0), "5 " + L("items_title"));
  EXPECT_NE(after.at(0), before.at(0));
  // Row by row (description, button): a progress line keeps its figures.
  const auto turnedProgress = [&](const QString& line) {
    return progressWords() + line.mid(wordsBefore.size());
  };
  const QStringList expected = {
      turnedProgress(before.at(1)), L("downloaded_pause_title"), turnedProgress(before.at(3)),
      L("downloaded_pause_title"),  L("paused_label"),           L("downloaded_start_title"),
      L("Waiting In Line"),         L("downloaded_pause_title"), L("Waiting In Line"),
      L("resume_waiting_title")};
  EXPECT_EQ(after.mid(1), expected);
  const QString turned = tab->tableDD()->rowCell.value(tasks[1]->taskID)->titleLabel()->text();
  EXPECT_EQ(turned, "\u2068Clip name second line\u2069");

  for (const auto& t : tasks) t->outputHandler = nullptr;
  DownloadProcessService::setAutoStartNextForTesting({});
  SwitchLanguageUtil::setLanguage("en");
}

}  // namespace

TEST(DownloaderWindowDisplay, FiveRowsFollowASwitchToJapanese) {
  fiveRowsThroughALanguageSwitch("en", "ja");
}

TEST(DownloaderWindowDisplay, FiveRowsFollowASwitchToEnglish) {
  fiveRowsThroughALanguageSwitch("ja", "en");
}

TEST(DownloaderWindowDisplay, RowsInProgressEnglish) {
  rowsInProgress("en");
}

TEST(DownloaderWindowDisplay, RowsInProgressJapanese) {
  rowsInProgress("ja");
}
