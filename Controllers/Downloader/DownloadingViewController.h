#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

#include "Components/KTButton.h"
#include "Components/PopupMenuDelegate.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Controllers/SuperViewController.h"
#include "Fetchora/Download/DonwloaderDoneProtocol.h"
#include "Fetchora/Download/DownloaderService.h"
#include "OrnUITools/HoverButton.h"
#include "Services/Support/LocalizedText.h"

class ClipSheetWindow;
class DownloadClipViewController;
class DownloadPlaylistViewController;
class DownloadedInfoTable;
class PlaylistSheetWindow;
class PopupMenu;
class DownloaderInfo;
class DownloadingCellView;
namespace Fetchora {
class SheetWorkAhead;
}
class DownloadingRowPresenter;
class DownloadProcessService;
class QAction;
class QVBoxLayout;

// The "downloading" tab of the downloader home: the analyse bar, the list of downloads in progress and the
// bottom bar (download folder with its popup and reveal button, task count, pause all, resume all). Rows
// carry pause/resume, delete and a context menu. A link typed into the bar is analysed by Fetchora and its
// option sheet shown over the downloader window; on the sheet's answer the tab makes each task's download
// job, is the jobs' done delegate and starts them. Main thread only, but for the analysis answers, which
// come on Fetchora's thread and hand every view change to the main queue.
class DownloadingViewController : public SuperViewController,
                                  public DonwloaderDoneProtocol,
                                  public PopupMenuDelegate {
  Q_OBJECT

 public:
  explicit DownloadingViewController(QWidget* parent = nullptr);
  ~DownloadingViewController() override;

  // The analyse bar.
  QWidget* analyzeBarView() const { return analyzeBarView_; }
  QLabel* analyzeLabel() const { return analyzeLabel_; }
  // Beside the spinner: whom the analysis waits for, while a server keeps it waiting; empty otherwise.
  QLabel* analyzeStatusLabel() const { return analyzeStatusLabel_; }
  LoadingIndicator* analyzeIndicator() const { return analyzeIndicator_; }
  QWidget* analyzeLinkTextFieldView() const { return analyzeLinkTextFieldView_; }
  QLineEdit* analyzeLinkTextField() const { return analyzeLinkTextField_; }
  KTButton* analyzeButton() const { return analyzeButton_; }
  // The list and the bottom bar.
  QScrollArea* scrollView() const { return scrollView_; }
  QWidget* tableView() const { return tableView_; }
  QWidget* bottomView() const { return bottomView_; }
  QLabel* outputLabel() const { return outputLabel_; }
  HoverButton* openFolderButton() const { return openFolderButton_; }
  QWidget* outputPopupButtonView() const { return outputPopupButtonView_; }
  QPushButton* outputPopupButton() const { return outputPopupButton_; }
  QLabel* itemCountLabel() const { return itemCountLabel_; }
  KTButton* resumeAllButton() const { return resumeAllButton_; }
  KTButton* pauseAllButton() const { return pauseAllButton_; }
  QMenu* itemCellMenu() const { return itemCellMenu_; }

  // None until the first reloadList().
  DownloadingDetailDD* tableDD() const { return tableDD_; }
  // The processes started ahead for this screen's analyses and sheets, which it tells what the user did.
  Fetchora::SheetWorkAhead& workAhead() const { return *workAhead_; }
  // The shared table of finished downloads, made on first use.
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable();

  QStringList titles;
  std::optional<QString> defaultDownloadedPath;
  // Context-menu tags: 0 pause, 1 resume, 2 delete, 3 copy the link, 4 open the source page.
  static const QMap<int, QString>& menuTitles();

  // Makes the task's download job (this tab as its done delegate, the shared table, the presenter of the
  // list's rows) and binds the task's four closures to it. Call reloadList() first, so that the presenter
  // exists.
  std::shared_ptr<DownloadProcessService> makeDownloadProcess(const std::shared_ptr<DownloaderInfo>& info);

  // A finished download was recorded (any thread): the home's done badge, then the list again.
  void downloadDone() override;

  // ---- Link analysis and the option sheets
  // The analyse button: analyzeLink().
  virtual void analyzeAction();
  // Cancels the running analysis when the button reads "cancel_title"; otherwise checks the typed link
  // (spaces and tabs around it dropped; at most 32,767 characters; an http or https link with a host that
  // the downloader takes as one link), asks one video or the playlist (Escape: cancel) for a "youtube" link
  // with "list=", and has Fetchora analyse it off the main thread. Enter in the field does the same. A
  // refused text is told why: too long, a web link that is not valid, or no web link at all. The field never
  // takes a text longer than a link may be: such a paste is refused whole, with the same "too long" alert.
  void analyzeLink();
  // The bar's idle look: "analyze_title", the resting button, no spinner, no words beside it.
  void resetAnalyzeBar();
  // The single-video sheet's screen, made once and shown in every single-video sheet.
  DownloadClipViewController* clipViewController();
  // The single-video sheet shown now, null when none.
  ClipSheetWindow* clipSheet() const;
  // Binds the task's download job, then shows the single-video sheet for it over the downloader window.
  void presentClipSheet(const std::shared_ptr<DownloaderInfo>& info);
  // The single-video sheet's answer: ends the sheet, then starts the download (true) or removes the task's
  // work folder and marks it canceled (false).
  void clipSheetDismissed(bool download);
  // The playlist sheet's screen, made once and shown in every playlist sheet.
  DownloadPlaylistViewController* playlistViewController();
  // Shows the playlist sheet for the analysed tasks over the downloader window. Without a window to show it
  // on, the tasks are given up as if the sheet had been cancelled.
  virtual void presentPlaylistSheet(const QList<std::shared_ptr<DownloaderInfo>>& infos,
                                    const QString& title);
  // The playlist sheet shown now, null when none.
  PlaylistSheetWindow* playlistSheet() const;
  // The playlist sheet's answer: ends the sheet and idles the bar; true starts the chosen tasks (the others'
  // work folders go), false stops any analysis and removes every analysed task's work folder off the main
  // thread.
  void playlistSheetDismissed(bool download, const QList<qint64>& taskIDs);
  // Starts one analysed playlist task when its id is among taskIDs and the sheet did not cancel it;
  // otherwise removes its work folder.
  void startDownload(const std::shared_ptr<DownloaderInfo>& info, const QList<qint64>& taskIDs);

  virtual void loadDefaultFolder();
  virtual void setupLanguage();
  virtual void setupAppearance();
  virtual void reloadList();
  // The count line under the list: the number of rows shown, in the user's language.
  void showItemCount();
  virtual void deleteRowTask(qint64 taskID);

  // Row and bar actions; the row's buttons and the menus call them.
  virtual void pauseButtonAction(DownloadingCellView* sender);
  virtual void itemDeleteButtonAction(DownloadingCellView* sender);
  virtual void outputPopupAction();
  virtual void openFolderAction();
  // The folder button's picture while the pointer is over it (hover) and when it has left.
  void setOpenFolderHover(bool hover);
  virtual void resumeAllAction();
  virtual void pauseAllAction();
  virtual void itemCellMenuPauseAction();
  virtual void itemCellMenuResumeAction();
  virtual void itemCellMenuDeleteAction();
  virtual void itemCellMenuCopyURLAction();
  virtual void itemCellMenuGoToSourcePageAction();

  // The context menu for a row: the row's task becomes the clicked task (kept by its id, so a list that
  // changes while the menu is open cannot swap it for another) and pause/resume are enabled by its state.
  void menuNeedsUpdate(int clickedRow);
  int clickedRow() const { return clickedRow_; }

  // The folder popup last shown.
  PopupMenu* popupMenu() const;
  // A choice of the folder popup: 0 downloads, 1 desktop, 2 documents, 3 browse.
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;

  void languageDidChange() override;

 protected:
  void viewWillAppear() override;
  // Hears when the window this screen is in is hidden.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // One analysis: set once it has been cancelled, after which nothing of its answer reaches the screen.
  using AnalysisTicket = std::shared_ptr<std::atomic<bool>>;
  // Fetchora's answers, on its thread: the "AnalyzeResult" event there, every view change on the main
  // queue, and nothing at all once the ticket is cancelled. serverSilent: the analysis failed because the
  // server did not answer, which the failure's alert says.
  static void clipAnalysisFinished(const QPointer<DownloadingViewController>& tab,
                                   const AnalysisTicket& ticket, const QString& link,
                                   std::optional<qint64> taskID, bool serverSilent = false);
  static void playlistAnalysisFinished(const QPointer<DownloadingViewController>& tab,
                                       const AnalysisTicket& ticket, const QString& link,
                                       const QList<int>& positions, const QString& title,
                                       bool serverSilent = false);
  // How long the running analysis has waited for a server (Fetchora's thread): the bar says it on the main
  // queue, unless the ticket was cancelled.
  static DownloaderService::ServerWaitFunction serverWaitShown(const QPointer<DownloadingViewController>& tab,
                                                               const AnalysisTicket& ticket);
  // The tool's messages (Fetchora's thread): silent is set when its error says the server did not answer.
  static DownloaderService::AnalysisFunction toolFailureNoted(
      const std::shared_ptr<std::atomic<bool>>& silent);

 private:
  void buildViews();
  void setAnalyzingLook();
  // The words beside the spinner, kept so that they follow a change of language.
  void showAnalyzeStatus(const LocalizedText& status);
  // The alert for a refused link, with the text of the key why.
  void linkRefusedAlert(const char* why);
  // The field refused an edit that would have made it longer than a link may be.
  void linkInputRejected();
  void startClipAnalysis(const QString& link);
  void startPlaylistAnalysis(const QString& link);
  // The window a sheet goes on: this tab's, once it shows the downloading tab, else the downloader window
  // brought forward; null when there is none.
  QWidget* hostWindow();
  // Takes a sheet's screen back from the sheet, hidden, before the sheet goes.
  void releaseSheet(QWidget* screen, QWidget* sheet);
  void connectRow(DownloadingCellView* cell);
  void showItemCellMenu(DownloadingCellView* cell, const QPoint& position);
  std::shared_ptr<DownloaderInfo> clickedTask() const;
  // Removes a deleted task's work folder off the main thread once its ffmpeg run (if any) has ended, and then
  // lets go of the task.
  static void removeWorkFolderWhenIdle(const std::shared_ptr<DownloaderInfo>& task, const QUrl& work,
                                       qint64 converterRun);
  void chooseFolder(const QString& path, const QString& title);
  void setOutputTitle(const QString& title);

  std::unique_ptr<Fetchora::SheetWorkAhead> workAhead_;
  // The window whose closing ends the analysis process started ahead for this screen, on whichever tab the
  // window then shows.
  QPointer<QWidget> watchedWindow_;
  QPointer<QWidget> analyzeBarView_;
  QPointer<QLabel> analyzeLabel_;
  QPointer<QLabel> analyzeStatusLabel_;
  LocalizedText analyzeStatus_;
  QPointer<LoadingIndicator> analyzeIndicator_;
  QPointer<QWidget> analyzeLinkTextFieldView_;
  QPointer<QLineEdit> analyzeLinkTextField_;
  QPointer<KTButton> analyzeButton_;
  QPointer<QScrollArea> scrollView_;
  QPointer<QWidget> tableView_;
  QVBoxLayout* tableLayout_ = nullptr;
  QPointer<QWidget> bottomView_;
  QPointer<QLabel> outputLabel_;
  QPointer<HoverButton> openFolderButton_;
  QPointer<QWidget> outputPopupButtonView_;
  QPointer<QPushButton> outputPopupButton_;
  QPointer<QLabel> itemCountLabel_;
  QPointer<KTButton> resumeAllButton_;
  QPointer<KTButton> pauseAllButton_;
  QPointer<QMenu> itemCellMenu_;
  QPointer<DownloadingDetailDD> tableDD_;
  std::shared_ptr<DownloadingRowPresenter> rowPresenter_;  // the jobs' view of the rows, made with tableDD_
  QPointer<QObject> popupMenu_;                            // a PopupMenu
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  int clickedRow_ = -1;
  std::optional<qint64> clickedTaskID_;

  AnalysisTicket analysis_;
  QPointer<DownloadClipViewController> clipViewController_;
  QPointer<ClipSheetWindow> clipSheet_;
  std::shared_ptr<DownloaderInfo> clipTask_;
  QPointer<DownloadPlaylistViewController> playlistViewController_;
  QPointer<PlaylistSheetWindow> playlistSheet_;
  QList<std::shared_ptr<DownloaderInfo>> playlistInfos_;
};
