// The format picker and the converted-files tab on a real X display with real ffmpeg and SQLite: formats
// chosen through the picker's own buttons and rows, the conversions that follow, the converted files listed,
// played and deleted; and, in both languages, what the picker's pages and the converted list show, with
// pictures of them (build/screenshots/picker-*.png, converted-list-*.png) to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "App/PlayerWindowController.h"
#include "Components/AspectFillImageView.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/Format/ConverterCategoryTableCellView.h"
#include "Controllers/Converter/Format/ConverterFormatCategoryDD.h"
#include "Controllers/Converter/Format/ConvertingFormatCategoryViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatRecentViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatWindowController.h"
#include "Controllers/ConverterScreenFixture.h"
#include "Controllers/CutTexts.h"
#include "Controllers/MainTabViewController.h"
#include "OrnUITools/HoverButton.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"
#include "support/TestEnvironment.h"

using namespace ConverterScreen;
using ShellTestSupport::AlertAnswerer;

namespace {

QString screenshotFolder() {
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  return folder;
}

// Each test starts as on a first launch and shows the converter screen in its own MainWindow; tab
// is the screen's converting tab.
class PickerAndListDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    startAsOnAFirstLaunch();
    converted = new ConvertedViewController;
    home = new ConverterViewController(converted);
    ASSERT_TRUE(showConverter(window, home));
    tab = home->convertingViewController();
  }
  void TearDown() override {
    // Conversions and deletions still running would go on changing files and the database while
    // the next test starts, so TearDown waits for both to end. The picker is a shared window that
    // outlives a test, so it is closed here, and the next test's pickerShown starts false.
    EXPECT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !converted->isDeleting(); }, kWait));
    if (ConvertingFormatWindowController* picker = ConvertingFormatWindowController::shared()) {
      picker->window()->close();
    }
  }

  ConvertingFormatViewController* picker() const {
    ConvertingFormatWindowController* shared = ConvertingFormatWindowController::shared();
    // Null until the shared picker controller has been created, so pickerShown and the waits can
    // ask before the first opening.
    return shared ? shared->formatViewController() : nullptr;
  }
  bool pickerShown() const { return picker() && picker()->window()->isVisible(); }
  // Settled means no page switch is in progress and the slider animation is absent or stopped, so
  // a click lands on a widget at its final place.
  bool settled() const {
    return !picker()->tabViewController()->isTransitioning() &&
           (!picker()->sliderAnimation() ||
            picker()->sliderAnimation()->state() == QAbstractAnimation::Stopped);
  }
  ConvertingFormatCategoryViewController* categoryPage() const {
    // The same page at index 1 serves the Video, Audio and Device tabs; its category field tells
    // which one it has loaded, which is why the waits compare it.
    return qobject_cast<ConvertingFormatCategoryViewController*>(picker()->tabViewController()->widget(1));
  }

  // Opens a tab of the picker with its button, then clicks the category and the format with these titles.
  // word: what the tab loads ("Video", "Audio", "Device").
  void chooseThroughPicker(QPushButton* tabButton, const QString& word, const QString& category,
                           const QString& format) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return pickerShown() && settled(); }, kWait));
    QTest::mouseClick(tabButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && categoryPage()->category == word; }, kWait));
    ConvertingFormatCategoryViewController* page = categoryPage();
    // The last row whose title matches wins; with no match the row stays -1 and the assertion
    // fails naming the title sought.
    int categoryRow = -1;
    for (int i = 0; i < page->leftTableDD->numberOfRows(); ++i) {
      if (page->leftTableDD->filtedCategories[i].title == category) categoryRow = i;
    }
    ASSERT_GE(categoryRow, 0) << category.toStdString();
    // Clicking the category fills the right-hand list with its formats, so the format search must
    // come after this click.
    QTest::mouseClick(page->leftTableDD->cellForRow(categoryRow), Qt::LeftButton);
    int formatRow = -1;
    for (int i = 0; i < page->rightTableDD->numberOfRows(); ++i) {
      if (page->rightTableDD->filtedDetails[i].title == format) formatRow = i;
    }
    ASSERT_GE(formatRow, 0) << format.toStdString();
    QTest::mouseClick(page->rightTableDD->cellForRow(formatRow), Qt::LeftButton);
  }

  void showConvertedTab() {
    QTest::mouseClick(home->convertedTabButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Index 1 of the converter's tabs is the converted list; waiting until loading ends
          // means rowCell holds the rows read from the database.
          return home->tabViewController()->currentIndex() == 1 && converted->isVisible() &&
                 !converted->isLoading();
        },
        kWait));
  }
  ConvertedCellView* convertedRow(const QString& title) const {
    // rowCell keeps QPointers, so cells already destroyed read as null and are skipped; returns
    // the first match, or nullptr when none matches.
    for (const QPointer<ConvertedCellView>& cell : converted->tableDD()->rowCell) {
      if (cell && cell->convertedInfo->title == title) return cell;
    }
    return nullptr;
  }

  MainWindow window;
  ConverterViewController* home = nullptr;
  ConvertingViewController* tab = nullptr;
  ConvertedViewController* converted = nullptr;
};

}  // namespace

TEST_F(PickerAndListDisplay, FormatsChosenInThePickerAreConvertedListedPlayedAndDeleted) {
  ASSERT_TRUE(
      addFiles(*tab, {clip("picked-wide.mp4", shape(2, 640, 360)), clip("picked-song.mp4", shape(2))}, 2));

  QTest::mouseClick(tab->convertFormatButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pickerShown(); }, kWait));
  // Opened from the format button for all files, the picker records "all" as its caller; opened
  // from a row, it records that row's index, as "1" below.
  EXPECT_EQ(picker()->caller, "all");
  chooseThroughPicker(picker()->videoTabButton, "Video", "MP4", "720p");
  EXPECT_FALSE(pickerShown());
  // A format chosen for all files is shown on the button and put at the head of the history list.
  EXPECT_EQ(tab->convertFormatButton->text(), "MP4 720p");
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "MP4 720p");
  // Both rows target 1280×720, including the one whose 640×360 source is smaller than the chosen
  // size.
  for (int i : {0, 1}) EXPECT_EQ(lineTexts(row(*tab, i)->targetStackView).last(), "1280\u00D7720") << i;

  QTest::mouseClick(row(*tab, 1)->settingConvertDropdownButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pickerShown(); }, kWait));
  EXPECT_EQ(picker()->caller, "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWait));
  // The picker reopens on its first tab (the recent formats) even though Video was the last tab
  // used.
  EXPECT_EQ(picker()->tabViewController()->currentIndex(), 0);
  chooseThroughPicker(picker()->audioTabButton, "Audio", "MP3", "Same as source");
  EXPECT_FALSE(pickerShown());
  EXPECT_EQ(row(*tab, 0)->settingConvertDropdownButton->text(), "MP4 720p");
  // The row button cuts a long name to its first ten characters followed by "...": "MP3 Same as
  // source" becomes "MP3 Same a...". Choosing for one row leaves the other row and the all-files
  // button unchanged.
  EXPECT_EQ(row(*tab, 1)->settingConvertDropdownButton->text(), "MP3 Same a...");
  EXPECT_EQ(tab->convertFormatButton->text(), "MP4 720p");

  QTest::mouseClick(tab->convertAllButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return allRunsEnded(*tab) &&
               statuses(*tab) == QList<int>{int(ConverterStatus::converted), int(ConverterStatus::converted)};
      },
      kWait));
  const QString video = tab->converterMetaInfoArray()[0]->targetURL().toLocalFile();
  const QString song = tab->converterMetaInfoArray()[1]->targetURL().toLocalFile();
  EXPECT_EQ(describe(streamsOf(video)), "h264 1280x720 aac");
  EXPECT_EQ(describe(streamsOf(song)), "mp3");
  // The database records can appear after the runs end, so their count is polled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->convertedInfoTable()->selectAll().size() == 2; }, kWait));

  showConvertedTab();
  ConvertedCellView* videoRow = convertedRow("picked-wide");
  ConvertedCellView* songRow = convertedRow("picked-song");
  ASSERT_TRUE(videoRow && songRow);
  EXPECT_FALSE(videoRow->coverImage->image().isNull());
  const QStringList videoDetails = lineTexts(videoRow->detailInfoStackView);
  // A video row lists container, duration, size on disk and dimensions; the song row below lists
  // three lines, with no dimensions.
  ASSERT_EQ(videoDetails.size(), 4);
  EXPECT_EQ(videoDetails[0], "mp4");
  EXPECT_EQ(videoDetails[1], Formatter::durationText(2));
  EXPECT_EQ(videoDetails[2], Formatter::sizeText(double(QFileInfo(video).size())));
  EXPECT_EQ(videoDetails[3], "1280\u00D7720");
  EXPECT_EQ(lineTexts(songRow->detailInfoStackView).first(), "mp3");
  EXPECT_EQ(lineTexts(songRow->detailInfoStackView).size(), 3);

  QTest::mouseClick(videoRow->playButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return PlayerWindowController::shared() && PlayerWindowController::shared()->window()->isVisible();
      },
      kWait));
  // The player is a shared window, so it is closed before it can be hidden behind later steps or
  // carried into another test.
  PlayerWindowController::shared()->window()->close();

  const QString thumbnail = videoRow->convertedInfo->thumbnail->toLocalFile();
  ASSERT_TRUE(QFileInfo::exists(thumbnail));
  // The answerer for the removal confirmation is set up before the click that brings the
  // confirmation up.
  AlertAnswerer answerer(SwitchLanguageUtil::localizedString("remove_file_title"));
  QTest::mouseClick(videoRow->removeButton, Qt::LeftButton);
  // The row leaves the live list first; the files are deleted later, so isDeleting is awaited
  // before the files are checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return converted->convertedInfoArray->liveCount() == 1; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !converted->isDeleting(); }, kWait));
  EXPECT_FALSE(QFileInfo::exists(video));
  EXPECT_FALSE(QFileInfo::exists(thumbnail));
  EXPECT_TRUE(QFileInfo::exists(song));
  EXPECT_EQ(tab->convertedInfoTable()->selectAll().size(), 1);
  // With one file the count uses the singular key; the pictures test below expects the plural key
  // for several files.
  EXPECT_EQ(converted->itemCountLabel->text(), "1 " + SwitchLanguageUtil::localizedString("item_title"));
}

class PickerAndListPictures : public PickerAndListDisplay {
 protected:
  // Rows of a short format list: each shown wholly inside its list's view with its format's title.
  static void expectFormatRows(ConverterFormatDetailDD& source, QScrollArea* list) {
    // An empty list would let the loop below pass without checking anything, so at least one row
    // is required.
    ASSERT_GT(source.numberOfRows(), 0);
    for (int i = 0; i < source.numberOfRows(); ++i) {
      ConverterFormatTableCellView* cell = source.cellForRow(i);
      ASSERT_TRUE(cell) << i;
      EXPECT_TRUE(cell->isVisible()) << i;
      EXPECT_EQ(cell->descriptionLabel->text(), source.format(i)->title) << i;
      // The cell's rectangle is mapped into the viewport's coordinates; a row reaching past any
      // edge of the viewport, e.g. starting at y = -5, fails.
      const QRect place(cell->mapTo(list->viewport(), QPoint()), cell->size());
      EXPECT_TRUE(list->viewport()->rect().contains(place)) << "row " << i << " out of view";
    }
  }

  void takePictures(const QString& language) {
    // The language is switched first so that every page opened below is built with its texts.
    switchLanguage(language);
    const QString folder = screenshotFolder();
    // The database lives as long as the test program; an earlier test may have recorded files in it.
    const int recordedBefore = int(tab->convertedInfoTable()->selectAll().size());
    ASSERT_TRUE(
        addFiles(*tab, {clip("Harbour at dawn.mp4", shape(1, 640, 360)), clip("夜の港.mp4", shape(1))}, 2));

    // The recent tab: the four tabs named in the language, the formats used before listed.
    QTest::mouseClick(tab->convertFormatButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pickerShown() && settled(); }, kWait));
    // A short pause lets pending paints finish before the window is grabbed.
    QTest::qWait(100);
    EXPECT_TRUE(picker()->window()->grab().save(folder + "/picker-recent-" + language + ".png"));
    const std::pair<QPushButton*, const char*> tabs[] = {
        {picker()->recentlyTabButton, "convert_recently_title"},
        {picker()->videoTabButton, "convert_video_title"},
        {picker()->audioTabButton, "convert_audio_title"},
        {picker()->deviceTabButton, "convert_device_title"}};
    for (const auto& [button, key] : tabs) {
      EXPECT_TRUE(button->isVisible()) << key;
      EXPECT_EQ(button->text(), SwitchLanguageUtil::localizedString(key));
    }
    auto* recent =
        qobject_cast<ConvertingFormatRecentViewController*>(picker()->tabViewController()->widget(0));
    ASSERT_TRUE(recent && recent->tableDD);
    // The recent tab lists exactly the formats in the history list, one row each.
    EXPECT_EQ(recent->tableDD->numberOfRows(), HistoryFormatList::read().size());
    expectFormatRows(*recent->tableDD, recent->scrollView);
    EXPECT_TRUE(CutTexts::noneIn(picker()->window()));

    // The video tab with its first category chosen: the categories on the left, its formats on the right.
    QTest::mouseClick(picker()->videoTabButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && categoryPage()->category == "Video"; }, kWait));
    ConvertingFormatCategoryViewController* page = categoryPage();
    QTest::mouseClick(page->leftTableDD->cellForRow(0), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(picker()->window()->grab().save(folder + "/picker-video-" + language + ".png"));
    // More than one category is required so the check that the first one is selected can tell it
    // apart from another.
    ASSERT_GT(page->leftTableDD->numberOfRows(), 1);
    for (int i = 0; i < page->leftTableDD->numberOfRows(); ++i) {
      ConverterCategoryTableCellView* cell = page->leftTableDD->cellForRow(i);
      ASSERT_TRUE(cell) << i;
      EXPECT_EQ(cell->titleLabel->text(), page->leftTableDD->filtedCategories[i].title) << i;
    }
    EXPECT_EQ(page->leftTableDD->currentSelectedIndex, 0);
    expectFormatRows(*page->rightTableDD, page->rightScrollView);
    // The right-hand list must belong to the category just chosen: its first format names that
    // category.
    EXPECT_EQ(page->rightTableDD->format(0)->categoryName, page->leftTableDD->filtedCategories[0].title);
    EXPECT_TRUE(CutTexts::noneIn(picker()->window()));

    // The audio tab: formats without a picture name their audio codec alone.
    QTest::mouseClick(picker()->audioTabButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && categoryPage()->category == "Audio"; }, kWait));
    QTest::mouseClick(page->leftTableDD->cellForRow(0), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(picker()->window()->grab().save(folder + "/picker-audio-" + language + ".png"));
    ASSERT_GT(page->rightTableDD->numberOfRows(), 0);
    for (int i = 0; i < page->rightTableDD->numberOfRows(); ++i) {
      const QString detail = page->rightTableDD->cellForRow(i)->detailLabel->text();
      // A format with no video part must not leave an empty entry ahead of its audio codec, e.g.
      // ", mp3", nor a trailing empty line.
      EXPECT_FALSE(detail.startsWith(',') || detail.contains("\n,") || detail.endsWith('\n'))
          << detail.toStdString();
    }
    EXPECT_TRUE(CutTexts::noneIn(picker()->window()));
    QTest::mouseClick(picker()->videoTabButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && categoryPage()->category == "Video"; }, kWait));
    QTest::mouseClick(page->leftTableDD->cellForRow(0), Qt::LeftButton);

    // Choosing a format closes the picker at once, so its being hidden is asserted without a wait.
    QTest::mouseClick(page->rightTableDD->cellForRow(0), Qt::LeftButton);
    ASSERT_FALSE(pickerShown());

    QTest::mouseClick(tab->convertAllButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tab->convertedInfoTable()->selectAll().size() == recordedBefore + 2; }, kWait));
    // A third record whose file has gone since.
    const QString gone = TestEnvironment::makeFolder("gone-" + language) + "/Moved away.mp4";
    bool stored = false;
    // Inserted directly, without conversion, so the record points at a file that does not exist.
    tab->convertedInfoTable()->insert(
        ConvertedInfo(0, "Moved away", "Video", QUrl::fromLocalFile(gone), 30, 4096, 640, 360, std::nullopt),
        [&](bool ok, const QString&) { stored = ok; });
    // The assertion right after the call holds only if insert has called its callback before
    // returning.
    ASSERT_TRUE(stored);
    // The badge of the finished conversions goes when the tab is chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneImageView->isVisible(); }, kWait));
    QTest::qWait(100);  // each recorded file shows the badge once; the second may follow the first
    showConvertedTab();
    EXPECT_TRUE(home->doneImageView->isHidden());
    // The earlier records, the two converted files and the record for the missing file.
    const int rows = recordedBefore + 3;
    ASSERT_EQ(converted->tableDD()->numberOfRows(), rows);
    // value(1) yields null when there is no second row, and the assertion stops the test there.
    ConvertedCellView* checked = converted->tableDD()->rowCell.value(1);
    ASSERT_TRUE(checked);
    QTest::mouseClick(checked, Qt::LeftButton);
    QTest::qWait(400);  // the check's colour fades in
    EXPECT_TRUE(window.grab().save(folder + "/converted-list-" + language + ".png"));

    // The three files by name, the gone one saying so in place of its facts; the count, the one check, and
    // every text whole.
    for (const QString& title : {QStringLiteral("Harbour at dawn"), QStringLiteral("夜の港")}) {
      ConvertedCellView* row = convertedRow(title);
      ASSERT_TRUE(row) << title.toStdString();
      EXPECT_EQ(row->mediaName->text(), title);
      EXPECT_EQ(lineTexts(row->detailInfoStackView).size(), 4) << title.toStdString();
      EXPECT_TRUE(row->playButton->isVisible());
    }
    ConvertedCellView* goneRow = convertedRow("Moved away");
    ASSERT_TRUE(goneRow);
    QStringList goneTexts;
    for (const QLabel* label : goneRow->detailInfoStackView->findChildren<QLabel*>()) {
      if (label->isVisible()) goneTexts.append(label->text());
    }
    // Among the visible labels, the row for the missing file shows only the missing-file text, and
    // no play button.
    EXPECT_EQ(goneTexts, QStringList{SwitchLanguageUtil::localizedString("file_missing_label")});
    EXPECT_FALSE(goneRow->playButton->isVisible());
    EXPECT_EQ(converted->itemCountLabel->text(),
              QString::number(rows) + " " + SwitchLanguageUtil::localizedString("items_title"));
    for (const auto& cell : converted->tableDD()->rowCell) {
      // Only the clicked cell is checked; every other cell reads false.
      EXPECT_EQ(cell->checkState, cell == checked) << cell->convertedInfo->title.toStdString();
    }
    EXPECT_TRUE(CutTexts::noneIn(&window));
    // Back to English so that tests run later in the same program start from English.
    switchLanguage("en");
  }
};

TEST_F(PickerAndListPictures, English) {
  takePictures("en");
}

TEST_F(PickerAndListPictures, Japanese) {
  takePictures("ja");
}
