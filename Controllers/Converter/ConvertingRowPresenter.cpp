/*
 * Connects a job's runner to the job's row widget. Progress, status and convert-button calls go to
 * that row, and are dropped silently when no row shows the job. List questions and start-next
 * requests go straight to the controller. Once the controller is gone, the list comes back empty
 * and start-next does nothing.
 */
#include "Controllers/Converter/ConvertingRowPresenter.h"

#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/ConvertingMediaDD.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"

ConvertingRowPresenter::ConvertingRowPresenter(ConvertingViewController* controller)
    : controller_(controller) {}

ConvertingCellView* ConvertingRowPresenter::rowOf(const std::shared_ptr<ConverterMetaInfo>& job) {
  if (!job) return nullptr;
  // The entry is created on first lookup. While it is empty, it is filled from the controller's
  // rowCell at the job's fid.
  QPointer<ConvertingCellView>& kept = rows_[job.get()];
  if (!kept && controller_ && controller_->tableDD()) {
    if (const std::optional<int> fid = job->fid()) kept = controller_->tableDD()->rowCell.value(*fid);
  }
  // A row made again for the same job replaces the one we kept; a row that shows another job is not ours.
  if (kept && kept->mediaMetaInfo != job) kept = nullptr;
  ConvertingCellView* cell = kept;
  // A miss removes the entry, so a job with no row leaves nothing behind, and the next call looks
  // it up by fid again.
  if (!cell) rows_.remove(job.get());
  return cell;
}

void ConvertingRowPresenter::showProgress(const std::shared_ptr<ConverterMetaInfo>& job, double fraction) {
  if (ConvertingCellView* cell = rowOf(job)) cell->setProgress(fraction);
}

void ConvertingRowPresenter::showStatus(const std::shared_ptr<ConverterMetaInfo>& job) {
  if (ConvertingCellView* cell = rowOf(job)) cell->showStatus();
}

void ConvertingRowPresenter::showButtonBusy(const std::shared_ptr<ConverterMetaInfo>& job, bool busy) {
  if (ConvertingCellView* cell = rowOf(job)) cell->setConvertButtonLook(busy);
}

QList<std::shared_ptr<ConverterMetaInfo>> ConvertingRowPresenter::listedJobs() const {
  // Hands out the controller's current list; with no controller left, an empty list.
  return controller_ ? controller_->converterMetaInfoArray() : QList<std::shared_ptr<ConverterMetaInfo>>();
}

void ConvertingRowPresenter::startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& job) {
  if (controller_) controller_->startNextWaiting(job);
}
