/*
 * Routes a download job's reports to its task's row. Most calls look the row up by task id in the
 * data source's rowCell map and do nothing when the source is gone or the row is not made yet.
 * Progress lines fill the tags, bar, percent and description. Pause answers give the button back
 * and retitle it. The ends of the download and of the merge switch the bar's stage, and record and
 * subtitle outcomes go to the row's own word-holding states. A failed row keeps its failure text
 * against later lines and pause answers.
 */
#include "Controllers/Downloader/DownloadingRowPresenter.h"

#include <QLabel>
#include <QStringList>

#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// Re-applies colour and font to the label's current text; a null label is skipped.
void restyle(QLabel* label, const char* color, const char* font) {
  if (label) OrnUITool::setTextAttribute(label, label->text(), color, font);
}

}  // namespace

DownloadingRowPresenter::DownloadingRowPresenter(DownloadingDetailDD* source) : source_(source) {}

// Null when the source is gone, the task has no row yet, or its row was deleted (the QPointer
// clears).
DownloadingCellView* DownloadingRowPresenter::row(qint64 taskID) const {
  return source_ ? source_->rowCell.value(taskID).data() : nullptr;
}

void DownloadingRowPresenter::showLines(qint64 taskID, const Lines& lines) {
  DownloadingCellView* cell = row(taskID);
  if (!cell) return;
  // Runs before the checks below, so any line builds the tags, even one without progress or one
  // for a failed row; later calls do nothing.
  cell->setupMetaInfo();
  // A late line of a failed task would paint over the failure.
  if (!lines.progress || cell->showsFailure()) return;
  if (KTButton* pause = cell->pauseButton()) pause->setHidden(false);
  // overall is a percent: 42.5 gives 0.425, which the bar shows and the percent label reads as
  // 42%.
  if (lines.overall) {
    cell->showDownloadProgress(*lines.overall / 100.0);
  } else if (lines.unknownShare) {
    cell->showUnknownShare();
  }
  if (lines.description) cell->describe(*lines.description);
  restyle(cell->titleLabel(), "TextColor#1", "Font#14");
  restyle(cell->descLabel(), "TextColor#1", "Font#12");
  restyle(cell->progressLabel(), "TextColor#3", "Font#12");
}

void DownloadingRowPresenter::showControlRequested(qint64 taskID, const QString& statusKey) {
  DownloadingCellView* cell = row(taskID);
  if (!cell) return;
  // The status stays false until showPauseAnswer sets it true again.
  if (KTButton* pause = cell->pauseButton()) pause->setStatus(false);
  cell->describe(statusKey);
}

void DownloadingRowPresenter::showPauseAnswer(qint64 taskID, PauseAnswer answer, bool stateMoved) {
  DownloadingCellView* cell = row(taskID);
  // A failed row's button is left as the failure set it.
  KTButton* pause = cell && !cell->showsFailure() ? cell->pauseButton() : nullptr;
  if (pause) pause->setStatus(true);
  // When the state did not move, only the button comes back; the description stays.
  if (!stateMoved || !cell || cell->showsFailure()) return;
  switch (answer) {
    case PauseAnswer::suspended:
      cell->describe(QStringLiteral("paused_label"));
      if (pause) cell->setPauseTitle(QStringLiteral("downloaded_start_title"));
      break;
    case PauseAnswer::waiting:
      // Resumed while every slot is taken: it waits in line like a download not started yet.
      cell->showWaitingInLine();
      if (pause) cell->setPauseTitle(QStringLiteral("resume_waiting_title"));
      break;
    // Only the title changes; the description is left to the next progress line.
    case PauseAnswer::running:
      if (pause) cell->setPauseTitle(QStringLiteral("downloaded_pause_title"));
      break;
  }
}

void DownloadingRowPresenter::showFailure(qint64 taskID, const LocalizedText& message,
                                          const QString& detail) {
  if (DownloadingCellView* cell = row(taskID)) cell->showFailure(message, detail);
}

void DownloadingRowPresenter::showDownloadEnded(qint64 taskID) {
  DownloadingCellView* cell = row(taskID);
  if (!cell) return;
  if (KTButton* pause = cell->pauseButton()) pause->setStatus(false);
  // Stage one ends here; showMergeEnded sets it back with resetIndicators.
  if (LinearProgressBar* bar = cell->progressIndicator()) bar->setIsFirst(false);
  if (QLabel* percent = cell->progressLabel()) {
    OrnUITool::setTextAttribute(percent, QString(), "TextColor#1", "Font#12");
  }
  // Fetchora reads the streams' length before it reports their end, when the page gave none.
  cell->rebuildMetaInfo();
}

void DownloadingRowPresenter::showStatus(qint64 taskID, const QString& statusKey, const QString& trailing) {
  if (DownloadingCellView* cell = row(taskID)) cell->describe(statusKey, trailing);
}

void DownloadingRowPresenter::showMergeProgress(qint64 taskID, const QString& statusKey, int dots,
                                                double progress) {
  DownloadingCellView* cell = row(taskID);
  if (!cell) return;
  QStringList marks;
  // Three dots give the trailing " . . ."; zero gives none.
  for (int i = 0; i < dots; ++i) marks.append(QStringLiteral("."));
  cell->describe(statusKey, marks.isEmpty() ? QString() : QLatin1Char(' ') + marks.join(' '));
  if (LinearProgressBar* bar = cell->progressIndicator()) {
    bar->setProgress(progress);
    bar->setProgressValue(progress);
  }
}

void DownloadingRowPresenter::showMergeEnded(qint64 taskID) {
  DownloadingCellView* cell = row(taskID);
  if (!cell) return;
  if (LinearProgressBar* bar = cell->progressIndicator()) {
    bar->setIsFirst(true);
    bar->resetIndicators();
  }
}

void DownloadingRowPresenter::showRecordNotSaved(qint64 taskID, const QString& why) {
  if (DownloadingCellView* cell = row(taskID)) cell->showRecordNotSaved(why);
}

void DownloadingRowPresenter::showRecordPending(qint64 taskID) {
  // Held in the source, not the row, so the task stays listed even before its row exists.
  if (source_) source_->holdForRecord(taskID);
}

void DownloadingRowPresenter::showRecordWaiting(qint64 taskID, RecordWait wait) {
  if (DownloadingCellView* cell = row(taskID)) cell->showRecordWaiting(wait == RecordWait::databaseHeld);
}

void DownloadingRowPresenter::showSubtitleNotFetched(qint64 taskID) {
  if (DownloadingCellView* cell = row(taskID)) cell->showSubtitleNotFetched();
}
