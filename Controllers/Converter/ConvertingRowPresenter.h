#pragma once

#include <QHash>
#include <QPointer>

#include "Services/ConverterServices/ConverterJobPresenter.h"

class ConvertingCellView;
class ConvertingViewController;

// The converting screen's side of its jobs' runners: finds a job's row (the one shown for it, kept while it
// shows that job, so that rows renumbered by a delete still find theirs) and writes its bar, status and
// convert button; hands the list's questions to the screen. The screen owns it; the runners hold it weakly.
// Main thread only.
class ConvertingRowPresenter final : public ConverterJobPresenter {
 public:
  explicit ConvertingRowPresenter(ConvertingViewController* controller);

  void showProgress(const std::shared_ptr<ConverterMetaInfo>& job, double fraction) override;
  void showStatus(const std::shared_ptr<ConverterMetaInfo>& job) override;
  void showButtonBusy(const std::shared_ptr<ConverterMetaInfo>& job, bool busy) override;
  QList<std::shared_ptr<ConverterMetaInfo>> listedJobs() const override;
  void startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& job) override;

 private:
  ConvertingCellView* rowOf(const std::shared_ptr<ConverterMetaInfo>& job);

  const QPointer<ConvertingViewController> controller_;
  QHash<const ConverterMetaInfo*, QPointer<ConvertingCellView>> rows_;
};
