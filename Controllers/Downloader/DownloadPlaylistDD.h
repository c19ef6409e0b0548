#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "Fetchora/Download/DownloaderVideoFormat.h"

class DownloaderInfo;
class QAbstractItemModel;
class QListView;

// The data of the playlist sheet's item table. For every task it keeps the video and audio streams sorted
// best first, offers the qualities found among them, and at every setInfos() picks each row's stream for
// the sheet's quality, writes its ids into the task (formatCodes) and stores what the row shows: title,
// duration, size of the streams the codes name, check mark. The total of the checked rows is reported to
// the sheet once per setInfos(). Painting and scrolling only read what is stored: they never change a task,
// a size or the total. A click on a row is handed to the sheet, which toggles the check mark; no row is
// ever selected. Main thread only.
class DownloadPlaylistDD : public QObject {
  Q_OBJECT

 public:
  using SelectRowAction = std::function<void(qint64 row)>;
  using SizeChangedAction = std::function<void(qint64 bytes)>;

  // What the row painter reads besides the title (Qt::DisplayRole) and its tooltip.
  enum Role { DurationTextRole = Qt::UserRole + 1, SizeTextRole, CheckedRole };

  // The streams a task's codes name among its lists, as the download takes them.
  struct ChosenStreams {
    std::optional<DownloaderVideoFormat> video;  // video mode only
    // Always in audio mode; in video mode none only for a task that has no separate audio stream.
    std::optional<DownloaderVideoFormat> audio;
    // The sizes that are known (above 0) added up; 0 when none is.
    qint64 size() const;
  };

  DownloadPlaylistDD(const QList<std::shared_ptr<DownloaderInfo>>& data, SelectRowAction selectRowAction,
                     SizeChangedAction sizeChangedAction, QObject* parent = nullptr);
  ~DownloadPlaylistDD() override;

  QList<std::shared_ptr<DownloaderInfo>> data;       // one task per row, in the playlist's order
  QList<QList<DownloaderVideoFormat>> videoFormats;  // per row, in stream order
  QList<QList<DownloaderVideoFormat>> audioFormats;  // per row, in stream order
  QStringList qualities;
  QString cellViewName = QStringLiteral("DownloadPlaylistCellView");
  bool isVideo = true;
  QString filter = QStringLiteral("Best");
  qint64 totalSize = 0;  // the checked rows' sizes, as last reported
  SelectRowAction selectRowAction;
  SizeChangedAction sizeChangedAction;

  // The table the rows are shown in: takes the rows, the row painter and the clicks.
  void setListView(QListView* listView);
  QAbstractItemModel* model() const;

  // Takes the tasks and recomputes every row for isVideo and filter: reports 0, writes each row's codes where
  // a stream fits, stores the rows, then reports the checked rows' total. Answers the quality texts.
  QStringList setInfos(const QList<std::shared_ptr<DownloaderInfo>>& infos);
  // The resolutions of all streams of all lists, once each, highest first, with "p" (video) or "kbps"; the
  // streams without a positive resolution as one last entry, the localised word for unknown.
  virtual void reloadQualities(const QList<QList<DownloaderVideoFormat>>& formats, bool isVideo);
  // Picks the row's stream for filter and writes the row's codes into its task; a row for which no stream
  // fits keeps its codes.
  virtual void configure(qint64 row);

  int numberOfRows() const { return static_cast<int>(data.size()); }
  static constexpr int heightOfRow = 26;
  // A click on a row: tells the sheet; the row is not selected.
  bool shouldSelectRow(qint64 row);

  // The stream for a quality text among streams in stream order: "Best" is the first; otherwise the number
  // in the text (the first run of digits, 0 when none) picks the first stream of exactly that resolution,
  // else the first below it. None when nothing fits.
  static std::optional<DownloaderVideoFormat> chooseStream(const QList<DownloaderVideoFormat>& streams,
                                                           const QString& filter);
  // What codes name among the lists: in video mode a video id and an audio id, or the video id alone when
  // there is no audio stream (its one stream holds the sound, if any); in audio mode one audio id. None
  // otherwise.
  static std::optional<ChosenStreams> resolve(const QString& codes,
                                              const QList<DownloaderVideoFormat>& videos,
                                              const QList<DownloaderVideoFormat>& audios, bool isVideo);
  // The same for a row's task, its lists and the current mode; none for a row outside the lists.
  std::optional<ChosenStreams> chosenStreams(qint64 row) const;
  // Greater resolution first, at equal resolution greater size first; equal streams keep their order.
  static QList<DownloaderVideoFormat> sorted(QList<DownloaderVideoFormat> streams);

  class RowModel;

 private:
  RowModel* rows_ = nullptr;
  QPointer<QListView> listView_;
};
