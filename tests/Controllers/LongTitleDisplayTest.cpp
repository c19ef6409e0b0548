// A page whose title is far longer than any row (553 bytes, mostly Japanese) on a real X display, in
// English and Japanese: each row that shows it stays the list's width, its title is cut with an ellipsis
// inside its isolated run, and every button of the row is in view. Pictures
// (build/screenshots/long-title-<row>-<language>.png) are kept for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <QTextBoundaryFinder>

#include "Components/LinearProgressBar.h"
#include "Components/PopupMenu.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/CutTexts.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloaderScreen.h"
#include "Controllers/FinishedListFixture.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Platform/Dispatch.h"
#include "Services/DownloadProcessService.h"
#include "support/Waits.h"

using namespace FinishedList;

namespace {

QString longTitle() {
  const QString words = QString::fromUtf8("東京の夜景ドローン空撮レインボーブリッジから新宿まで");
  QString title;
  while (title.size() < 180) title += words;
  title.truncate(180);
  title += " 4K HDR 60fps";
  return title;
}

QString savedPicture(QWidget* widget, const QString& name) {
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  return path;
}

// The widget lies wholly inside area (both mapped to area's coordinates) and is shown.
::testing::AssertionResult inView(const QWidget* widget, const QWidget* area) {
  const QRect place(widget->mapTo(area, QPoint()), widget->size());
  if (widget->isVisible() && area->rect().contains(place)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << widget->objectName().toStdString() << " at " << place.x() << "," << place.y() << " "
         << place.width() << "x" << place.height() << (widget->isVisible() ? "" : " hidden") << ", outside "
         << area->width() << "x" << area->height();
}

// The title as shown: cut with "…" at the end of its own isolated run, and the start of the title.
::testing::AssertionResult cutWithAnEllipsis(const QString& shown, const QString& title) {
  const QString ending = QStringLiteral("…") + QChar(0x2069);
  if (!shown.startsWith(QChar(0x2068)) || !shown.endsWith(ending)) {
    return ::testing::AssertionFailure() << "not cut with an ellipsis: " << shown.toStdString();
  }
  const QString start = shown.mid(1, shown.size() - 1 - ending.size());
  if (start.isEmpty() || !title.startsWith(start)) {
    return ::testing::AssertionFailure() << "not the title's start: " << shown.toStdString();
  }
  return ::testing::AssertionSuccess();
}

class LongTitleDisplay : public Fixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    SwitchLanguageUtil::setLanguage(GetParam());
  }
  void TearDown() override {
    Fixture::TearDown();
    SwitchLanguageUtil::setLanguage("en");
  }
  QString language() const { return QString::fromUtf8(GetParam()); }

  // The option sheet of a one-stream task with title, shown at its size.
  static void showSheetFor(DownloadClipViewController& sheet, const QString& title) {
    const auto info = ClipSheetFixture::task("http://127.0.0.1:9/clips/page.html",
                                             {ClipSheetFixture::video("22", 720, 50'000'000)}, {});
    info->title = title;
    sheet.downloaderInfo = info;
    sheet.resize(DownloadClipViewController::kWidth, DownloadClipViewController::kHeight);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, Waits::kBound));
    QApplication::processEvents();
  }
};

TEST_P(LongTitleDisplay, TheDownloadingRowStaysTheListsWidthWithItsButtonsInView) {
  const QString title = longTitle();
  ASSERT_EQ(title.toUtf8().size(), 553);
  DownloaderScreen screen;
  ASSERT_TRUE(screen.show(960, 760));
  MainWindow& window = screen.window;
  DownloadingViewController* tab = screen.tab;

  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = 9001;
  task->title = title;
  task->mediaDescription = title;
  task->state = DownloaderTaskState::running;
  task->duration = 754;
  task->videoQualityText = "1080p";
  task->audioQualityText = "128kbps";
  task->targetExtension = "mp4";
  task->streamCount = 2;
  tab->tableDD()->reload({task});
  const auto rows = std::make_shared<DownloadingRowPresenter>(tab->tableDD());
  const auto job = std::make_shared<DownloadProcessService>(task, nullptr, nullptr, nullptr, rows);
  job->analysisStringFunction("[download]  45.3% of   12.40MiB at    1.21MiB/s ETA 00:05");
  bool drained = false;
  Dispatch::main().async([&] { drained = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, Waits::kBound));
  QTest::qWait(400);  // the bar's animation

  savedPicture(&window, "long-title-downloading-" + language());
  DownloadingCellView* row = tab->tableDD()->rowCell.value(task->taskID);
  ASSERT_TRUE(row);
  QWidget* viewport = tab->scrollView()->viewport();
  EXPECT_TRUE(inView(row, viewport));
  EXPECT_TRUE(inView(row->deleteButton(), viewport));
  EXPECT_TRUE(inView(row->pauseButton(), viewport));
  EXPECT_TRUE(cutWithAnEllipsis(row->titleLabel()->text(), title));
  EXPECT_TRUE(CutTexts::noneIn(&window));

  // The title stays fitted when the window narrows and widens again.
  window.resize(760, 760);
  QApplication::processEvents();
  EXPECT_TRUE(inView(row->deleteButton(), viewport));
  EXPECT_TRUE(CutTexts::noneIn(&window));
  task->outputHandler = nullptr;
  DownloadProcessService::setAutoStartNextForTesting({});
}

TEST_P(LongTitleDisplay, TheFinishedRowStaysTheListsWidthWithItsButtonsInView) {
  const QString title = longTitle();
  add(title);
  DownloaderViewController* home = openInDownloader();
  ASSERT_TRUE(home);
  // The tabs slide into place.
  QTest::qWait(1000);
  QApplication::processEvents();
  savedPicture(home, "long-title-finished-" + language());
  DownloadedCellView* row = cell(0);
  ASSERT_TRUE(row);
  QWidget* area = row->parentWidget();
  while (area && !qobject_cast<QAbstractScrollArea*>(area->parentWidget())) area = area->parentWidget();
  ASSERT_TRUE(area);
  EXPECT_TRUE(inView(row->bgView(), area));
  EXPECT_TRUE(inView(row->deleteButton(), area));
  EXPECT_TRUE(inView(row->openButton(), area));
  EXPECT_TRUE(inView(area, home));
  EXPECT_TRUE(cutWithAnEllipsis(row->titleLabel()->text(), title));
  EXPECT_TRUE(CutTexts::noneIn(home));
}

TEST_P(LongTitleDisplay, TheOptionSheetShowsTheTitlesStartWithAnEllipsis) {
  const QString title = longTitle();
  DownloadClipViewController sheet;
  ASSERT_NO_FATAL_FAILURE(showSheetFor(sheet, title));
  savedPicture(&sheet, "long-title-option-sheet-" + language());
  EXPECT_TRUE(CutTexts::noneIn(&sheet));
  EXPECT_TRUE(sheet.titleLabel()->text().contains(QStringLiteral("…")))
      << sheet.titleLabel()->text().toStdString();
}

// A word wider than the sheet's title (200 letters) followed by emoji sequences and letters with combining
// marks: every line is broken inside the label's width, none is clipped, and the last ends in "…" at a whole
// grapheme of the title.
TEST_P(LongTitleDisplay, TheOptionSheetBreaksAWordWiderThanItsTitleAndCutsAtAWholeGrapheme) {
  const QString title = QString(200, QLatin1Char('a')) +
                        QString::fromUtf8("👩‍👩‍👧‍👦🏳️‍🌈").repeated(8) +
                        QString::fromUtf8("e\u0301\u0323").repeated(60);
  DownloadClipViewController sheet;
  ASSERT_NO_FATAL_FAILURE(showSheetFor(sheet, title));
  savedPicture(&sheet, "emoji-title-option-sheet-" + language());

  QLabel* label = sheet.titleLabel();
  EXPECT_TRUE(CutTexts::noneIn(&sheet));
  QString shown = label->text();
  ASSERT_TRUE(shown.startsWith(QChar(0x2068)) && shown.endsWith(QChar(0x2069))) << shown.toStdString();
  shown = shown.mid(1, shown.size() - 2);
  const QStringList lines = shown.split(QChar::LineSeparator);
  ASSERT_GE(lines.size(), 2) << shown.toStdString();
  const int width = label->contentsRect().width();
  for (const QString& line : lines) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(line), width) << line.toStdString();
  }
  ASSERT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << lines.last().toStdString();
  const QString kept = lines.join(QString()).chopped(1);
  ASSERT_TRUE(title.startsWith(kept)) << kept.toStdString();
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
  graphemes.setPosition(kept.size());
  EXPECT_TRUE(graphemes.isAtBoundary()) << "cut inside a grapheme at " << kept.size();
}

INSTANTIATE_TEST_SUITE_P(Languages, LongTitleDisplay, ::testing::Values("en", "ja"));

}  // namespace
