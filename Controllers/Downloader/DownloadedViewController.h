#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <memory>

#include "App/PopupMenuDelegate.h"
#include "Components/KTButton.h"
#include "Controllers/Downloader/DownloadedDeleteQueue.h"
#include "Controllers/Downloader/DownloadedDetailDD.h"
#include "Controllers/Downloader/DownloadedRow.h"
#include "Controllers/SuperViewController.h"

class DownloadedCellView;
class DownloadedInfoTable;
class PopupMenu;
class QGraphicsOpacityEffect;
#include "Components/RowPoolListView.h"

// The downloader home's "finished" tab: every recorded download, searched by title, sorted by date, name,
// size or duration or narrowed to video or audio, with checks, play, reveal, delete (one row or every
// checked row, with or without the files) and the hand-off of files to the converter.
//
// Checks are record ids, never positions: a search, a sort or a delete moves records between rows, and a
// check must stay on the record the user checked. Only the rows in view have widgets (RowPoolListView), so
// 100,000 records cost one screenful of widgets.
//
// Threads: the records are read, and deletes run, on pool threads; every result comes back to the main
// thread, where everything else happens.
class DownloadedViewController : public SuperViewController, public PopupMenuDelegate {
  Q_OBJECT

 public:
  explicit DownloadedViewController(QWidget* parent = nullptr);
  ~DownloadedViewController() override;

  QWidget* bottomView() const { return bottomView_; }
  QLabel* itemsCountLabel() const { return itemsCountLabel_; }
  RowPoolListView* tableView() const { return tableView_; }
  KTButton* multiDeleteButton() const { return multiDeleteButton_; }
  KTButton* addToConvertButton() const { return addToConvertButton_; }
  QMenu* tableMenu() const { return tableMenu_; }
  QWidget* selectAllButtonView() const { return selectAllButtonView_; }
  QPushButton* selectAllButton() const { return selectAllButton_; }
  QWidget* sortByButtonView() const { return sortByButtonView_; }
  QPushButton* sortByButton() const { return sortByButton_; }
  QWidget* searchView() const { return searchView_; }
  QLineEdit* searchTextField() const { return searchTextField_; }
  PopupMenu* sortByMenu() const;

  // The shared table, made from the data folder by whichever screen needs it first (any thread).
  static std::shared_ptr<DownloadedInfoTable> sharedTable();
  // What a load does on its pool thread: every record with its meta rows and its list keys, in the
  // table's order.
  static QList<DownloadedRow> readDownloadedRows(const std::shared_ptr<DownloadedInfoTable>& table);

  DownloadedDetailDD* finishDetailDD() const { return finishDetailDD_.get(); }
  QList<DownloadedRow> downloadedInfo;
  QSet<qint64> multiSelectSet;  // ids of the checked records
  bool isSelectAll = false;
  int currentCount = 0;
  int successCount = 0;
  static const QMap<int, QString>& menuTitles();
  static const QStringList& filter();

  virtual void loadDownloadedInfos();
  // The main-thread half of a load: the records become the list.
  virtual void didLoadDownloadedInfos(QList<DownloadedRow> rows);
  virtual void setupLanguage();
  virtual void setupAppearance();
  virtual void reloadList();
  virtual void selectAllAction();
  virtual void selectRow(int row);
  virtual void playButtonAction(DownloadedCellView* sender);
  virtual void openButtonAction(DownloadedCellView* sender);
  virtual void deleteAction(DownloadedCellView* sender);
  virtual void multiDeleteAction();
  virtual void deleteRow(int row);
  virtual void addToConvertListAction();
  virtual void menuRemoveAction();
  virtual void menuAddToConvertListAction();
  virtual void menuRevealInFinderAction();
  virtual void sortByAction();
  // Before the context menu opens: the items that need the file follow whether it exists.
  virtual void menuNeedsUpdate();
  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;
  void updateSelectionState();
  // The count of the rows shown, and whether a load is under way.
  void showCount();
  bool isLoading() const { return loadsUnderWay_ > 0; }

  // The completion of one record's delete. isSingle: one row; otherwise one of capturedIDs, which were
  // checked when the user answered. A record whose media file stayed on disk stays listed, and the files
  // that stayed are named in an alert (after the last record of a multiple delete).
  void deleteRowCompletion(const DownloadedDeleteQueue::Outcome& outcome, bool isSingle, qint64 id,
                           int capturedCount, const QList<qint64>& capturedIDs);
  // The end of a multiple delete once downloadedInfo no longer holds what was deleted.
  void endMultipleDelete(const QList<qint64>& capturedIDs, bool allDeleted);

  // True while the record slides out or waits for its delete.
  bool isRemoving(qint64 id) const { return removing_.contains(id); }

  void languageDidChange() override;

 signals:
  // A load's records are on screen.
  void downloadedInfosLoaded();
  // The last completion of a delete has been handled.
  void deleteFinished();

 protected:
  void viewWillAppear() override;
  void viewDidDisappear() override;

 private:
  void buildViews();
  void wireCell(DownloadedCellView* cell);
  void animateTable(double opacity);
  void startTipAnimation();
  // The alert of both deletes: its first button files too, the second records only, the third cancel,
  // which Return and Escape press.
  int askDelete(bool single);
  // Slides the row's widget out when it has one, then runs step (at once when it has none).
  void slideOut(qint64 id, const std::function<void()>& step);
  void releaseSlidOut(qint64 id);
  void showFilesNotRemoved(const QStringList& files);
  // Shows the file in the file manager; when that fails, the alert and an error line under function (a
  // string literal).
  void reveal(const QString& path, const char* function);
  std::shared_ptr<DownloadedInfo> recordAtClickedRow() const;

  QPointer<QWidget> topBar_;
  QPointer<QWidget> bottomView_;
  QPointer<QLabel> itemsCountLabel_;
  QPointer<RowPoolListView> tableView_;
  QPointer<KTButton> multiDeleteButton_;
  QPointer<KTButton> addToConvertButton_;
  QMenu* tableMenu_ = nullptr;
  QPointer<QWidget> selectAllButtonView_;
  QPointer<QPushButton> selectAllButton_;
  QPointer<QWidget> sortByButtonView_;
  QPointer<QPushButton> sortByButton_;
  QPointer<QWidget> searchView_;
  QPointer<QLineEdit> searchTextField_;
  QPointer<QWidget> sortByMenu_;
  QPointer<QGraphicsOpacityEffect> tableOpacity_;

  std::unique_ptr<DownloadedDetailDD> finishDetailDD_;
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  QSet<qint64> removing_;
  QMap<qint64, QPointer<QWidget>> slidOut_;
  bool multipleDeleteRunning_ = false;
  int loadsUnderWay_ = 0;
  // Of the multiple delete under way: the records kept because their media file stayed, and the files that
  // stayed.
  QSet<qint64> keptByFiles_;
  QStringList filesNotRemoved_;
};
