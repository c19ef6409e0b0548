#include "Controllers/Converter/ConvertedMediaDD.h"

#include <QSet>
#include <QVBoxLayout>

#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/RowWidgets.h"
#include "Services/Support/SettingInfo.h"

ConvertedMediaDD::ConvertedMediaDD(QList<std::shared_ptr<ConvertedInfo>> convertedInfoArray,
                                   QString cellViewName, ConvertedViewController* controller,
                                   std::function<void(int)> selectAction)
    : convertedInfoArray(std::move(convertedInfoArray)),
      controller(controller),
      cellViewName(std::move(cellViewName)),
      selectAction(std::move(selectAction)) {}

ConvertedMediaDD::~ConvertedMediaDD() = default;

void ConvertedMediaDD::filter(const QString& keywords) {
  this->keywords = keywords;
  if (keywords.isEmpty()) {
    filtedConvertedInfoArray = convertedInfoArray;
    return;
  }
  filtedConvertedInfoArray.clear();
  for (const auto& info : convertedInfoArray) {
    if (info->title.contains(keywords, Qt::CaseInsensitive)) filtedConvertedInfoArray.append(info);
  }
}

ConvertedCellView* ConvertedMediaDD::viewForRow(int row) {
  if (row < 0 || row >= filtedConvertedInfoArray.size()) return nullptr;
  const auto& info = filtedConvertedInfoArray[row];
  QPointer<ConvertedCellView>& cell = cells_[info->id];
  const bool fresh = !cell || rebindAll || !cell->showsAlready(*info);
  if (!cell) {
    cell = new ConvertedCellView;
    cell->setObjectName(cellViewName);
    emit cellMade(cell);
  }
  // A row that already shows the record as it is now keeps its content, so a reload costs little; a
  // changed record or a file that came or went is shown afresh.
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
  cell->setGraphicsEffect(nullptr);  // a row that slid out but stayed listed
  rowCell.insert(row, cell);
  return cell;
}

void ConvertedMediaDD::reloadData(QVBoxLayout* list) {
  QSet<qint64> shown;
  for (const auto& info : filtedConvertedInfoArray) shown.insert(info->id);
  rowCell.clear();
  detailLabels_ = SettingInfo::arrayValue(QStringLiteral("videoconvert_sourceandtarget_info_array"));
  layOutRowWidgets<qint64, ConvertedCellView>(list, cells_, shown, numberOfRows(),
                                              [this](int row) { return viewForRow(row); });
  rebindAll = false;
  if (list) {
    // Rows that slid out but stay listed go back to their places.
    list->invalidate();
    list->activate();
  }
}
