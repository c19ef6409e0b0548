#pragma once

#include <QPointer>

#include "Services/DownloadJobPresenter.h"

class DownloadingCellView;
class DownloadingDetailDD;

// The downloading list's side of its download jobs: finds the task's row in the list's data source and
// writes its labels, bar and pause button. The downloading tab owns it; the jobs hold it weakly. Main thread
// only.
class DownloadingRowPresenter final : public DownloadJobPresenter {
 public:
  explicit DownloadingRowPresenter(DownloadingDetailDD* source);

  void showLines(qint64 taskID, const Lines& lines) override;
  void showControlRequested(qint64 taskID, const QString& statusKey) override;
  void showPauseAnswer(qint64 taskID, PauseAnswer answer, bool stateMoved) override;
  void showFailure(qint64 taskID, const LocalizedText& message, const QString& detail) override;
  void showDownloadEnded(qint64 taskID) override;
  void showStatus(qint64 taskID, const QString& statusKey, const QString& trailing = {}) override;
  void showMergeProgress(qint64 taskID, const QString& statusKey, int dots, double progress) override;
  void showMergeEnded(qint64 taskID) override;
  void showRecordNotSaved(qint64 taskID, const QString& why) override;
  void showRecordPending(qint64 taskID) override;
  void showRecordWaiting(qint64 taskID, RecordWait wait) override;
  void showSubtitleNotFetched(qint64 taskID) override;

 private:
  DownloadingCellView* row(qint64 taskID) const;

  const QPointer<DownloadingDetailDD> source_;
};
