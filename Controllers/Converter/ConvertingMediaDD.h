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

#include "Services/ConverterServices/ConverterStatus.h"
#include "Services/Format/FormatDetail.h"

class ConverterMetaInfo;
class ConvertingCellView;
class ConvertingViewController;
class QVBoxLayout;

// The rows of the converting list. Each job keeps one row widget from its first appearance until it leaves
// the list, so progress, status and audio choice survive reloads, and the row shows the format its job
// will be converted to. Every reload numbers the jobs in list order: each job's fid, its row's `row` and
// the row's key in rowCell are its index. Main thread only.
class ConvertingMediaDD : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 150;

  ConvertingMediaDD(QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfo, QString cellViewName,
                    std::function<void(int)> selectItemRow);
  ConvertingMediaDD() = delete;
  ~ConvertingMediaDD() override;

  QMap<int, QPointer<ConvertingCellView>> rowCell;
  QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfo;
  int currentSelectedIndex = 0;
  const QString cellViewName;
  QPointer<ConvertingViewController> controller;
  std::optional<FormatDetail> defaultFormat;
  std::function<void(int)> selectItemRow;

  // Takes a copy of the jobs and forgets the rows' numbers; the list shows them at its next reloadData().
  virtual void reload(const QList<std::shared_ptr<ConverterMetaInfo>>& list);
  // Gives every job the status, then has every row show it.
  virtual void setAllStatus(ConverterStatus status);

  int numberOfRows() const { return int(converterMetaInfo.size()); }
  // The row of a job, made on first use (null beyond the list).
  ConvertingCellView* viewForRow(int row);
  // Lays the rows into the list in order, numbering jobs and rows, and drops the rows of jobs that left.
  void reloadData(QVBoxLayout* list);

 signals:
  // A row made for the first time, for whoever wires its buttons.
  void cellMade(ConvertingCellView* cell);

 private:
  QHash<const ConverterMetaInfo*, QPointer<ConvertingCellView>> cells_;
};
