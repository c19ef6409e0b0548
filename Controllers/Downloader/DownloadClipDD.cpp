/*
 * Keeps the sheet's streams, sorted and filtered into filteredData, and one row widget for each of
 * them. setData fills filteredData and rebuilds the widgets through rebuildRows, which makes none
 * until setListView has named the list. configure fills a widget from its row, and a widget's
 * click is turned back into its row index for rowSelectAction. selectedRow is stored here, but the
 * sheet marks it on the widgets.
 */
#include "Controllers/Downloader/DownloadClipDD.h"

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "App/Support/Formatter.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/QualityText.h"

DownloadClipDD::DownloadClipDD(const QList<DownloaderVideoFormat>& list, bool video,
                               RowSelectAction selectAction, QObject* parent)
    : QObject(parent), data(list), isVideo(video), rowSelectAction(std::move(selectAction)) {}

DownloadClipDD::~DownloadClipDD() {
  clearRows();
}

void DownloadClipDD::setListView(QWidget* listView, QVBoxLayout* layout) {
  listView_ = listView;
  layout_ = layout;
  rebuildRows();
}

void DownloadClipDD::setData(const QList<DownloaderVideoFormat>& list) {
  data = list;
  QList<DownloaderVideoFormat> sorted = list;
  // Worked: 720/5 MB, 1080/3 MB and 1080/8 MB sort to 1080/8 MB, 1080/3 MB, 720/5 MB; fully equal
  // streams keep the order they came in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DownloaderVideoFormat& a, const DownloaderVideoFormat& b) {
                     if (a.resolution != b.resolution) return a.resolution > b.resolution;
                     return a.size > b.size;
                   });
  filteredData = sorted;
  if (isVideo) {
    // format is compared in lower case and ext exactly: "MP4" keeps only "mp4" streams, and any
    // other container keeps the rest; audio mode keeps all streams.
    const bool mp4 = format.toLower() == QLatin1String("mp4");
    filteredData.clear();
    for (const DownloaderVideoFormat& stream : std::as_const(sorted)) {
      if ((stream.ext == QLatin1String("mp4")) == mp4) filteredData.append(stream);
    }
  }
  rebuildRows();
}

QString DownloadClipDD::qualityText(const DownloaderVideoFormat& stream, bool isVideo) {
  if (stream.resolution <= 0) return QualityText::unknown();
  if (!isVideo) return QString::number(stream.resolution) + QStringLiteral("kbps");
  return videoQualityText(QString::number(stream.resolution));
}

QString DownloadClipDD::videoQualityText(const QString& height) {
  // A page that names no height gets no "p" without a number.
  bool number = false;
  // toInt fails on text such as "720p" or on empty text, and a height of 0 or below counts as
  // unknown as well.
  if (height.toInt(&number) <= 0 || !number) return QStringLiteral("Unknown");
  QString text = height + QLatin1Char('p');
  if (height == QLatin1String("1080") || height == QLatin1String("1440")) {
    text += QStringLiteral(" HD");
  } else if (height == QLatin1String("2160")) {
    text += QStringLiteral(" 4K");
  } else if (height == QLatin1String("4320")) {
    text += QStringLiteral(" 8K");
  }
  return text;
}

void DownloadClipDD::configure(DownloadClipCellView* cell, qint64 row) {
  // awakeFromNib resets the look before the texts go in, and setChecked(false) then restyles the
  // labels with their new text, so a configured row always shows as not chosen.
  if (!cell || row < 0 || row >= filteredData.size()) return;
  const DownloaderVideoFormat& stream = filteredData.at(row);
  cell->awakeFromNib();
  cell->resolutionLabel()->setText(qualityText(stream, isVideo));
  cell->formatLabel()->setText(format);
  cell->sizeLabel()->setText(Formatter::sizeText(static_cast<double>(stream.size)));
  cell->setChecked(false);
}

DownloadClipCellView* DownloadClipDD::cellForRow(qint64 row) const {
  // Both lists are checked, so a row past the end of either gives null.
  if (row < 0 || row >= cells_.size() || row >= filteredData.size()) return nullptr;
  return cells_.at(row);
}

bool DownloadClipDD::shouldSelectRow(qint64 row) {
  if (rowSelectAction) rowSelectAction(row);
  return true;
}

void DownloadClipDD::reloadData() {
  for (qsizetype row = 0; row < cells_.size(); ++row) configure(cells_.at(row), row);
}

void DownloadClipDD::clearRows() {
  // Out of the list at once; deleted later, as a click on one of them may still be under way.
  for (const auto& cell : std::as_const(cells_)) {
    if (!cell) continue;
    if (layout_) layout_->removeWidget(cell);
    cell->hide();
    cell->deleteLater();
  }
  cells_.clear();
}

void DownloadClipDD::rebuildRows() {
  clearRows();
  if (!listView_ || !layout_) return;
  for (qsizetype row = 0; row < filteredData.size(); ++row) {
    auto* cell = new DownloadClipCellView(listView_);
    cell->setObjectName(QStringLiteral("DownloadClipItemCellView"));
    configure(cell, row);
    connect(cell, &DownloadClipCellView::clicked, this, [this](DownloadClipCellView* clicked) {
      // The row is looked up at click time; a widget that has already been cleared out is not
      // found, and its click does nothing.
      const qsizetype index = cells_.indexOf(clicked);
      if (index >= 0) shouldSelectRow(index);
    });
    layout_->insertWidget(static_cast<int>(row), cell);
    cells_.append(cell);
    cell->show();
  }
  layout_->activate();
}
