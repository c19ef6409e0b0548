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
#include <memory>
#include <optional>

#include "App/PopupMenuDelegate.h"
#include "Components/KTButton.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Controllers/SuperViewController.h"
#include "Fetchora/DonwloaderDoneProtocol.h"
#include "OrnUITools/HoverButton.h"

class DownloadedInfoTable;
class PopupMenu;
class DownloaderInfo;
class DownloadingCellView;
class DownloadProcessService;
class QAction;
class QVBoxLayout;

// The "downloading" tab of the downloader home: the analyse bar, the list of downloads in progress and the
// bottom bar (download folder with its popup and reveal button, task count, pause all, resume all). Rows
// carry pause/resume, delete and a context menu. It makes each task's download job and is the jobs' done
// delegate. Main thread only.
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
  // The shared table of finished downloads, made on first use.
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable();

  QStringList titles;
  std::optional<QString> defaultDownloadedPath;
  // Context-menu tags: 0 pause, 1 resume, 2 delete, 3 copy the link, 4 open the source page.
  static const QMap<int, QString>& menuTitles();

  // Makes the task's download job (this tab as its done delegate, the shared table, the list's data source)
  // and binds the task's four closures to it. Call reloadList() first, so that the job sees the data source.
  std::shared_ptr<DownloadProcessService> makeDownloadProcess(const std::shared_ptr<DownloaderInfo>& info);

  // A finished download was recorded (any thread): the home's done badge, then the list again.
  void downloadDone() override;

  virtual void loadDefaultFolder();
  virtual void setupLanguage();
  virtual void setupAppearance();
  virtual void reloadList();
  virtual void deleteRowTask(qint64 taskID);

  // Row and bar actions; the row's buttons and the menus call them.
  virtual void pauseButtonAction(DownloadingCellView* sender);
  virtual void itemDeleteButtonAction(DownloadingCellView* sender);
  virtual void outputPopupAction();
  virtual void openFolderAction();
  virtual void resumeAllAction();
  virtual void pauseAllAction();
  virtual void itemCellMenuPauseAction();
  virtual void itemCellMenuResumeAction();
  virtual void itemCellMenuDeleteAction();
  virtual void itemCellMenuCopyURLAction();
  virtual void itemCellMenuGoToSourcePageAction();

  // The context menu for a row: the row becomes the clicked row and pause/resume are enabled by its state.
  void menuNeedsUpdate(int clickedRow);
  int clickedRow() const { return clickedRow_; }

  // The folder popup last shown.
  PopupMenu* popupMenu() const;
  // A choice of the folder popup: 0 downloads, 1 desktop, 2 documents, 3 browse.
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;

  void languageDidChange() override;

 protected:
  void viewWillAppear() override;

 private:
  void buildViews();
  void connectRow(DownloadingCellView* cell);
  void showItemCellMenu(DownloadingCellView* cell, const QPoint& position);
  std::shared_ptr<DownloaderInfo> clickedTask() const;
  void chooseFolder(const QString& path, const QString& title);
  void setOutputTitle(const QString& title);

  QPointer<QWidget> analyzeBarView_;
  QPointer<QLabel> analyzeLabel_;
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
  QPointer<QObject> popupMenu_;  // a PopupMenu
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  int clickedRow_ = -1;
};
