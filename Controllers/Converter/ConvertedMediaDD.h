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

class ConvertedCellView;
class ConvertedViewController;
class QVBoxLayout;

// The rows of the converted-files list. Each record keeps one row widget while it is listed; every reload
// binds each row afresh to its record, its current index and the check state its screen holds for it.
// Main thread only.
class ConvertedMediaDD : public QObject {
  Q_OBJECT

 public:
  ConvertedMediaDD(QList<std::shared_ptr<ConvertedInfo>> convertedInfoArray, QString cellViewName,
                   ConvertedViewController* controller, std::function<void(int)> selectAction);
  ConvertedMediaDD() = delete;
  ~ConvertedMediaDD() override;

  // The row widget of each shown row, by row index; emptied by every reload of the screen.
  QMap<int, QPointer<ConvertedCellView>> rowCell;
  QList<std::shared_ptr<ConvertedInfo>> convertedInfoArray;
  QList<std::shared_ptr<ConvertedInfo>> filtedConvertedInfoArray;
  QString keywords;
  QPointer<ConvertedViewController> controller;
  const QString cellViewName;
  std::function<void(int)> selectAction;
  // Set when every row is to be shown afresh at the next reload (a new language); cleared by it.
  bool rebindAll = false;

  // Empty keywords show every row; others the rows whose title contains them, ignoring case.
  virtual void filter(const QString& keywords);

  int numberOfRows() const { return int(filtedConvertedInfoArray.size()); }
  // The bound row widget of a shown row, made for its record on first use; null beyond the rows.
  ConvertedCellView* viewForRow(int row);
  // Lays the shown rows into the list in order and drops the widgets of records no longer shown.
  void reloadData(QVBoxLayout* list);

 signals:
  // A row widget made for the first time, for whoever wires its buttons.
  void cellMade(ConvertedCellView* cell);

 private:
  QHash<qint64, QPointer<ConvertedCellView>> cells_;
  QStringList detailLabels_;  // read once per reload
};
