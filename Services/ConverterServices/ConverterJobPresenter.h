#pragma once

#include <QList>
#include <memory>

class ConverterMetaInfo;

// What a conversion job's runner needs of the converting screen: the job's row shows its progress, its
// status and a busy convert button; the list tells whether another job converts and starts the next waiting
// one. The runner decides (statuses, targets, records); the presenter only shows and asks the list. Main
// thread only; a presenter without a row for the job shows nothing.
class ConverterJobPresenter {
 public:
  virtual ~ConverterJobPresenter() = default;

  // Fraction done; exactly 1.0 ends the run's display.
  virtual void showProgress(const std::shared_ptr<ConverterMetaInfo>& job, double fraction) = 0;
  // The job's outcome or waiting state.
  virtual void showStatus(const std::shared_ptr<ConverterMetaInfo>& job) = 0;
  // The convert button while the job starts, waits or stops (busy), and once it may be pressed again.
  virtual void showButtonBusy(const std::shared_ptr<ConverterMetaInfo>& job, bool busy) = 0;

  // The jobs of the list, in order.
  virtual QList<std::shared_ptr<ConverterMetaInfo>> listedJobs() const = 0;
  // A run of job ended (it may have left the list since): the list starts the jobs that wait.
  virtual void startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& job) = 0;
};
