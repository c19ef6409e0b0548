// The playlist sheet's item table: which qualities it offers, which stream each row takes for a quality,
// the codes it writes into the tasks, and the sizes and total it shows (offscreen, hand-made tasks).
#include <gtest/gtest.h>

#include <QAbstractItemModel>

#include "Controllers/Downloader/DownloadPlaylistDD.h"
#include "tests/Controllers/ClipSheetFixture.h"

using namespace ClipSheetFixture;

namespace {

// Decimal megabyte: 12 * MB shows as "12.00 MB" in the size texts checked below, so the sizes here
// are counted in units of 1000, not 1024.
constexpr qint64 MB = 1000000;

// Page address that every hand-made task in this file is built with.
const QString kPage = QStringLiteral("http://127.0.0.1:9/youtube/list.html");

// Wraps a DownloadPlaylistDD made with no tasks; the second callback appends each byte total it is
// given to reported, so a test sees every total in the order sent.
struct Table {
  QList<qint64> reported;
  // The second lambda captures this, so reported fills only while this Table stays where it was
  // built; the first callback ignores its argument.
  std::unique_ptr<DownloadPlaylistDD> dd = std::make_unique<DownloadPlaylistDD>(
      QList<std::shared_ptr<DownloaderInfo>>{}, [](qint64) {}, [this](qint64 bytes) { reported << bytes; });

  // Mode and filter are set before setInfos, because the same tasks give resolutions in video mode
  // and bit rates in audio mode, and the codes chosen follow the filter.
  QStringList load(const QList<std::shared_ptr<DownloaderInfo>>& tasks, bool isVideo, const QString& filter) {
    dd->isVideo = isVideo;
    dd->filter = filter;
    return dd->setInfos(tasks);
  }
  // Reads the size string the model gives for a row under SizeTextRole, in column 0.
  QString sizeText(int row) const {
    return dd->model()->index(row, 0).data(DownloadPlaylistDD::SizeTextRole).toString();
  }
};

}  // namespace

// 720 occurs twice in the first task and 1080 in both, yet each appears once; in audio mode 128
// from both tasks gives a single "128kbps", and qualities holds the same list that load returns.
TEST(DownloadPlaylistDD, QualitiesAreTheDistinctResolutionsOfEveryRowHighestFirst) {
  const auto first =
      task(kPage, {video("a", 1080, 1), video("b", 720, 1), video("c", 720, 2), video("d", 360, 1)},
           {audio("x", 128, 1)});
  const auto second =
      task(kPage, {video("e", 1080, 1), video("f", 480, 1)}, {audio("y", 160, 1), audio("z", 128, 1)});
  Table table;
  EXPECT_EQ(table.load({first, second}, true, "Best"), (QStringList{"1080p", "720p", "480p", "360p"}));
  EXPECT_EQ(table.load({first, second}, false, "Best"), (QStringList{"160kbps", "128kbps"}));
  EXPECT_EQ(table.dd->qualities, (QStringList{"160kbps", "128kbps"}));
}

TEST(DownloadPlaylistDD, AQualityPicksItsStreamByNumber) {
  struct Case {
    QString filter;
    QList<DownloaderVideoFormat> streams;
    QString chosen;  // empty: none, and the task keeps its codes
  };
  // The rule traced: take the highest stream at or below the number, and the larger one when two
  // share it. "720p" takes 720big (8 MB over 5 MB), "1440p" falls to 1080, "480p" to 360, and
  // "144p" finds nothing at or below 144.
  const Case cases[] = {
      {"Best", {video("1080", 1080, 1), video("720", 720, 1)}, "1080"},
      {"720p", {video("720small", 720, 5 * MB), video("720big", 720, 8 * MB)}, "720big"},
      {"1440p", {video("1080", 1080, 1), video("720", 720, 1)}, "1080"},
      {"480p", {video("1080", 1080, 1), video("720", 720, 1), video("360", 360, 1)}, "360"},
      {"144p", {video("1080", 1080, 1)}, ""},
      // "0" occurs in "720p": only the number counts.
      {"720p", {video("1080", 1080, 1), video("480", 480, 1), video("0", 0, 1)}, "480"},
      // So does "60" in "160kbps".
      {"160kbps", {audio("129", 129, 1), audio("60", 60, 1)}, "129"},
      // And "108" in "1080p".
      {"1080p", {video("108", 108, 1), video("1080", 1080, 1)}, "1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.toStdString() + " " + ids(c.streams).join(' ').toStdString());
    // The filter's suffix sets the mode, so audio cases put their streams in the audio list.
    const bool isVideo = !c.filter.endsWith("kbps");
    const auto info = isVideo ? task(kPage, c.streams, {}) : task(kPage, {}, c.streams);
    // A known value that shows whether load overwrote the codes or left them alone.
    info->formatCodes = "earlier";
    Table table;
    table.load({info}, isVideo, c.filter);
    EXPECT_EQ(info->formatCodes, c.chosen.isEmpty() ? QString("earlier") : c.chosen);
  }
}

TEST(DownloadPlaylistDD, VideoCodesCarryTheBestAudioAndAudioCodesOneStream) {
  const auto withAudio = task(kPage, {video("137", 1080, 1)}, {audio("a128", 128, 1), audio("a160", 160, 1)});
  const auto withoutAudio = task(kPage, {video("137", 1080, 1)}, {});
  Table table;
  table.load({withAudio, withoutAudio}, true, "Best");
  EXPECT_EQ(withAudio->formatCodes, "137,a160");
  EXPECT_EQ(withoutAudio->formatCodes, "137");
  EXPECT_EQ(table.sizeText(1), "1.0 B") << "without an audio stream the video stream alone is fetched";

  table.load({withAudio}, false, "128kbps");
  EXPECT_EQ(withAudio->formatCodes, "a128");
}

// Row sizes are video plus audio: checked 10+2 = 12 MB, unchecked 7+1 = 8 MB, which is shown but
// not counted. The third row is checked but its sizes are 0, so it shows N/A and adds nothing; a 0
// is reported before the total.
TEST(DownloadPlaylistDD, TheTotalIsTheCheckedRowsSizesReportedAfterZero) {
  const auto checked = task(kPage, {video("v", 720, 10 * MB)}, {audio("a", 128, 2 * MB)});
  const auto unchecked = task(kPage, {video("w", 720, 7 * MB)}, {audio("b", 128, 1 * MB)});
  const auto unknown = task(kPage, {video("u", 720, 0)}, {audio("c", 128, 0)});
  checked->isSelected = 1;
  unknown->isSelected = 1;
  Table table;
  table.load({checked, unchecked, unknown}, true, "Best");
  EXPECT_EQ(table.reported, (QList<qint64>{0, 12 * MB}));
  EXPECT_EQ(table.dd->totalSize, 12 * MB);
  EXPECT_EQ(table.sizeText(0), "12.00 MB");
  EXPECT_EQ(table.sizeText(1), "8.00 MB");
  EXPECT_EQ(table.sizeText(2), "N/A");

  // A quality no stream fits keeps the codes, and so the size, of the last choice.
  table.reported.clear();
  // No stream is at or below 144, so "v,a" stays and the total is still 12 MB.
  table.load({checked, unchecked, unknown}, true, "144p");
  EXPECT_EQ(checked->formatCodes, "v,a");
  EXPECT_EQ(table.reported, (QList<qint64>{0, 12 * MB}));

  // In audio mode the same codes name nothing of its lists.
  table.reported.clear();
  // The only audio stream, at 128kbps, is above 100, so nothing is chosen and the old video codes
  // remain; the row shows N/A and both reports are 0.
  table.load({checked}, false, "100kbps");
  EXPECT_EQ(table.sizeText(0), "N/A");
  EXPECT_EQ(table.reported, (QList<qint64>{0, 0}));
}

// Height comes first: t (1080, size 0) leads despite its size. Among the 720s the bigger q (5)
// comes before p and r, which share size 1 and stay in their given order; s (360) is last.
TEST(DownloadPlaylistDD, StreamsGoBestFirstAndEqualOnesKeepTheirOrder) {
  const QList<DownloaderVideoFormat> streams = {video("s", 360, 9), video("p", 720, 1), video("q", 720, 5),
                                                video("r", 720, 1), video("t", 1080, 0)};
  EXPECT_EQ(ids(DownloadPlaylistDD::sorted(streams)), (QStringList{"t", "q", "p", "r", "s"}));
}
