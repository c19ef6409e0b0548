/*
 * Holds the job list and one row widget per job, cached in cells_ by the job's address. viewForRow
 * builds a row only the first time a job is asked for, then renumbers it on every call. reloadData
 * lays the rows out through layOutRowWidgets, passing the set of jobs still listed and viewForRow
 * as the row source. reload swaps the list and empties rowCell, so rowCell is refilled only by the
 * viewForRow calls of the next reloadData.
 */
#include "Controllers/Converter/ConvertingMediaDD.h"

#include <QSet>
#include <QVBoxLayout>

#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/RowWidgets.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"

ConvertingMediaDD::ConvertingMediaDD(QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfo,
                                     QString cellViewName, std::function<void(int)> selectItemRow)
    : converterMetaInfo(std::move(converterMetaInfo)),
      cellViewName(std::move(cellViewName)),
      selectItemRow(std::move(selectItemRow)) {}

ConvertingMediaDD::~ConvertingMediaDD() = default;

void ConvertingMediaDD::reload(const QList<std::shared_ptr<ConverterMetaInfo>>& list) {
  // rowCell is emptied but cells_ is not: rows stay cached by job and only their numbering is
  // dropped.
  converterMetaInfo.clear();
  rowCell.clear();
  converterMetaInfo = list;
}

void ConvertingMediaDD::setAllStatus(ConverterStatus status) {
  for (const auto& job : converterMetaInfo) {
    job->setConvertStatus(status);
  }
  for (const QPointer<ConvertingCellView>& cell : rowCell) {
    if (cell) cell->showStatus();
  }
}

ConvertingCellView* ConvertingMediaDD::viewForRow(int row) {
  if (row < 0 || row >= converterMetaInfo.size()) {
    return nullptr;
  }
  const auto& job = converterMetaInfo[row];
  // Keyed by the job, not the index, so a job that moves up after a delete gets its same widget
  // back, with its progress and audio choice.
  QPointer<ConvertingCellView>& cell = cells_[job.get()];
  if (!cell) {
    cell = new ConvertingCellView;
    cell->setObjectName(cellViewName);
    cell->awakeFromNib();
    cell->mediaMetaInfo = job;
    cell->row = row;
    cell->setupInfoStacks();
    cell->setupAudioMenu();
    // The job's own format, not the list's first default: a format chosen since then must stay shown.
    cell->setTargetFormat(job->formatSetting());
    // Emitted only on first creation, so each row's buttons are wired once.
    emit cellMade(cell);
  }
  // Runs for new and cached rows alike. For example, after row 2 is deleted, the job that was at
  // index 3 gets fid 2, row 2 and key 2 in rowCell.
  job->setFid(row);
  cell->row = row;
  rowCell.insert(row, cell);
  return cell;
}

void ConvertingMediaDD::reloadData(QVBoxLayout* list) {
  QSet<const ConverterMetaInfo*> listed;
  for (const auto& job : converterMetaInfo) listed.insert(job.get());
  rowCell.clear();
  layOutRowWidgets<const ConverterMetaInfo*, ConvertingCellView>(list, cells_, listed, numberOfRows(),
                                                                 [this](int row) { return viewForRow(row); });
}
