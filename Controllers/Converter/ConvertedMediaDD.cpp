#include "Controllers/Converter/ConvertedMediaDD.h"

#include <QSet>
#include <QVBoxLayout>

#include "Components/RowPoolListView.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/RowWidgets.h"
#include "Services/Models/ConvertedInfo.h"
#include "Services/Support/SettingInfo.h"

ConvertedMediaDD::ConvertedMediaDD(std::shared_ptr<ConvertedRecords> convertedInfoArray, QString cellViewName,
                                   ConvertedViewController* controller, std::function<void(int)> selectAction)
    : convertedInfoArray(convertedInfoArray ? std::move(convertedInfoArray)
                                            : std::make_shared<ConvertedRecords>()),
      controller(controller),
      cellViewName(std::move(cellViewName)),
      selectAction(std::move(selectAction)) {}

ConvertedMediaDD::~ConvertedMediaDD() = default;

void ConvertedMediaDD::filter(const QString& keywords) {
  this->keywords = keywords;
  filtedConvertedInfoArray.clear();
  const ConvertedRecords& records = *convertedInfoArray;
  filtedConvertedInfoArray.reserve(records.liveCount());
  for (int index = 0; index < records.size(); ++index) {
    if (records.isRemoved(index)) continue;
    if (keywords.isEmpty() || records.title(index).contains(keywords, Qt::CaseInsensitive))
      filtedConvertedInfoArray.append(index);
  }
}

std::shared_ptr<ConvertedInfo> ConvertedMediaDD::recordAt(int row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return convertedInfoArray->record(filtedConvertedInfoArray.at(row));
}

qint64 ConvertedMediaDD::idAt(int row) const {
  if (row < 0 || row >= numberOfRows()) return -1;
  return convertedInfoArray->id(filtedConvertedInfoArray.at(row));
}

ConvertedCellView* ConvertedMediaDD::viewForRow(int row) const {
  return rowCell.value(row);
}

void ConvertedMediaDD::reloadData() {
  rowCell.clear();
  detailLabels_ = SettingInfo::arrayValue(QStringLiteral("videoconvert_sourceandtarget_info_array"));
  if (tableView_) tableView_->reloadData(numberOfRows());
  rebindAll = false;
}

void ConvertedMediaDD::setTableView(RowPoolListView* view) {
  tableView_ = view;
  if (!view) return;
  view->setRowCallbacks(
      [this](QWidget* parent) -> QWidget* {
        auto* cell = new ConvertedCellView(parent);
        cell->setObjectName(cellViewName);
        emit cellMade(cell);
        return cell;
      },
      [this](QWidget* widget, int row) { bindRow(static_cast<ConvertedCellView*>(widget), row); },
      [this](QWidget*, int row) { rowCell.remove(row); });
}

void ConvertedMediaDD::bindRow(ConvertedCellView* cell, int row) {
  const std::shared_ptr<ConvertedInfo> info = recordAt(row);
  if (!cell || !info) return;
  // A row that already shows the record as it is now keeps its content, so a reload costs little; a
  // changed record or a file that came or went is shown afresh.
  const bool fresh = rebindAll || !cell->showsAlready(*info);
  cell->convertedInfo = info;
  cell->controller = controller;
  if (fresh) {
    cell->awakeFromNib();
    cell->detailLabels = detailLabels_;
    cell->configure();
  }
  cell->row = row;
  // The look follows what the screen holds checked, so a reload never shows a stale mark.
  cell->showCheckState(controller && controller->isRecordChecked(info->id));
  // A record on its way out shows nothing in its place: its old widget slides over it.
  cell->setVisible(!(controller && controller->isRemoving(info->id)));
  rowCell.insert(row, cell);
}
