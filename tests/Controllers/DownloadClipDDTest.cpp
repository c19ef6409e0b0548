// The single-video sheet's stream table: order, container filter, row texts and clicks (offscreen).
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/StyledText.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/Waits.h"

using namespace ClipSheetFixture;

namespace {

// A list view as the sheet hands it over.
struct TableFixture {
  // The list is shown at a fixed size so that its cells get real geometry; the y order checked
  // below and the clicks in the last test rely on it.
  TableFixture() {
    layout = new QVBoxLayout(&list);
    layout->setSpacing(4);
    layout->addStretch(1);
    list.resize(540, 300);
    list.show();
  }
  // Each call makes a new table on the same list and layout, and tests delete each one before
  // making the next. Its click callback appends the clicked row to clicks, so a test can read back
  // which rows were asked for.
  DownloadClipDD* table(bool isVideo, const QString& format) {
    auto* dd = new DownloadClipDD(
        {}, isVideo, [this](qint64 row) { clicks << row; }, &list);
    dd->format = format;
    dd->setListView(&list, layout);
    return dd;
  }
  QWidget list;
  QVBoxLayout* layout = nullptr;
  QList<qint64> clicks;
};

// This is the foreground of the first styled run stored for the label. When nothing is stored or
// there are no runs it is an invalid QColor, so comparing it with a real color fails.
QColor textColor(QWidget* label) {
  const auto styled = StyledTextChannel::read(label);
  return styled && !styled->runs.isEmpty() ? styled->runs.first().foreground.color() : QColor();
}

}  // namespace

// Heights and bit rates are mixed so that the expected MP4 order shows height first, then bit
// rate, both falling: 1080-9 comes before 1080-3 because 9,000,000 is more than 3,000,000. 1080-3
// and 1080-3b tie on both and keep the order they were given in. The MKV case keeps the webm and
// 3gp streams and leaves out every mp4 one.
TEST(DownloadClipTable, BestFirstInAStableOrderAndOnlyTheChosenContainer) {
  const QList<DownloaderVideoFormat> streams = {
      video("720-5", 720, 5'000'000),
      video("1080-3", 1080, 3'000'000),
      video("1080-9", 1080, 9'000'000),
      video("480-2", 480, 2'000'000),
      video("1080-3w", 1080, 3'000'000, "webm"),
      video("1080-3b", 1080, 3'000'000),
      video("720-w", 720, 1'000'000, "webm"),
      video("360-3gp", 360, 1'000'000, "3gp"),
  };
  struct Case {
    bool isVideo;
    QString format;
    QStringList order;
  };
  const Case cases[] = {
      {true, "MP4", {"1080-9", "1080-3", "1080-3b", "720-5", "480-2"}},
      {true, "MKV", {"1080-3w", "720-w", "360-3gp"}},
      // Audio mode lists everything, whatever the container.
      {false, "MP3", {"1080-9", "1080-3", "1080-3w", "1080-3b", "720-5", "720-w", "480-2", "360-3gp"}},
  };
  TableFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.toStdString());
    DownloadClipDD* dd = f.table(c.isVideo, c.format);
    EXPECT_TRUE(dd->filteredData.isEmpty()) << "made empty; setData fills it";
    dd->setData(streams);
    // data keeps the streams exactly as given; only filteredData is sorted and filtered.
    EXPECT_EQ(ids(dd->data), ids(streams));
    EXPECT_EQ(ids(dd->filteredData), c.order);
    ASSERT_EQ(dd->numberOfRows(), c.order.size());
    for (int row = 0; row < dd->numberOfRows(); ++row) {
      ASSERT_TRUE(dd->cellForRow(row));
      EXPECT_EQ(dd->cellForRow(row)->height(), DownloadClipDD::heightOfRow);
      if (row > 0) {
        EXPECT_LT(dd->cellForRow(row - 1)->y(), dd->cellForRow(row)->y());
      }
    }
    // Asking for the row one past the last gives no cell.
    EXPECT_FALSE(dd->cellForRow(dd->numberOfRows()));
    delete dd;
  }
}

TEST(DownloadClipTable, RowsShowQualitySizeAndContainer) {
  struct Case {
    bool isVideo;
    DownloaderVideoFormat stream;
    QString quality;
    QString size;
  };
  // Sizes count in steps of 1000: 1,500,000,000 reads "1.50 GB" and 1,000,001 reads "1.00 MB",
  // while a size of 0 reads "N/A". Heights of 1080 and 1440 get "HD", 2160 gets "4K" and 4320 gets
  // "8K", but 2880 gets no tag. Audio rows show their bit rate, so 129 reads "129kbps".
  const Case cases[] = {
      {true, video("a", 2160, 1'500'000'000), "2160p 4K", "1.50 GB"},
      {true, video("b", 2880, 2'500'000), "2880p", "2.50 MB"},
      {true, video("c", 4320, 1'500), "4320p 8K", "1.50 KB"},
      {true, video("d", 1440, 512), "1440p HD", "512.0 B"},
      {true, video("e", 1080, 0), "1080p HD", "N/A"},
      {true, video("f", 0, 0), "Unknown", "N/A"},
      {false, audio("g", 0, 100), "Unknown", "100.0 B"},
      {false, audio("h", 129, 1'000'001), "129kbps", "1.00 MB"},
  };
  TableFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality.toStdString());
    DownloadClipDD* dd = f.table(c.isVideo, c.isVideo ? "MP4" : "M4A");
    dd->setData({c.stream});
    DownloadClipCellView* cell = dd->cellForRow(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->resolutionLabel()->text(), c.quality);
    EXPECT_EQ(cell->sizeLabel()->text(), c.size);
    EXPECT_EQ(cell->formatLabel()->text(), c.isVideo ? "MP4" : "M4A");
    EXPECT_EQ(cell->resolutionLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(cell->isChecked());
    // An unchecked row draws its size in TextColor#1; once checked, its texts take TextColor#3, as
    // checked further down.
    EXPECT_EQ(textColor(cell->sizeLabel()), getColor("TextColor#1"));
    delete dd;
  }
}

// A stream without a height or bit rate reads as unknown in the user's language.
TEST(DownloadClipTable, AStreamWithoutAFigureReadsUnknownInTheUsersLanguage) {
  TableFixture f;
  for (const char* language : {"en", "ja"}) {
    SwitchLanguageUtil::setLanguage(language);
    const QString unknown = SwitchLanguageUtil::localizedString("unknown_title");
    // The Japanese text must differ from "Unknown", so the ja pass really checks a translated
    // text.
    EXPECT_EQ(unknown == "Unknown", QString(language) == "en") << language;
    for (const bool isVideo : {true, false}) {
      SCOPED_TRACE(std::string(language) + (isVideo ? " video" : " audio"));
      DownloadClipDD* dd = f.table(isVideo, isVideo ? "MP4" : "M4A");
      dd->setData(
          {isVideo ? video("f", 0, 0) : audio("g", 0, 100), isVideo ? video("n", -1, 0) : audio("m", -1, 0)});
      for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(dd->cellForRow(row));
        EXPECT_EQ(dd->cellForRow(row)->resolutionLabel()->text(), unknown) << row;
      }
      delete dd;
    }
  }
  // English is set back so that later tests read English texts.
  SwitchLanguageUtil::setLanguage("en");
}

TEST(DownloadClipTable, AClickAsksTheSheetAndTheRowShowsItsOwnMark) {
  TableFixture f;
  DownloadClipDD* dd = f.table(true, "MP4");
  dd->setData({video("a", 720, 1), video("b", 480, 1), video("c", 360, 1)});
  // Mouse clicks reach the cells only once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.list, Waits::kBound));
  click(dd->cellForRow(2));
  click(dd->cellForRow(0));
  EXPECT_EQ(f.clicks, (QList<qint64>{2, 0}));
  // A click only reports its row; the table itself chooses nothing.
  EXPECT_EQ(dd->selectedRow, -1) << "the sheet decides what a click chooses";

  DownloadClipCellView* cell = dd->cellForRow(1);
  cell->setChecked(true);
  EXPECT_EQ(textColor(cell->resolutionLabel()), getColor("TextColor#3"));
  EXPECT_EQ(StyledTextChannel::read(cell->sizeLabel())->wholeRun()->alignment, OrnTextAlignment::right);
  // Filling the rows again drops the checked mark set by hand above.
  dd->reloadData();
  EXPECT_FALSE(dd->cellForRow(1)->isChecked()) << "a row filled again shows as not chosen";
}
