/*
 * Backs the playlist sheet's table. For each task it keeps the video and audio streams sorted best
 * first, picks one stream per row from the quality filter and writes the resulting format codes
 * into the task. It then resolves those codes back to streams to show each row's size and the
 * total of the checked rows. setInfos rebuilds all of this, and the row model only stores the
 * texts it produced. The per-row stream lists stay index-aligned with data, and a null task gets
 * empty lists.
 */
#include "Controllers/Downloader/DownloadPlaylistDD.h"

#include <QAbstractListModel>
#include <QListView>
#include <QTextDocument>
#include <algorithm>
#include <limits>

#include "Controllers/Downloader/DownloadPlaylistCellView.h"
#include "Controllers/Downloader/QualityText.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/Support/Formatter.h"

// What each row shows, stored when the rows are computed, so that the painter only reads.
class DownloadPlaylistDD::RowModel : public QAbstractListModel {
 public:
  struct Row {
    QString title;
    QString durationText;
    QString sizeText;
    bool checked = false;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
      case Qt::DisplayRole:
        return row.title;
      case Qt::ToolTipRole:
        // Wrapped so the tooltip, which Qt may render as rich text, shows the title literally.
        return Qt::convertFromPlainText(row.title);
      case DurationTextRole:
        return row.durationText;
      case SizeTextRole:
        return row.sizeText;
      case CheckedRole:
        return row.checked;
      default:
        return {};
    }
  }

  // Enabled but not selectable: clicks still reach the view's clicked signal, while the checked
  // look comes only from CheckedRole.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  }

  // The same number of rows keeps the view where it is: only the rows' contents change.
  void setRows(QList<Row> rows) {
    // A changed count needs a reset so the view learns the new number of rows.
    if (rows.size() != rows_.size()) {
      beginResetModel();
      rows_ = std::move(rows);
      endResetModel();
      return;
    }
    rows_ = std::move(rows);
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
  }

 private:
  QList<Row> rows_;
};

// Sizes of zero or less add nothing. An audio size of 3000000 with a video size of -1 gives
// 3000000.
qint64 DownloadPlaylistDD::ChosenStreams::size() const {
  qint64 total = audio && audio->size > 0 ? audio->size : 0;
  if (video && video->size > 0) total += video->size;
  return total;
}

DownloadPlaylistDD::DownloadPlaylistDD(const QList<std::shared_ptr<DownloaderInfo>>& list,
                                       SelectRowAction selectAction, SizeChangedAction sizeAction,
                                       QObject* parent)
    : QObject(parent),
      data(list),
      selectRowAction(std::move(selectAction)),
      sizeChangedAction(std::move(sizeAction)),
      rows_(new RowModel(this)) {}

DownloadPlaylistDD::~DownloadPlaylistDD() = default;

QAbstractItemModel* DownloadPlaylistDD::model() const {
  return rows_;
}

void DownloadPlaylistDD::setListView(QListView* listView) {
  listView_ = listView;
  if (!listView) return;
  listView->setModel(rows_);
  // The delegate is parented to the view, so it is deleted with it. Uniform sizes hold because
  // sizeHint reports one height for every row.
  listView->setItemDelegate(new DownloadPlaylistCellView(listView));
  listView->setSelectionMode(QAbstractItemView::NoSelection);
  listView->setUniformItemSizes(true);
  connect(listView, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { shouldSelectRow(index.row()); });
}

// Leaves the decision to selectRowAction and returns false in every case, so the view itself never
// marks a row.
bool DownloadPlaylistDD::shouldSelectRow(qint64 row) {
  if (selectRowAction) selectRowAction(row);
  return false;
}

QList<DownloaderVideoFormat> DownloadPlaylistDD::sorted(QList<DownloaderVideoFormat> streams) {
  // Sorts descending by resolution, then by size. The sort is stable, so equal streams keep the
  // task's order. chooseStream and configure rely on the first entry being the highest.
  std::stable_sort(streams.begin(), streams.end(),
                   [](const DownloaderVideoFormat& a, const DownloaderVideoFormat& b) {
                     if (a.resolution != b.resolution) return a.resolution > b.resolution;
                     return a.size > b.size;
                   });
  return streams;
}

QStringList DownloadPlaylistDD::setInfos(const QList<std::shared_ptr<DownloaderInfo>>& infos) {
  // Listeners hear 0 first, then the new total once every row has been computed.
  totalSize = 0;
  if (sizeChangedAction) sizeChangedAction(0);
  videoFormats.clear();
  audioFormats.clear();
  data = infos;
  for (const auto& task : std::as_const(data)) {
    videoFormats.append(task ? sorted(task->videoFormats) : QList<DownloaderVideoFormat>());
    audioFormats.append(task ? sorted(task->audioFormats) : QList<DownloaderVideoFormat>());
  }
  // Qualities come only from the current type's lists, so the menu offers either "p" entries or
  // "kbps" entries, never a mix.
  reloadQualities(isVideo ? videoFormats : audioFormats, isVideo);

  QList<RowModel::Row> rows;
  qint64 total = 0;
  for (qsizetype row = 0; row < data.size(); ++row) {
    // configure writes the task's codes from the filter, then chosenStreams reads them back. The
    // size shown is therefore that of the streams actually recorded, or 0 when the codes do not
    // resolve.
    configure(row);
    RowModel::Row shown;
    const std::shared_ptr<DownloaderInfo>& task = data.at(row);
    if (task) {
      // Outside text, isolated: a direction override or a line break in the title stays inside it.
      shown.title = OrnUITool::isolatedText(task->title);
      shown.durationText = Formatter::knownDurationText(task->duration.load());
      // A row counts as checked only when the flag is exactly 1, and only checked rows add to the
      // total.
      shown.checked = task->isSelected.load() == 1;
    }
    const std::optional<ChosenStreams> chosen = chosenStreams(row);
    const qint64 size = chosen ? chosen->size() : 0;
    shown.sizeText = Formatter::sizeText(static_cast<double>(size));
    if (shown.checked) total += size;
    rows.append(shown);
  }
  rows_->setRows(std::move(rows));
  totalSize = total;
  if (sizeChangedAction) sizeChangedAction(totalSize);
  return qualities;
}

void DownloadPlaylistDD::reloadQualities(const QList<QList<DownloaderVideoFormat>>& formats, bool video) {
  qualities.clear();
  QList<int> numbers;
  for (const auto& streams : formats) {
    for (const DownloaderVideoFormat& stream : streams) {
      if (!numbers.contains(stream.resolution)) numbers.append(stream.resolution);
    }
  }
  // Descending, so the menu lists the highest figure first; duplicates across tasks were already
  // dropped above.
  std::sort(numbers.begin(), numbers.end(), std::greater<>());
  const QString suffix = video ? QStringLiteral("p") : QStringLiteral("kbps");
  bool unknown = false;
  for (const int number : std::as_const(numbers)) {
    if (number > 0) {
      qualities.append(QString::number(number) + suffix);
    } else {
      unknown = true;
    }
  }
  // Streams whose page named no figure share one entry, never "0p": chooseStream reads no number in it and
  // takes such a stream.
  if (unknown) qualities.append(QualityText::unknown());
}

std::optional<DownloaderVideoFormat> DownloadPlaylistDD::chooseStream(
    const QList<DownloaderVideoFormat>& streams, const QString& filter) {
  if (streams.isEmpty()) return std::nullopt;
  // The lists are sorted highest first, so Best is simply the first stream.
  if (filter == QLatin1String("Best")) return streams.first();
  // The number is read, never searched for as text: "720p" holds "0" and "72" as well.
  qint64 wanted = 0;
  qsizetype at = 0;
  while (at < filter.size() && !filter.at(at).isDigit()) ++at;
  for (; at < filter.size() && filter.at(at).isDigit(); ++at) {
    // The value is clamped at the int maximum after every digit, so a long run of digits cannot
    // overflow.
    wanted = std::min<qint64>(wanted * 10 + filter.at(at).digitValue(), std::numeric_limits<int>::max());
  }
  // An exact figure wins. Otherwise the first stream at or below it is taken, which is the highest
  // such stream since the list is descending. With 1080, 720 and 480, the filter "600p" gives 480,
  // while "360p" gives nothing and configure leaves the task's codes as they were.
  for (const DownloaderVideoFormat& stream : streams) {
    if (stream.resolution == wanted) return stream;
  }
  for (const DownloaderVideoFormat& stream : streams) {
    if (stream.resolution <= wanted) return stream;
  }
  return std::nullopt;
}

void DownloadPlaylistDD::configure(qint64 row) {
  if (row < 0 || row >= data.size() || row >= videoFormats.size() || row >= audioFormats.size()) return;
  const std::shared_ptr<DownloaderInfo>& task = data.at(row);
  if (!task) return;
  const QList<DownloaderVideoFormat>& audios = audioFormats.at(row);
  const std::optional<DownloaderVideoFormat> chosen =
      chooseStream(isVideo ? videoFormats.at(row) : audios, filter);
  if (!chosen) return;
  QString codes = chosen->format;
  // A video choice always carries the audio stream sorted first when the task has one, giving
  // "<video id>,<audio id>". An audio choice is the bare id.
  if (isVideo && !audios.isEmpty()) codes += QLatin1Char(',') + audios.first().format;
  task->formatCodes = codes;
}

std::optional<DownloadPlaylistDD::ChosenStreams> DownloadPlaylistDD::resolve(
    const QString& codes, const QList<DownloaderVideoFormat>& videos,
    const QList<DownloaderVideoFormat>& audios, bool video) {
  if (codes.isEmpty()) return std::nullopt;
  const auto find = [](const QList<DownloaderVideoFormat>& streams,
                       const QString& id) -> std::optional<DownloaderVideoFormat> {
    for (const DownloaderVideoFormat& stream : streams) {
      if (stream.format == id) return stream;
    }
    return std::nullopt;
  };
  ChosenStreams chosen;
  if (video) {
    const QStringList parts = codes.split(QLatin1Char(','));
    // A lone video id stands only where there is no audio stream to add: otherwise it is left from
    // another choice.
    if (parts.size() != 2 && !(parts.size() == 1 && audios.isEmpty())) return std::nullopt;
    // Each id must match a stream in this task's lists, or the whole choice is rejected.
    chosen.video = find(videos, parts.at(0));
    if (!chosen.video) return std::nullopt;
    if (parts.size() == 2) {
      chosen.audio = find(audios, parts.at(1));
      if (!chosen.audio) return std::nullopt;
    }
    return chosen;
  }
  // In audio mode the codes must equal one audio id exactly.
  chosen.audio = find(audios, codes);
  if (!chosen.audio) return std::nullopt;
  return chosen;
}

std::optional<DownloadPlaylistDD::ChosenStreams> DownloadPlaylistDD::chosenStreams(qint64 row) const {
  if (row < 0 || row >= data.size() || row >= videoFormats.size() || row >= audioFormats.size()) {
    return std::nullopt;
  }
  const std::shared_ptr<DownloaderInfo>& task = data.at(row);
  if (!task) return std::nullopt;
  // The codes are read under the current isVideo, the same mode configure wrote them in.
  return resolve(task->formatCodes, videoFormats.at(row), audioFormats.at(row), isVideo);
}
