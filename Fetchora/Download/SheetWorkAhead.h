#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Fetchora/Download/DownloaderService.h"

class DownloaderInfo;

namespace Fetchora {

// The work started ahead for the downloading screen's sheets, and its whole life. Two kinds of process are
// started before the user asks for them, because most of a short yt-dlp run is the tool's own start:
//
// - the analysis process, which waits for the next link while the analyse bar's window is on screen
//   (barShown() until windowHidden(), ReadyAnalysis);
// - the downloader processes for one link's sheet (ReadyDownloaders), each owned by that link: the first is
//   the spare, which waits while the analyse bar is shown and is loaded before the link comes (or, when none
//   waited, starts once the link's analysis process has ended well), so that it is ready when the sheet
//   shows and never takes the processor from the analysis the user waits for; the next spare starts once
//   that process has ended (or the sheet closed, or the analysis was cancelled). While the sheet shows, as
//   many wait as the plan (DownloadPlan) of a download offered there would take over, and once a choice is
//   made as many as its plan takes over; Download hands them to the task's first start; Cancel, a failed
//   analysis, a closed sheet, the next link and the end of this object (the screen gone, the quit) stop
//   them. The end of one link's analysis stops only what that link prepared, never what the next one did.
//
// Once one is taken or stopped, the next analysis process and spare start when the user waits for nothing:
// the bar shown, no link given there analysed or showing its sheet, and no download running. Whatever ended
// the last of those (a sheet gone, an analysis that gave none, a download recorded, removed or failed), they
// are back; beside a download they start only when the bar's window is shown anew (barShown()).
//
// The screen tells it what the user did, on the main thread, and nothing else; every call returns at once.
// What reads the disk or starts a process is done on Fetchora's threads.
class SheetWorkAhead {
 public:
  SheetWorkAhead();
  // The screen is gone (or the program quits): whatever it started stops.
  ~SheetWorkAhead();
  SheetWorkAhead(const SheetWorkAhead&) = delete;
  SheetWorkAhead& operator=(const SheetWorkAhead&) = delete;

  // The analyse bar's window is shown: an analysis process and the spare downloader wait for the next link.
  void barShown();
  // That window was hidden: the analysis process and the spare waiting ahead stop.
  void windowHidden();

  // A link given for one video: it is analysed (DownloaderService::addToDownloadering, from a pool thread)
  // with completion as there; what an earlier link prepared stops. The spare is its first stream's
  // downloader (one starts once the analysis's own process has ended well when none waited). The tool's
  // messages and its waits for a server go to analysisFunction and serverWait, as there.
  void clipLinkGiven(const QString& link, DownloaderService::AnalysisCompletion completion,
                     DownloaderService::AnalysisFunction analysisFunction = nullptr,
                     DownloaderService::ServerWaitFunction serverWait = nullptr);
  // A playlist link given: it is analysed (DownloaderService::playListAddToDownloadering); its sheet starts
  // its downloads with processes of their own, so nothing waits for it, and what an earlier link prepared
  // stops.
  void playlistLinkGiven(const QString& link, DownloaderService::PlaylistFinish finish,
                         DownloaderService::AnalysisFunction analysisFunction = nullptr,
                         DownloaderService::ServerWaitFunction serverWait = nullptr);
  // The analysis was cancelled (DownloaderService::interruptJson()): what its link prepared stops, and what
  // the next link may use starts again unless a download runs.
  void analysisCancelled();

  // The sheet of the link's analysed task is shown. offered: the format codes of each download the sheet
  // offers ("video,audio" or one id); the processes that the plan of any of them would take over wait.
  void sheetShown(const std::shared_ptr<DownloaderInfo>& task, const QStringList& offered);
  // A choice was made in the sheet: only the processes its plan takes over wait.
  void choiceMade(const QString& formatCodes);
  // Download: the task starts (DownloaderService::fileFormatDownload) and its first start takes over what
  // waits for it; anything it does not take stops.
  void download(const std::shared_ptr<DownloaderInfo>& task);
  // The clip sheet went without a download (cancelled, closed, or no window to show it on), or the playlist
  // sheet went, its downloads started if any were chosen: what waited for it stops, and what the next link
  // may use starts again unless a download runs.
  void sheetClosed();
  // A download's record was stored: once none is left downloading, what the next link may use starts again.
  // (A download stopped or failed needs no word: the scheduler tells.)
  void downloadEnded();

  // The process ids of the downloaders that wait for the current link, by position; for a look from
  // outside.
  std::vector<qint64> waitingDownloaders() const;

  struct Link;
  struct State;

 private:
  void keepFor(const QStringList& choices);

  std::shared_ptr<State> state_;
  quint64 stopListener_ = 0;  // DownloadScheduler's
};

}  // namespace Fetchora
