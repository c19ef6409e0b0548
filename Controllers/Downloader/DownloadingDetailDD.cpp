#include "Controllers/Downloader/DownloadingDetailDD.h"

#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include "Controllers/Downloader/DownloadingCellView.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Services/Models/PackedTexts.h"

DownloadingDetailDD::DownloadingDetailDD(const QList<std::shared_ptr<DownloaderInfo>>& list,
                                         DeleteAction deleteAction, QObject* parent)
    : QObject(parent), categories(list), delete_(std::move(deleteAction)) {}

DownloadingDetailDD::~DownloadingDetailDD() {
  for (const auto& cell : std::as_const(rowCell)) {
    if (cell) cell->deleteLater();
  }
}

void DownloadingDetailDD::setListView(QWidget* listView, QVBoxLayout* layout) {
  listView_ = listView;
  layout_ = layout;
  layoutRows();
}

bool DownloadingDetailDD::isActive(const std::shared_ptr<DownloaderInfo>& task) {
  if (!task) return false;
  switch (task->state.load()) {
    case DownloaderTaskState::running:
    case DownloaderTaskState::suspended:
    case DownloaderTaskState::waiting:
    case DownloaderTaskState::resuming:
    case DownloaderTaskState::succeeded:
    case DownloaderTaskState::failed:
      return true;
    default:
      return false;
  }
}

void DownloadingDetailDD::filter(const QString& keys) {
  keywords = keys;
  if (keywords.isEmpty()) {
    filterFiles = categories;
  } else {
    filterFiles.clear();
    // As the finished list searches: what reads the same matches, whatever its letter case or the way its
    // accents are written.
    const QString wanted = PackedTexts::searchForm(keywords);
    for (const auto& task : std::as_const(categories)) {
      if (PackedTexts::searchForm(task->title).contains(wanted)) filterFiles.append(task);
    }
  }
  layoutRows();
}

void DownloadingDetailDD::reload(const QList<std::shared_ptr<DownloaderInfo>>& list) {
  categories.clear();
  QSet<qint64> listed;
  for (const auto& task : list) {
    if (!task) continue;
    listed.insert(task->taskID);
    // A row with words the user has not dismissed, or whose record is still to be stored, stays, whatever
    // its task became since.
    const DownloadingCellView* cell = rowCell.value(task->taskID).data();
    if (isActive(task) || recordPending_.contains(task->taskID) || (cell && cell->holdsWords())) {
      categories.append(task);
    }
  }
  // A task that left the task list has its record.
  recordPending_.intersect(listed);
  filter(keywords);
}

void DownloadingDetailDD::holdForRecord(qint64 taskID) {
  recordPending_.insert(taskID);
}

std::shared_ptr<DownloaderInfo> DownloadingDetailDD::taskAt(int row) const {
  if (row < 0 || row >= filterFiles.size()) return nullptr;
  return filterFiles.at(row);
}

DownloadingCellView* DownloadingDetailDD::viewForRow(int row) {
  const auto task = taskAt(row);
  if (!task) return nullptr;
  if (DownloadingCellView* cell = rowCell.value(task->taskID)) {
    cell->row = row;
    cell->refreshReusedCell();
    return cell;
  }
  auto* cell = new DownloadingCellView(listView_);
  cell->setObjectName(cellViewName);
  cell->info = task;
  cell->deleteRowAction = delete_;
  cell->row = row;
  cell->awakeFromNib();
  cell->configure(task);
  rowCell.insert(task->taskID, cell);
  return cell;
}

void DownloadingDetailDD::removeRow(qint64 taskID) {
  recordPending_.remove(taskID);
  QPointer<DownloadingCellView> cell = rowCell.take(taskID);
  if (!cell) return;
  if (layout_) layout_->removeWidget(cell);
  cell->hide();
  cell->deleteLater();
}

void DownloadingDetailDD::languageDidChange() {
  for (const auto& cell : std::as_const(rowCell)) {
    if (cell) cell->languageDidChange();
  }
}

void DownloadingDetailDD::layoutRows() {
  if (!listView_ || !layout_) return;
  // A task that left the list (recorded, cancelled) never comes back to it: its row, cover and all, goes.
  // Rows that only the search hides stay for when the search changes.
  QSet<qint64> listed;
  for (const auto& task : std::as_const(categories)) listed.insert(task->taskID);
  for (const qint64 taskID : rowCell.keys()) {
    if (!listed.contains(taskID)) removeRow(taskID);
  }
  QList<DownloadingCellView*> shown;
  for (int row = 0; row < filterFiles.size(); ++row) {
    if (DownloadingCellView* cell = viewForRow(row)) shown.append(cell);
  }
  // Every row leaves the layout, then the shown ones come back in list order before the stretch.
  for (const auto& cell : std::as_const(rowCell)) {
    if (!cell) continue;
    layout_->removeWidget(cell);
    if (!shown.contains(cell)) cell->hide();
  }
  for (int i = 0; i < shown.size(); ++i) {
    DownloadingCellView* cell = shown.at(i);
    if (cell->parentWidget() != listView_) cell->setParent(listView_);
    layout_->insertWidget(i, cell);
    cell->show();
  }
  // Qt lays out lazily, but the rows' bars read their widths at every progress step.
  layout_->activate();
}
