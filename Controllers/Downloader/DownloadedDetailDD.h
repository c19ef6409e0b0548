#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Controllers/Downloader/DownloadedListOrder.h"
#include "Services/Models/DownloadedRecords.h"

class DownloadedCellView;
class DownloadedViewController;
#include "Components/RowPoolListView.h"

// The finished-downloads list's data: every record the screen read, the shown list (searched by title,
// then sorted or narrowed to one kind), and the cells of the rows in view. The list view asks it for row
// widgets as rows come into view; rowCell holds exactly the rows that have a cell now.
//
// The sorted order of all records is kept between keystrokes: a stable sort commutes with the search, so a
// keystroke only filters it again, through one block of every title. A delete removes records from the
// same order rather than sorting again. Main thread only.
class DownloadedDetailDD : public QObject {
  Q_OBJECT

 public:
  using SelectCategoryRow = std::function<void(int row)>;

  DownloadedDetailDD(std::shared_ptr<DownloadedRecords> dataInfo, SelectCategoryRow selectCategoryRow,
                     QObject* parent = nullptr);
  ~DownloadedDetailDD() override;

  std::shared_ptr<DownloadedRecords> dataInfo;
  // The shown list, row by row: indexes into dataInfo.
  QList<int> filtedDataInfo;
  QMap<int, QPointer<DownloadedCellView>> rowCell;
  QString keywords;
  QString sortBy = QStringLiteral("name");
  bool asc = false;
  QPointer<DownloadedViewController> controller;
  const QString cellViewName = QStringLiteral("DownloadedCellView");
  SelectCategoryRow selectCategoryRow;
  int currentSelectedRow = 0;

  // What a bound row shows besides its record: whether it is checked, and whether it is sliding out (such
  // a row shows nothing in its place; its old widget slides over it).
  std::function<bool(qint64 id)> isChecked;
  std::function<bool(qint64 id)> isRemoving;

  // Sorts or narrows filtedDataInfo by sortBy and asc.
  virtual void applySortAndFilter();
  // Takes the records, then search, sort or filter as the fields say. The same records again after some
  // were removed drop out of the kept order.
  virtual void reload(const std::shared_ptr<DownloadedRecords>& list);
  // Fills a cell with the record at row.
  virtual void configure(DownloadedCellView* cell, int row);
  // Unchecks every cell in view.
  virtual void clearChecks();
  // Every pooled cell takes the texts of the current language.
  void restyleCells();

  int numberOfRowsInTableView() const { return int(filtedDataInfo.size()); }
  static constexpr int heightOfRow = 100;
  // The record at a row of the shown list, made now, or null.
  std::shared_ptr<DownloadedInfo> recordAt(int row) const;
  // The id of the record at a row of the shown list, or -1.
  qint64 idAt(int row) const;
  // The row of the shown list that holds the record with this id, or -1.
  int rowOfID(qint64 id) const;

  // Makes the data source the list view's: its rows are made, bound and clicked through here.
  void setTableView(RowPoolListView* view);
  RowPoolListView* tableView() const { return tableView_; }
  // The cell inside a row widget of the list view.
  DownloadedCellView* cellOfRowWidget(QWidget* rowWidget) const;

 signals:
  // A pooled cell was made: connect its buttons (once).
  void cellMade(DownloadedCellView* cell);

 private:
  QWidget* makeRowWidget(QWidget* parent);
  void bindRow(QWidget* rowWidget, int row);

  QPointer<RowPoolListView> tableView_;
  QHash<QWidget*, DownloadedCellView*> cells_;
  // Every record in the current sort order, for sortedKey_ and sortedAsc_; empty when it has to be made.
  DownloadedListOrder::Rows sorted_;
  QString sortedKey_;
  bool sortedAsc_ = false;
  bool sortedValid_ = false;
  // dataInfo's generation when sorted_ was last brought up to date.
  quint64 seenGeneration_ = 0;
  // The last search: one flag per record of dataInfo, for searchedKeywords_.
  std::vector<bool> found_;
  QString searchedKeywords_;
  bool searchedValid_ = false;
};
