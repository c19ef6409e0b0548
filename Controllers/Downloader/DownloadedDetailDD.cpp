#include "Controllers/Downloader/DownloadedDetailDD.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <utility>

#include "Components/CustomHighlightRowView.h"
#include "Components/RowPoolListView.h"
#include "Controllers/Downloader/DownloadedCellView.h"
#include "Platform/Dispatch.h"

DownloadedDetailDD::DownloadedDetailDD(const QList<DownloadedRow>& dataInfo,
                                       SelectCategoryRow selectCategoryRow, QObject* parent)
    : QObject(parent), dataInfo(dataInfo), selectCategoryRow(std::move(selectCategoryRow)) {}

DownloadedDetailDD::~DownloadedDetailDD() = default;

void DownloadedDetailDD::applySortAndFilter() {
  filtedDataInfo = DownloadedListOrder::applySortAndFilter(filtedDataInfo, sortBy, asc);
}

void DownloadedDetailDD::reload(const QList<DownloadedRow>& list) {
  rowCell.clear();
  if (!list.isSharedWith(dataInfo) || list.size() != dataInfo.size()) {
    QList<DownloadedRow> previous = std::exchange(dataInfo, list);
    // The row pointers point into the previous list: drop them before it goes.
    sorted_.clear();
    filtedDataInfo.clear();
    sortedValid_ = false;
    titleIndex_.reset();
    // Freeing 100,000 records takes a while: the last reference goes on a pool thread.
    if (!previous.isEmpty()) {
      Dispatch::global(Dispatch::QoS::Utility).async([previous = std::move(previous)]() mutable {
        previous = {};
      });
    }
  }
  const QString key = sortBy.toLower();
  const bool sorting = DownloadedListOrder::isSortKey(key);
  DownloadedListOrder::Rows recordOrder;
  if (sorting) {
    if (!sortedValid_ || sortedKey_ != key || sortedAsc_ != asc) {
      DownloadedListOrder::Rows all;
      all.reserve(dataInfo.size());
      for (const DownloadedRow& row : std::as_const(dataInfo)) all.append(&row);
      sorted_ = DownloadedListOrder::applySortAndFilter(std::move(all), key, asc);
      sortedKey_ = key;
      sortedAsc_ = asc;
      sortedValid_ = true;
    }
  } else {
    recordOrder.reserve(dataInfo.size());
    for (const DownloadedRow& row : std::as_const(dataInfo)) recordOrder.append(&row);
  }
  const DownloadedListOrder::Rows& base = sorting ? sorted_ : recordOrder;
  if (keywords.isEmpty()) {
    filtedDataInfo = base;
  } else {
    if (!titleIndex_) titleIndex_.emplace(dataInfo);
    filtedDataInfo = titleIndex_->search(base, dataInfo.constData(), keywords);
  }
  if (!sorting) applySortAndFilter();
}

std::shared_ptr<DownloadedInfo> DownloadedDetailDD::recordAt(int row) const {
  if (row < 0 || row >= filtedDataInfo.size()) return nullptr;
  return filtedDataInfo.at(row)->info;
}

int DownloadedDetailDD::rowOfID(qint64 id) const {
  for (int row = 0; row < filtedDataInfo.size(); ++row) {
    if (filtedDataInfo.at(row)->info->id == id) return row;
  }
  return -1;
}

void DownloadedDetailDD::configure(DownloadedCellView* cell, int row) {
  const std::shared_ptr<DownloadedInfo> record = recordAt(row);
  if (!cell || !record) return;
  cell->configure(record, QFileInfo::exists(record->url));
  cell->row = row;
  cell->setCheckState(isChecked && isChecked(record->id), false);
  cell->setVisible(!(isRemoving && isRemoving(record->id)));
}

void DownloadedDetailDD::clearChecks() {
  for (const QPointer<DownloadedCellView>& cell : std::as_const(rowCell)) {
    if (cell) cell->setCheckState(false);
  }
}

void DownloadedDetailDD::restyleCells() {
  for (DownloadedCellView* cell : std::as_const(cells_)) cell->awakeFromNib();
}

void DownloadedDetailDD::setTableView(RowPoolListView* view) {
  tableView_ = view;
  if (!view) return;
  view->setRowCallbacks([this](QWidget* parent) { return makeRowWidget(parent); },
                        [this](QWidget* rowWidget, int row) { bindRow(rowWidget, row); },
                        [this](QWidget*, int row) { rowCell.remove(row); });
  connect(view, &RowPoolListView::rowClicked, this, [this](int row) {
    if (selectCategoryRow) selectCategoryRow(row);
  });
}

DownloadedCellView* DownloadedDetailDD::cellOfRowWidget(QWidget* rowWidget) const {
  return cells_.value(rowWidget, nullptr);
}

QWidget* DownloadedDetailDD::makeRowWidget(QWidget* parent) {
  auto* rowView = new CustomHighlightRowView(parent);
  rowView->setTableSelectColor(Qt::transparent);
  auto* layout = new QVBoxLayout(rowView);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* cell = new DownloadedCellView(rowView);
  cell->setObjectName(cellViewName);
  layout->addWidget(cell);
  cells_.insert(rowView, cell);
  connect(rowView, &QObject::destroyed, this, [this, rowView] { cells_.remove(rowView); });
  emit cellMade(cell);
  return rowView;
}

void DownloadedDetailDD::bindRow(QWidget* rowWidget, int row) {
  DownloadedCellView* cell = cellOfRowWidget(rowWidget);
  if (!cell) return;
  configure(cell, row);
  rowCell.insert(row, cell);
}
