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

#include "Components/KTButton.h"
#include "Components/PopupMenuDelegate.h"
#include "Controllers/Downloader/DownloadedDeleteQueue.h"
#include "Controllers/Downloader/DownloadedDetailDD.h"
#include "Controllers/ListLoadRetry.h"
#include "Controllers/SuperViewController.h"
#include "Services/Models/DownloadedRecords.h"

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
  // What a load does on its pool thread: every record with what its row shows and its list keys, packed,
  // in the table's order (no site icons, no meta rows: a delete reads what it needs). Nothing when the
  // records could not be read (logged by the table), which also sets `*failed` when given.
  static std::shared_ptr<DownloadedRecords> readDownloadedRows(
      const std::shared_ptr<DownloadedInfoTable>& table, bool* failed = nullptr);

  DownloadedDetailDD* finishDetailDD() const { return finishDetailDD_.get(); }
  // The records of the last load, less those deleted since.
  std::shared_ptr<DownloadedRecords> downloadedInfo = std::make_shared<DownloadedRecords>();
  QSet<qint64> multiSelectSet;  // ids of the checked records
  bool isSelectAll = false;
  int currentCount = 0;
  int successCount = 0;
  static const QMap<int, QString>& menuTitles();
  static const QStringList& filter();

  virtual void loadDownloadedInfos();
  // The main-thread half of a load: the records become the list.
  virtual void didLoadDownloadedInfos(std::shared_ptr<DownloadedRecords> rows);
  // The main-thread half of a load that could not read the records: the list keeps the rows it shows, the
  // count says that they could not be read, and while the list is shown it tries again on its own every
  // few seconds (another program may hold the database for a while; a load waits for it to let go).
  void didFailToLoadDownloadedInfos();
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
  // The count of the rows shown, and whether a load is under way or the last one failed.
  void showCount();
  bool isLoading() const { return loadsUnderWay_ > 0; }
  bool loadFailed() const { return loadFailed_; }

  // The completion of one record's delete. isSingle: one row; otherwise one of capturedIDs, which were
  // checked when the user answered. A record whose media file stayed on disk stays listed, and the files
  // that stayed are named in an alert (after the last record of a multiple delete).
  void deleteRowCompletion(const DownloadedDeleteQueue::Outcome& outcome, bool isSingle, qint64 id,
                           int capturedCount, const QList<qint64>& capturedIDs);
  // The end of a multiple delete once downloadedInfo no longer holds what was deleted.
  void endMultipleDelete(const QList<qint64>& capturedIDs, bool allDeleted);
  // Takes deleted records out of the list, and out of what the loads under way bring.
  void forgetDeleted(const QSet<qint64>& ids);

  // True while the record slides out or waits for its delete.
  bool isRemoving(qint64 id) const { return removing_.contains(id); }

  void languageDidChange() override;

 signals:
  // A load's records are on screen.
  void downloadedInfosLoaded();
  // A load could not read the records, and the count says so.
  void downloadedInfosLoadFailed();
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
  // The sort chosen since the tab last appeared, which its button says in the language in force; empty: the
  // button reads "Date".
  QString sortTitleKey_;

  std::unique_ptr<DownloadedDetailDD> finishDetailDD_;
  std::shared_ptr<DownloadedInfoTable> downloadedInfoTable_;
  QSet<qint64> removing_;
  QMap<qint64, QPointer<QWidget>> slidOut_;
  bool multipleDeleteRunning_ = false;
  int loadsUnderWay_ = 0;
  QSet<qint64> deletedWhileLoading_;    // records deleted while a load was under way
  bool loadFailed_ = false;             // the last load to end could not read the records
  ListLoadRetry* loadRetry_ = nullptr;  // the next try after a failed load, while shown
  void load(bool retry);
  // Of the multiple delete under way: the records whose rows are gone, and the files that stayed.
  QSet<qint64> deletedByBatch_;
  QStringList filesNotRemoved_;
};
