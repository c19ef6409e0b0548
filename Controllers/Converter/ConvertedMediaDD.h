#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/ConvertedRecords.h"

class ConvertedCellView;
class ConvertedViewController;
class RowPoolListView;

// The rows of the converted-files list. Only the rows in view have a row widget (RowPoolListView), so
// 100,000 records cost one screenful of widgets; a row scrolling into view is bound to its record, its
// current index and the check state its screen holds for it. Main thread only.
class ConvertedMediaDD : public QObject {
  Q_OBJECT

 public:
  ConvertedMediaDD(std::shared_ptr<ConvertedRecords> convertedInfoArray, QString cellViewName,
                   ConvertedViewController* controller, std::function<void(int)> selectAction);
  ConvertedMediaDD() = delete;
  ~ConvertedMediaDD() override;

  // The row widget of each row in view, by row index.
  QMap<int, QPointer<ConvertedCellView>> rowCell;
  std::shared_ptr<ConvertedRecords> convertedInfoArray;
  // The rows shown: indexes into convertedInfoArray.
  QList<int> filtedConvertedInfoArray;
  QString keywords;
  QPointer<ConvertedViewController> controller;
  const QString cellViewName;
  std::function<void(int)> selectAction;
  // Set when every row is to be shown afresh at the next reload (a new language); cleared by it.
  bool rebindAll = false;

  static constexpr int heightOfRow = 80;

  // Empty keywords show every record not removed; others those whose title contains them, ignoring case.
  virtual void filter(const QString& keywords);

  int numberOfRows() const { return int(filtedConvertedInfoArray.size()); }
  // The record at a row, made now, or null beyond the rows.
  std::shared_ptr<ConvertedInfo> recordAt(int row) const;
  // The id of the record at a row, or -1.
  qint64 idAt(int row) const;
  // The bound row widget of a row in view, or null.
  ConvertedCellView* viewForRow(int row) const;
  // Every row in view is bound again.
  void reloadData();

  // Makes the data source the list view's: its rows are made and bound through here.
  void setTableView(RowPoolListView* view);

 signals:
  // A row widget made for the first time, for whoever wires its buttons.
  void cellMade(ConvertedCellView* cell);

 private:
  void bindRow(ConvertedCellView* cell, int row);

  QPointer<RowPoolListView> tableView_;
  QStringList detailLabels_;  // read once per reload
};
