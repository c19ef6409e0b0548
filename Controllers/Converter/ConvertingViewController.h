#pragma once

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>

#include "Components/DestinationViewDelegate.h"
#include "Components/PopupMenuDelegate.h"
#include "Controllers/Converter/Format/SetSelectedFormatProtocol.h"
#include "Controllers/SuperViewController.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterMediaService.h"
#include "Services/Format/FormatDetail.h"

class ClickAndDragDestinationView;
class ConvertedInfoTable;
class ConverterMetaInfo;
class ConvertingCellView;
class ConvertingFormatWindowController;
class ConvertingLoadingViewController;
class ConvertingMediaDD;
class ConvertingRowPresenter;
class HoverButton;
class KTButton;
class PopupMenu;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SheetWindow;

// The converter's list of conversion jobs. Files come from the add button, the drop-or-click target and
// the finished downloads; those with an accepted extension are read on a worker behind a loading sheet and
// become jobs with the default format. Each job is converted one at a time, alone or all in turn, by its
// own runner; the tab shows the runs in the rows, starts the next waiting job after each end, deletes jobs,
// chooses and reveals the output folder and applies the formats chosen in the picker.
//
// Threads: the job list changes on the main thread only; a reader on another thread takes
// converterMetaInfoSnapshot(). Everything else here is main thread, but for converterDone().
class ConvertingViewController : public SuperViewController,
                                 public DestinationViewDelegate,
                                 public PopupMenuDelegate,
                                 public SetSelectedFormatProtocol,
                                 public ConverterDoneProtocol {
  Q_OBJECT

 public:
  explicit ConvertingViewController(QWidget* parent = nullptr);
  ~ConvertingViewController() override;

  QPointer<QWidget> topView;
  QPointer<QWidget> addFileButtonView;
  QPointer<QPushButton> addFileButton;
  QPointer<QLabel> convertFormatLabel;
  QPointer<QWidget> convertFormatView;
  QPointer<QPushButton> convertFormatButton;
  QPointer<QWidget> contentView;
  QPointer<ClickAndDragDestinationView> destinationView;
  QPointer<QScrollArea> scrollView;
  QPointer<QWidget> tableView;
  QPointer<QWidget> bottomView;
  QPointer<QLabel> outputLabel;
  QPointer<QWidget> outputPopupButtonView;
  QPointer<QPushButton> outputPopupButton;
  QPointer<HoverButton> outputOpenButton;
  QPointer<KTButton> convertAllButton;

  ConvertingMediaDD* tableDD() const { return tableDD_.get(); }
  // What the jobs' runners show and ask of this screen; they hold it weakly.
  std::shared_ptr<ConvertingRowPresenter> jobPresenter() const { return jobPresenter_; }
  // The jobs in list order (main thread).
  const QList<std::shared_ptr<ConverterMetaInfo>>& converterMetaInfoArray() const {
    return converterMetaInfoArray_;
  }
  // The same from any thread.
  QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfoSnapshot() const;

  QStringList acceptableFormatList;
  std::optional<FormatDetail> defaultFormatSetting;
  std::optional<QString> defaultConvertedPath;
  std::optional<QUrl> currentConvertedSaveURL;
  QPointer<PopupMenu> popupMenu;
  QStringList titles;
  bool controllerState = true;

  ConvertingLoadingViewController* loadingSheetViewController();
  // True while the loading sheet is up.
  bool isLoadingSheetShown() const;
  // The shared converted-files table, made from the data folder by whichever screen needs it first.
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable();
  // The format picker this tab made and reports to; made by the first initData().
  ConvertingFormatWindowController* formatPicker() const;
  // The file dialog of the add button or of "browse", while one is open.
  QFileDialog* openPanel() const { return openPanel_; }

  void languageDidChange() override;
  virtual void initData();
  virtual void setupAppearance();
  virtual void setupDestinationView();
  void didReceive(const QList<QUrl>& urls, const QString& source) override;
  virtual void handleURL(const QList<QUrl>& urls);
  virtual void reloadList();
  virtual void addFilesAction();
  virtual void formatButtonActions();
  virtual void outputPopupAction();
  virtual void openFolderAction();
  // sender: a button of a row.
  virtual void itemDeleteAction(QWidget* sender);
  virtual void itemConvertAction(QWidget* sender);
  virtual void convertAllAction();

  // After every end of a run, with the fid of its job (one that names no job when the job left the list).
  virtual void startNextWaiting(std::optional<int> fid);
  // The same with the job itself, which the runners use: a row number read on ffmpeg's thread may name
  // another job by the time the main thread uses it. Nothing without a job.
  virtual void startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& finished);
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;
  virtual void selectOutputFolder(qint64 index);
  // A job that converts keeps the format its run writes: a choice for its row alone is refused, and a
  // choice for all passes it over.
  bool canSelectFormat(const QString& caller) const override;
  QString refusedFormatText(const QString& caller) const override;
  void setSelectedFormat(const QString& caller, const FormatDetail& format) override;
  void converterDone() override;

  // The format button's text: texts of 17 characters or more become their first 15 and "...".
  static QString shortFormatTitle(const QString& text);

 signals:
  // The picker is to open for caller ("all" or a row number); the tab opens it itself.
  void formatPickerRequested(const QString& caller);

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  struct AddBatch {
    int total = 0;
    int done = 0;
    QStringList refused;  // "<file name>: <why>", told in one alert when the batch ends
  };

  static QString refusal(const QString& fileName, const char* reasonKey);
  // One alert naming every file of an add that did not become a job, and why.
  void showRefused(const QStringList& refused);
  void startWaitingJobsBut(const ConverterMetaInfo* finished);
  void done(const ConverterMediaService::Added& added, const std::shared_ptr<AddBatch>& batch,
            const QString& ffmpegPath, const QUrl& url);
  void wireCell(ConvertingCellView* cell);
  // Takes the files handed over from the finished downloads that this screen has not taken yet.
  void takeHandedFiles();
  // Gives up what takeHandedFiles() took: those files leave the hand-off set, later ones stay.
  void dropTakenHandedFiles();
  void setConverterMetaInfoArray(QList<std::shared_ptr<ConverterMetaInfo>> jobs);
  void styleOutputPopupButton(const QString& title);
  void styleFormatButton(const QString& title);
  void sendClickConvert(const QString& count);
  void showLoadingSheet();
  // The list while it has jobs, else the drop target.
  void showListOrTarget();
  void hideLoadingSheet();

  std::unique_ptr<ConvertingMediaDD> tableDD_;
  const std::shared_ptr<ConvertingRowPresenter> jobPresenter_;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* destinationArea_ = nullptr;
  QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfoArray_;
  mutable std::mutex snapshotMutex_;
  QList<std::shared_ptr<ConverterMetaInfo>> snapshot_;
  QPointer<SheetWindow> loadingSheet_;
  QPointer<ConvertingLoadingViewController> loadingSheetViewController_;
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable_;
  QPointer<QFileDialog> openPanel_;
  QPointer<ConvertingFormatWindowController> formatPicker_;
  bool hoverInstalled_ = false;
  QSet<QUrl> takenHandedFiles_;
};
