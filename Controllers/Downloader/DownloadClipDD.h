#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "Fetchora/Download/DownloaderVideoFormat.h"

class DownloadClipCellView;
class QVBoxLayout;
class QWidget;

// The data of the single-video sheet's stream table: the streams handed over, sorted best first and
// filtered by the chosen container, and the chosen row. It keeps one row widget per shown stream in the
// list view the sheet hands over, rebuilt at every setData(); a click on a row asks the sheet through
// rowSelectAction, which marks the rows. Main thread only.
class DownloadClipDD : public QObject {
  Q_OBJECT

 public:
  using RowSelectAction = std::function<void(qint64 row)>;

  // Does not fill filteredData: setData() does.
  DownloadClipDD(const QList<DownloaderVideoFormat>& data, bool isVideo, RowSelectAction rowSelectAction,
                 QObject* parent = nullptr);
  ~DownloadClipDD() override;

  QList<DownloaderVideoFormat> data;          // the streams last handed over
  QList<DownloaderVideoFormat> filteredData;  // the rows shown, in row order
  bool isVideo = true;
  QString format;  // the container shown in the sheet: "MP4", "MKV", "MP3" or "M4A"
  RowSelectAction rowSelectAction;
  qint64 selectedRow = -1;

  // Where the rows go: the list widget and its vertical layout (rows are inserted before a trailing stretch).
  void setListView(QWidget* listView, QVBoxLayout* layout);

  // Sorts the streams stably, greater resolution first and at equal resolution greater size first; in video
  // mode keeps only "mp4" streams for the container "MP4" and only the others for any other container; then
  // rebuilds the rows.
  virtual void setData(const QList<DownloaderVideoFormat>& list);
  // Fills every row again (each shows as not chosen).
  void reloadData();
  // Fills one row from filteredData; nothing for a row outside it.
  virtual void configure(DownloadClipCellView* cell, qint64 row);

  int numberOfRows() const { return static_cast<int>(filteredData.size()); }
  static constexpr int heightOfRow = 26;
  // The row widget shown for a row, or null; none is made for it.
  DownloadClipCellView* cellForRow(qint64 row) const;
  // A click on a row: tells the sheet, and allows it.
  bool shouldSelectRow(qint64 row);

  // The quality text of a stream as shown: the localised word for unknown without a positive resolution; in
  // video mode the height with
  // "p" (and " HD" for 1080p and 1440p, " 4K" for 2160p, " 8K" for 4320p); in audio mode the bit rate with
  // "kbps".
  static QString qualityText(const DownloaderVideoFormat& stream, bool isVideo);
  // A video height as text ("1080") with "p" and the same mark: "1080p HD", as a task keeps it; "Unknown"
  // for a text that is no positive number (a page that names no height).
  static QString videoQualityText(const QString& height);

 private:
  void clearRows();
  void rebuildRows();

  QPointer<QWidget> listView_;
  QPointer<QVBoxLayout> layout_;
  QList<QPointer<DownloadClipCellView>> cells_;
};
