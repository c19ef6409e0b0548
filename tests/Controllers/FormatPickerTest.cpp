// The output-format picker (offscreen): detail texts, one window per tab, tabs and pages, the lists, the
// choice and its delegate, the category images, and the converting tab's side of a choice.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTest>

#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/Format/ConvertingFormatCategoryViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatRecentViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatWindowController.h"
#include "Controllers/MainTabViewController.h"
#include "ConverterScreenFixture.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "Platform/UserDefaults.h"
#include "Services/Format/ConverterFormatInfo.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/Formatter.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/TestEnvironment.h"

using namespace ConverterScreen;

namespace {

// Codec IDs used in the format literals below. kUnknown is a video ID that the detail text does
// not name.
const qint64 kH264 = 27;
const qint64 kAAC = 86018;
const qint64 kMP3 = 86017;
const qint64 kUnknown = 99999;

// A delegate that notes every choice; it can refuse as a converting row does.
class RecordingDelegate : public QObject, public SetSelectedFormatProtocol {
 public:
  // accepts is returned for every caller. Setting it to false imitates a row that keeps its
  // format, and then setSelectedFormat is expected not to be called.
  bool accepts = true;
  QStringList calls;  // "<caller>:<format>"
  bool canSelectFormat(const QString&) const override { return accepts; }
  // Records, e.g., "2:MP4 Same as source" for caller "2".
  void setSelectedFormat(const QString& caller, const FormatDetail& format) override {
    calls << caller + ":" + format.displayName();
  }
};

// Page 0 is the recent list and page 1 the category page. qobject_cast gives null when that index
// holds another widget, which the callers' ASSERT_TRUE checks catch.
ConvertingFormatRecentViewController* recentPage(ConvertingFormatViewController& picker) {
  return qobject_cast<ConvertingFormatRecentViewController*>(picker.tabViewController()->widget(0));
}

ConvertingFormatCategoryViewController* categoryPage(ConvertingFormatViewController& picker) {
  return qobject_cast<ConvertingFormatCategoryViewController*>(picker.tabViewController()->widget(1));
}

QStringList shownFormats(const ConverterFormatDetailDD& dd) {
  QStringList out;
  // filtedDetails holds the formats that passed the current filter, in display order.
  for (const FormatDetail& f : dd.filtedDetails) out << f.displayName();
  return out;
}

// Both the tab switch and the slider must have stopped. A picker with no slider animation counts
// as stopped. The result is false once kWait runs out.
bool transitionEnded(ConvertingFormatViewController& picker) {
  return QTest::qWaitFor(
      [&] {
        return !picker.tabViewController()->isTransitioning() &&
               (!picker.sliderAnimation() ||
                picker.sliderAnimation()->state() == QAbstractAnimation::Stopped);
      },
      kWait);
}

// Every top-level window that shows a picker.
int pickerWindows() {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only MainWindow instances whose central widget is a picker are counted, so other top-level
    // windows do not affect the totals.
    auto* window = qobject_cast<MainWindow*>(w);
    if (window && qobject_cast<ConvertingFormatViewController*>(window->centralWidget())) ++count;
  }
  return count;
}

bool highlighted(QWidget* bgView) {
  // A cell counts as highlighted only when its layer background is white at 0.1 alpha. A cell with
  // no layer counts as not highlighted.
  return layer(bgView) && layer(bgView)->backgroundColor() == QColor::fromRgbF(1, 1, 1, 0.1f);
}

}  // namespace

// Only the parts a format has are joined: no leading comma for an audio format, no empty line under a size
// without codecs.
TEST(FormatDetailText, SizeOnTheFirstLineThenTheCodecsThatNameAStream) {
  struct Case {
    qint64 width, height, video, audio;
    const char* text;
  };
  // A width or height of 0 or less drops the size line. Unnamed codecs are dropped from the codec
  // line. With neither a size nor a named codec, the text is "Same as source". For example, {1280,
  // 720, kUnknown, 99998} gives just "1280×720".
  const Case cases[] = {
      {1920, 1080, kH264, kAAC, "1920\u00D71080\nH.264, AAC"},
      {-1, -1, kH264, kAAC, "H.264, AAC"},
      {0, 0, kH264, kAAC, "H.264, AAC"},
      {-1, -1, kUnknown, kAAC, "AAC"},
      // The no-stream codec names no codec: an audio format shows only its audio codec.
      {-1, -1, 0, kMP3, "MP3"},
      {1280, 720, kH264, 0, "1280\u00D7720\nH.264"},
      {-1, -1, kUnknown, 99998, "Same as source"},
      {1280, 720, kUnknown, 99998, "1280\u00D7720"},
  };
  for (const Case& c : cases) {
    // The audio ID comes before the video ID in FormatDetail's field order.
    const FormatDetail format{"X", "Y", c.width, c.height, c.audio, c.video, ".x"};
    EXPECT_EQ(ConverterFormatDetailDD::detailText(format).toStdString(), c.text)
        << c.width << "x" << c.height << " " << c.video << "/" << c.audio;
  }
}

TEST(FormatPicker, EveryCategoryOfTheCatalogueHasAnImageThatDraws) {
  int titles = 0;
  for (const char* word : {"Video", "Audio", "Device"}) {
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats(word);
    for (const FormatCategory& category : info.formatCategoryArray) {
      ++titles;
      // Each category title must resolve to an SVG file named after it that renders. A missing or
      // broken image fails here.
      const QString path = NamedImage::path(category.title);
      EXPECT_TRUE(path.endsWith(category.title + ".svg")) << category.title.toStdString();
      EXPECT_TRUE(QSvgRenderer(path).isValid()) << category.title.toStdString();
    }
    for (const FormatDetail& format : info.formatDetailArray) {
      EXPECT_FALSE(NamedImage::named(format.categoryName).isNull()) << format.categoryName.toStdString();
      // Every codec the catalogue names has a name of its own, never "None" or a number.
      const QString detail = ConverterFormatDetailDD::detailText(format);
      EXPECT_FALSE(detail.contains("None")) << format.displayName().toStdString();
      // No part of the text is empty: no line, and no item of a list, before, between or after the others.
      for (const QString& line : detail.split('\n')) {
        EXPECT_FALSE(line.isEmpty()) << format.displayName().toStdString();
        // Splitting on ", " catches a stray separator, e.g. "H.264, " would leave an empty second
        // item.
        for (const QString& item : line.split(", ")) {
          EXPECT_FALSE(item.trimmed().isEmpty()) << format.displayName().toStdString();
        }
      }
    }
  }
  EXPECT_GT(titles, 0);
}

TEST(FormatPicker, FilteringMatchesTheCategoryNameExactlyAndEmptyKeywordsShowAll) {
  const QList<FormatDetail> formats = {{"MP4", "a", -1, -1, kAAC, kH264, ".mp4"},
                                       {"mp4", "b", -1, -1, kAAC, kH264, ".mp4"},
                                       {"MKV", "c", -1, -1, kAAC, kH264, ".mkv"},
                                       {"MP4", "d", -1, -1, kAAC, kH264, ".mp4"}};
  ConverterFormatDetailDD dd(formats, "ConverterFormatTableCellView", {});
  // The match is exact and case-sensitive: "mp4 b" is left out even though only its case differs.
  dd.filter("MP4");
  EXPECT_EQ(shownFormats(dd), (QStringList{"MP4 a", "MP4 d"}));
  // An empty filter shows everything but keeps the earlier keywords, which the next steps rely on.
  dd.filter("");
  EXPECT_EQ(shownFormats(dd).size(), 4);
  EXPECT_EQ(dd.keywords, "MP4");
  // New formats are filtered with the kept keywords.
  dd.setDetails(formats.mid(1));
  EXPECT_EQ(shownFormats(dd), (QStringList{"MP4 d"}));
}

TEST(FormatPicker, TwoCategoriesWithOneTitleListTheFormatsOfBoth) {
  const QString folder = TestEnvironment::makeFolder("two-mp4");
  // Two categories both titled MP4 with different finders, each holding one item.
  auto entry = [](int finder, const char* item) {
    return QByteArray("<dict><key>title</key><string>MP4</string><key>finder</key><integer>") +
           QByteArray::number(finder) +
           "</integer><key>suffix</key><string>.mp4</string><key>items</key><array><dict><key>title</key>"
           "<string>" +
           item +
           "</string><key>width</key><integer>-1</integer><key>height</key><integer>-1</integer>"
           "<key>audioID</key><integer>86018</integer><key>videoID</key><integer>27</integer></dict>"
           "</array></dict>";
  };
  TestEnvironment::writeFile(folder + "/ConverterFormatList.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                             "<key>videoconvert_list</key><dict><key>Video</key><array>" +
                                 entry(1, "first") + entry(2, "second") + "</array></dict></dict></plist>");
  const QByteArray previous = qgetenv("QUILLON_RESOURCES");
  qputenv("QUILLON_RESOURCES", folder.toLocal8Bit());
  ConvertingFormatCategoryViewController page;
  page.load("Video");
  ASSERT_EQ(page.leftTableDD->numberOfRows(), 2);
  for (int row : {0, 1}) {
    // Whichever of the two rows is chosen, the right list shows the items of both categories, in
    // file order.
    page.selectCategory(row);
    EXPECT_EQ(shownFormats(*page.rightTableDD), (QStringList{"MP4 first", "MP4 second"})) << row;
  }
  qputenv("QUILLON_RESOURCES", previous);
}

TEST(FormatPicker, TabsMoveTheMarkerAndLoadTheCategoryPageAfterItArrives) {
  LogCapture log;
  HistoryFormatList::seed();
  ConvertingFormatViewController picker;
  picker.resize(600, 420);
  picker.show();
  ConvertingFormatCategoryViewController* page = categoryPage(picker);
  ASSERT_TRUE(page);
  ASSERT_TRUE(transitionEnded(picker));

  // Recent to audio: the page slides in, and only then is the word loaded.
  QTest::mouseClick(picker.audioTabButton, Qt::LeftButton);
  EXPECT_TRUE(picker.tabViewController()->isTransitioning());
  EXPECT_EQ(page->category, "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->category == "Audio"; }, kWait));
  ASSERT_TRUE(transitionEnded(picker));
  // The marker moves 150 per tab: recent 0, video 150, audio 300, device 450.
  EXPECT_EQ(picker.sliderView->x(), 300);
  EXPECT_EQ(picker.tabViewController()->currentIndex(), 1);
  ASSERT_GE(page->leftTableDD->numberOfRows(), 2);
  QTest::mouseClick(page->leftTableDD->cellForRow(1), Qt::LeftButton);
  const QStringList audioFormats = shownFormats(*page->rightTableDD);
  ASSERT_FALSE(audioFormats.isEmpty());
  EXPECT_TRUE(audioFormats.first().startsWith(page->leftTableDD->filtedCategories[1].title + " "));
  // Format cells on the category page hide the suffix column, while the recent page shows it.
  EXPECT_FALSE(page->rightTableDD->cellForRow(0)->extensionLabel->isVisibleTo(page));

  // Audio to video: the same page, loaded at once; the right list and the left highlight stay.
  picker.clickEvent(1);
  EXPECT_FALSE(picker.tabViewController()->isTransitioning());
  EXPECT_EQ(page->category, "Video");
  EXPECT_EQ(shownFormats(*page->rightTableDD), audioFormats);
  EXPECT_EQ(page->leftTableDD->currentSelectedIndex, 1);
  EXPECT_TRUE(highlighted(page->leftTableDD->cellForRow(1)->bgView));
  EXPECT_FALSE(highlighted(page->leftTableDD->cellForRow(0)->bgView));
  ASSERT_TRUE(transitionEnded(picker));
  EXPECT_EQ(picker.sliderView->x(), 150);

  // Back to recent: the recent page with its suffix column.
  picker.clickEvent(0);
  ASSERT_TRUE(transitionEnded(picker));
  EXPECT_EQ(picker.tabViewController()->currentIndex(), 0);
  EXPECT_EQ(picker.sliderView->x(), 0);
  ConvertingFormatRecentViewController* recent = recentPage(picker);
  ASSERT_GT(recent->tableDD->numberOfRows(), 0);
  EXPECT_TRUE(recent->tableDD->cellForRow(0)->extensionLabel->isVisibleTo(recent));
  EXPECT_EQ(log.errorLines().filter("Fail to get ChildController").size(), 0);

  // A picker whose second page is something else says so.
  MainTabViewController* tabs = picker.tabViewController();
  tabs->removeWidget(page);
  delete page;
  tabs->addWidget(new SuperViewController);
  picker.clickEvent(3);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !log.errorLines().filter("Fail to get ChildController").isEmpty(); }, kWait));
}

TEST(FormatPicker, OneWindowPerTabThatOpensOnTheRecentTabWithTheLastCaller) {
  QFile::remove(Formatter::historyFormatListURL());
  const int windowsBefore = pickerWindows();
  {
    ConvertingViewController tab;
    // Repeated appearances of the tab must not create more pickers; only one window is added
    // overall.
    for (int appearance = 0; appearance < 3; ++appearance) {
      tab.hide();
      tab.show();
    }
    EXPECT_EQ(tab.findChildren<ConvertingFormatWindowController*>().size(), 1);
    EXPECT_EQ(pickerWindows(), windowsBefore + 1);
    ConvertingFormatWindowController* picker = ConvertingFormatWindowController::shared();
    ASSERT_EQ(picker, tab.formatPicker());
    EXPECT_EQ(picker->formatViewController()->delegate(), &tab);

    // The tab's button opens it for every job, a row's for that row.
    QTest::mouseClick(tab.convertFormatButton, Qt::LeftButton);
    ASSERT_TRUE(picker->window()->isVisible());
    EXPECT_EQ(picker->formatViewController()->caller, "all");
    // The picker is left on another tab before closing, to show that reopening resets it.
    picker->formatViewController()->clickEvent(2);
    ASSERT_TRUE(transitionEnded(*picker->formatViewController()));
    picker->window()->close();
    // Reopening with caller "3" reuses the same window, takes the new caller, and returns to the
    // recent tab with the marker at 0.
    ConvertingFormatWindowController::show("3");
    EXPECT_EQ(ConvertingFormatWindowController::shared(), picker);
    EXPECT_EQ(picker->formatViewController()->caller, "3");
    ASSERT_TRUE(transitionEnded(*picker->formatViewController()));
    EXPECT_EQ(picker->formatViewController()->tabViewController()->currentIndex(), 0);
    EXPECT_EQ(picker->formatViewController()->sliderView->x(), 0);
    EXPECT_EQ(pickerWindows(), windowsBefore + 1);
    picker->window()->close();
  }
  // The tab took its picker with it.
  EXPECT_EQ(pickerWindows(), windowsBefore);
  // Destroying the tab closes its picker window and clears the shared pointer.
  EXPECT_EQ(ConvertingFormatWindowController::shared(), nullptr);
}

// The picker always reopens on the recent tab, and a language change while it shows takes it back there,
// with the tab titles in the new language.
TEST(FormatPicker, ALanguageChangeTakesThePickerBackToItsRecentTab) {
  QFile::remove(Formatter::historyFormatListURL());
  ConvertingViewController tab;
  tab.show();
  ConvertingFormatWindowController* picker = tab.formatPicker();
  ASSERT_TRUE(picker);
  QTest::mouseClick(tab.convertFormatButton, Qt::LeftButton);
  ASSERT_TRUE(picker->window()->isVisible());
  ConvertingFormatViewController* screen = picker->formatViewController();
  for (const QString language : {"ja", "en"}) {
    SCOPED_TRACE(language.toStdString());
    ASSERT_TRUE(transitionEnded(*screen));
    // The device tab is chosen first so the change back to recent can be seen. Each language
    // switch must reset index and marker and retitle the tabs.
    QTest::mouseClick(screen->deviceTabButton, Qt::LeftButton);
    ASSERT_TRUE(transitionEnded(*screen));
    ASSERT_EQ(screen->tabViewController()->currentIndex(), 1);
    ASSERT_EQ(screen->sliderView->x(), 450);
    switchLanguage(language);
    ASSERT_TRUE(transitionEnded(*screen));
    EXPECT_EQ(screen->tabViewController()->currentIndex(), 0);
    EXPECT_EQ(screen->sliderView->x(), 0);
    EXPECT_EQ(screen->recentlyTabButton->text(),
              SwitchLanguageUtil::localizedString("convert_recently_title"));
    EXPECT_EQ(screen->deviceTabButton->text(), SwitchLanguageUtil::localizedString("convert_device_title"));
  }
  picker->window()->close();
}

TEST(FormatPicker, AChoiceGoesToTheDelegateBeforeTheWindowClosesUnlessItChoosesNothing) {
  QFile::remove(Formatter::historyFormatListURL());
  HistoryFormatList::seed();
  const QByteArray listBefore = ConversionFixture::readAll(Formatter::historyFormatListURL());
  const QList<FormatDetail> recent = HistoryFormatList::read();
  ASSERT_GE(recent.size(), 2);

  ConvertingFormatWindowController controller;
  RecordingDelegate delegate;
  ConvertingFormatViewController* picker = controller.formatViewController();
  picker->setDelegate(&delegate);
  // The caller is "2", so each choice reaches the delegate as "2:<format>".
  ConvertingFormatWindowController::show("2");
  ConvertingFormatRecentViewController* page = recentPage(*picker);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->tableDD && page->tableDD->numberOfRows() > 0; }, kWait));
  EXPECT_EQ(shownFormats(*page->tableDD).first(), recent.first().displayName());

  struct Case {
    const char* what;
    int row;
    bool accepts;
    bool withDelegate;
    QStringList calls;
    bool stillOpen;
  };
  // Row 99 has no cell and is chosen through selectRow. Like a refusing delegate, it calls nothing
  // and leaves the window open. The first entry reaches the delegate and closes the window.
  // Without a delegate, the window closes without a call. In every case the selected index takes
  // the row.
  const Case cases[] = {
      {"a row outside the list", 99, true, true, {}, true},
      {"a refusing delegate", 1, false, true, {}, true},
      {"the list's first entry", 0, true, true, {"2:" + recent.first().displayName()}, false},
      {"no delegate", 1, true, false, {}, false},
  };
  for (const Case& c : cases) {
    ConvertingFormatWindowController::show("2");
    delegate.calls.clear();
    delegate.accepts = c.accepts;
    picker->setDelegate(c.withDelegate ? &delegate : nullptr);
    // Rows with a cell are clicked as a user would. Others are selected directly.
    if (c.row < page->tableDD->numberOfRows()) {
      QTest::mouseClick(page->tableDD->cellForRow(c.row), Qt::LeftButton);
    } else {
      page->selectRow(c.row);
    }
    EXPECT_EQ(delegate.calls, c.calls) << c.what;
    EXPECT_EQ(controller.window()->isVisible(), c.stillOpen) << c.what;
    EXPECT_EQ(page->tableDD->currentSelectedIndex, c.row) << c.what;
  }
  // Choosing what the list already starts with leaves the file as it was.
  EXPECT_EQ(ConversionFixture::readAll(Formatter::historyFormatListURL()), listBefore);

  // A delegate that is gone is never called.
  {
    // Once the delegate object is destroyed, the picker reports no delegate rather than keeping
    // the old pointer.
    RecordingDelegate shortLived;
    picker->setDelegate(&shortLived);
  }
  EXPECT_EQ(picker->delegate(), nullptr);
}

namespace {

class PickerAndTabTest : public ConvertingTabFixture {};

}  // namespace

TEST_F(PickerAndTabTest, AConvertingJobKeepsItsFormatWhileTheWaitingJobsTakeTheChoice) {
  // Two clips are added; the test goes on only once both rows are in the tab. Row 0 must reach the
  // converting state before the format checks start.
  ASSERT_TRUE(addFiles(*tab, {clip("keep-running.mp4", shape(12)), clip("keep-waiting.mp4", shape(1))}, 2));
  QTest::mouseClick(tab->convertAllButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tab->converterMetaInfoArray()[0]->convertStatus() == ConverterStatus::converting; },
      kWait));

  // The row's own button cannot change the running job: the picker stays open and says why.
  ConvertingFormatWindowController* picker = tab->formatPicker();
  ASSERT_TRUE(picker);
  {
    ShellTestSupport::AlertAnswerer alerts;
    // Row 0's own button opens the picker with caller "0". Because canSelectFormat refuses that
    // running row, choosing a format shows exactly one alert and leaves the window open and the
    // format unchanged.
    QTest::mouseClick(row(*tab, 0)->settingConvertDropdownButton, Qt::LeftButton);
    ASSERT_TRUE(picker->window()->isVisible());
    EXPECT_EQ(picker->formatViewController()->caller, "0");
    ConvertingFormatRecentViewController* page = recentPage(*picker->formatViewController());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tableDD && page->tableDD->numberOfRows() > 0; }, kWait));
    QTest::mouseClick(page->tableDD->cellForRow(0), Qt::LeftButton);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().text, SwitchLanguageUtil::localizedString("format_kept_title"));
    EXPECT_EQ(alerts.alerts().first().informativeText,
              SwitchLanguageUtil::localizedString("format_kept_converting_label"));
    EXPECT_TRUE(picker->window()->isVisible());
    EXPECT_EQ(tab->converterMetaInfoArray()[0]->formatSetting().suffix, ".mp4");
    // Both alert keys must have translations in English and Japanese. The language is set back to
    // English afterwards so later text checks match.
    for (const char* language : {"en", "ja"}) {
      SwitchLanguageUtil::setLanguage(language);
      for (const char* key : {"format_kept_title", "format_kept_converting_label"}) {
        EXPECT_NE(SwitchLanguageUtil::localizedString(key), key) << language;
      }
    }
    SwitchLanguageUtil::setLanguage("en");
    picker->window()->close();
  }
  // A running row refuses a new format, while a waiting row accepts one.
  EXPECT_FALSE(tab->canSelectFormat("0"));
  EXPECT_TRUE(tab->canSelectFormat("1"));
  // The tab's own button: the waiting job takes the choice, the picker closes, and one alert names the
  // job that keeps its format while it converts.
  ShellTestSupport::AlertAnswerer alerts;
  {
    QTest::mouseClick(tab->convertFormatButton, Qt::LeftButton);
    ASSERT_TRUE(picker->window()->isVisible());
    EXPECT_EQ(picker->formatViewController()->caller, "all");
    ConvertingFormatRecentViewController* page = recentPage(*picker->formatViewController());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tableDD && page->tableDD->numberOfRows() > 0; }, kWait));
    // A format that changes the waiting job.
    int other = 0;
    while (other < page->tableDD->numberOfRows() && page->tableDD->filtedDetails.at(other).suffix == ".mp4") {
      ++other;
    }
    ASSERT_LT(other, page->tableDD->numberOfRows());
    const FormatDetail chosen = page->tableDD->filtedDetails.at(other);
    QTest::mouseClick(page->tableDD->cellForRow(other), Qt::LeftButton);
    EXPECT_FALSE(picker->window()->isVisible());
    // The alert naming the kept job arrives after the window closes, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, kWait));
    const auto alert = alerts.alerts().first();
    EXPECT_EQ(alert.text, SwitchLanguageUtil::localizedString("format_kept_some_title"));
    EXPECT_TRUE(alert.informativeText.startsWith(
        SwitchLanguageUtil::localizedString("format_kept_converting_files_label")));
    EXPECT_TRUE(alert.informativeText.contains("keep-running.mp4")) << alert.informativeText.toStdString();
    EXPECT_FALSE(alert.informativeText.contains("keep-waiting")) << alert.informativeText.toStdString();
    EXPECT_EQ(tab->converterMetaInfoArray()[0]->formatSetting().suffix, ".mp4");
    EXPECT_EQ(tab->converterMetaInfoArray()[1]->formatSetting().suffix, chosen.suffix);
    for (const char* language : {"en", "ja"}) {
      SwitchLanguageUtil::setLanguage(language);
      for (const char* key : {"format_kept_some_title", "format_kept_converting_files_label"}) {
        EXPECT_NE(SwitchLanguageUtil::localizedString(key), key) << language;
      }
    }
    SwitchLanguageUtil::setLanguage("en");
  }

  const FormatDetail mkv{"MKV", "Same as source", -1, -1, kAAC, kH264, ".mkv"};
  // A direct choice for the running row is ignored just as the picker's was, and the suffix stays
  // ".mp4".
  tab->setSelectedFormat("0", mkv);
  EXPECT_EQ(tab->converterMetaInfoArray()[0]->formatSetting().suffix, ".mp4");

  tab->setSelectedFormat("all", mkv);
  // Caller "all" renames the tab's button and only the waiting row's button. Each is elided at its
  // own width, so the same name is cut at a different point.
  EXPECT_EQ(text(tab->convertFormatButton->text()), "MKV Same as sou...");
  EXPECT_EQ(text(row(*tab, 0)->settingConvertDropdownButton->text()), "MP4 Same a...");
  EXPECT_EQ(text(row(*tab, 1)->settingConvertDropdownButton->text()), "MKV Same a...");

  // Both conversions get up to three times kWait. The running job's output keeps its .mp4 name and
  // streams, and the waiting one is written as .mkv.
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, 3 * kWait));
  const QString running = tab->converterMetaInfoArray()[0]->targetURL().toLocalFile();
  const QString waiting = tab->converterMetaInfoArray()[1]->targetURL().toLocalFile();
  EXPECT_TRUE(running.endsWith("/keep-running.mp4"));
  EXPECT_TRUE(waiting.endsWith("/keep-waiting.mkv"));
  EXPECT_EQ(describe(streamsOf(running)), "h264 320x240 aac");
  // Both outputs must be recorded in the converted table. Only paths containing "keep-" are
  // checked for existence on disk.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->convertedInfoTable()->selectAll().size() >= 2; }, kWait));
  QStringList recorded;
  for (const auto& info : tab->convertedInfoTable()->selectAll()) recorded << info->url.toLocalFile();
  EXPECT_TRUE(recorded.contains(running));
  EXPECT_TRUE(recorded.contains(waiting));
  for (const QString& path : recorded) {
    if (path.contains("keep-")) {
      EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
  }
}
