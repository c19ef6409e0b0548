/*
 * Holds the list's records and the order it shows them in, and serves RowPoolListView as its data
 * source. makeRowWidget builds pooled cells, bindRow configures one for a row and enters it in
 * rowCell, and the release callback removes that row again. reload() rebuilds filtedDataInfo from
 * two caches: sorted_, reused while the sort key and direction stay the same, and found_, reused
 * while the keywords stay the same. configure asks the isChecked and isRemoving callbacks for a
 * row's check mark and visibility.
 */
#include "Controllers/Downloader/DownloadedDetailDD.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <utility>

#include "Components/CustomHighlightRowView.h"
#include "Components/RowPoolListView.h"
#include "Controllers/Downloader/DownloadedCellView.h"

DownloadedDetailDD::DownloadedDetailDD(std::shared_ptr<DownloadedRecords> dataInfo,
                                       SelectCategoryRow selectCategoryRow, QObject* parent)
    : QObject(parent),
      dataInfo(dataInfo ? std::move(dataInfo) : std::make_shared<DownloadedRecords>()),
      selectCategoryRow(std::move(selectCategoryRow)) {}

DownloadedDetailDD::~DownloadedDetailDD() = default;

void DownloadedDetailDD::applySortAndFilter() {
  // Works on the current shown list, so this narrows what the search left rather than the full
  // set.
  filtedDataInfo = DownloadedListOrder::applySortAndFilter(*dataInfo, filtedDataInfo, sortBy, asc);
}

void DownloadedDetailDD::reload(const std::shared_ptr<DownloadedRecords>& list) {
  // Row numbers change with the new order; bindRow fills rowCell again as rows are bound.
  rowCell.clear();
  const std::shared_ptr<DownloadedRecords> records = list ? list : std::make_shared<DownloadedRecords>();
  // This is a pointer comparison: the same set object keeps both caches.
  if (records != dataInfo) {
    // The previous records go now: nothing else holds them.
    dataInfo = records;
    sorted_.clear();
    filtedDataInfo.clear();
    sortedValid_ = false;
    searchedValid_ = false;
    found_ = {};
    seenGeneration_ = dataInfo->generation();
  } else if (dataInfo->generation() != seenGeneration_) {
    // Records were removed: they leave the kept order, which stays sorted.
    seenGeneration_ = dataInfo->generation();
    const DownloadedRecords& kept = *dataInfo;
    sorted_.removeIf([&kept](int index) { return kept.isRemoved(index); });
  }
  const DownloadedRecords& all = *dataInfo;
  // The key is lowercased, so "Name" and "name" share one cached order.
  const QString key = sortBy.toLower();
  const bool sorting = DownloadedListOrder::isSortKey(key);
  DownloadedListOrder::Rows recordOrder;
  if (sorting) {
    // The sort runs again only when the cache is invalid or the key or direction changed, so
    // typing in the search does not re-sort.
    if (!sortedValid_ || sortedKey_ != key || sortedAsc_ != asc) {
      sorted_ = DownloadedListOrder::applySortAndFilter(all, DownloadedListOrder::all(all), key, asc);
      sortedKey_ = key;
      sortedAsc_ = asc;
      sortedValid_ = true;
    }
  } else {
    recordOrder = DownloadedListOrder::all(all);
  }
  const DownloadedListOrder::Rows& base = sorting ? sorted_ : recordOrder;
  if (keywords.isEmpty()) {
    filtedDataInfo = base;
  } else {
    if (!searchedValid_ || searchedKeywords_ != keywords) {
      found_ = all.titlesContaining(keywords);
      searchedKeywords_ = keywords;
      searchedValid_ = true;
    }
    // Filters in base's order; a stable sort followed by a filter gives the same rows as a filter
    // followed by a sort.
    filtedDataInfo = DownloadedListOrder::keep(base, found_);
  }
  // A key that is not a sort key narrows the searched list, in record order, through
  // applySortAndFilter.
  if (!sorting) applySortAndFilter();
}

std::shared_ptr<DownloadedInfo> DownloadedDetailDD::recordAt(int row) const {
  if (row < 0 || row >= filtedDataInfo.size()) return nullptr;
  return dataInfo->record(filtedDataInfo.at(row));
}

qint64 DownloadedDetailDD::idAt(int row) const {
  if (row < 0 || row >= filtedDataInfo.size()) return -1;
  return dataInfo->id(filtedDataInfo.at(row));
}

int DownloadedDetailDD::rowOfID(qint64 id) const {
  for (int row = 0; row < filtedDataInfo.size(); ++row) {
    if (dataInfo->id(filtedDataInfo.at(row)) == id) return row;
  }
  return -1;
}

void DownloadedDetailDD::configure(DownloadedCellView* cell, int row) {
  const std::shared_ptr<DownloadedInfo> record = recordAt(row);
  if (!cell || !record) return;
  // Existence is checked on disk at each bind, so a file deleted outside the app shows as missing
  // the next time its row is bound.
  cell->configure(record, QFileInfo::exists(record->url));
  cell->row = row;
  // Not animated, so a reused cell takes the new record's state at once. Without isChecked set,
  // the row is unchecked.
  cell->setCheckState(isChecked && isChecked(record->id), false);
  // A row that is sliding out is bound but hidden.
  cell->setVisible(!(isRemoving && isRemoving(record->id)));
}

void DownloadedDetailDD::clearChecks() {
  // Only cells bound to rows now are unchecked, with a fade; QPointers of destroyed cells are
  // skipped.
  for (const QPointer<DownloadedCellView>& cell : std::as_const(rowCell)) {
    if (cell) cell->setCheckState(false);
  }
}

void DownloadedDetailDD::restyleCells() {
  // cells_ covers every pooled cell, bound or not, so unbound cells also get the new language.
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
  // Drops the entry when the row widget goes, so cells_ never keeps a dangling key.
  connect(rowView, &QObject::destroyed, this, [this, rowView] { cells_.remove(rowView); });
  emit cellMade(cell);
  return rowView;
}

void DownloadedDetailDD::bindRow(QWidget* rowWidget, int row) {
  DownloadedCellView* cell = cellOfRowWidget(rowWidget);
  if (!cell) return;
  configure(cell, row);
  // Replaces any cell recorded earlier for the same row.
  rowCell.insert(row, cell);
}
