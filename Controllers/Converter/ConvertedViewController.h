#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

#include "Controllers/RecordFiles.h"
#include "Controllers/SuperViewController.h"
#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/ConvertedRecords.h"

class ConvertedCellView;
class ConvertedInfoTable;
class ConvertedMediaDD;
class KTButton;
class ListLoadRetry;
class QAbstractScrollArea;
class QLabel;
class RowPoolListView;

// The converter's second tab: every converted file in the database, read afresh at each appearance. From a
// row the user plays the file, reveals it or deletes it; clicked rows are checked, and the bottom button
// deletes every checked row. Deleting asks whether the file goes too.
//
// Checks are kept by record id, so they follow their records through deletes and reloads. A delete works on
// the record shown when it was asked for, whatever the rows became meanwhile. Only the rows in view have
// widgets, and the records are held packed (ConvertedRecords), so 100,000 converted files cost a few
// megabytes and one screenful of widgets. Main thread only; the database is read and written, and files
// removed, on worker threads.
class ConvertedViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit ConvertedViewController(QWidget* parent = nullptr);
  ~ConvertedViewController() override;

  // The list scrolls itself: scrollView and tableView are the same view.
  QPointer<QAbstractScrollArea> scrollView;
  QPointer<RowPoolListView> tableView;
  QPointer<QWidget> bottomView;
  QPointer<QLabel> itemCountLabel;
  QPointer<KTButton> deleteButton;

  ConvertedMediaDD* tableDD() const { return tableDD_.get(); }
  // The records of the last load, less those deleted since.
  std::shared_ptr<ConvertedRecords> convertedInfoArray = std::make_shared<ConvertedRecords>();
  // The ids of the checked records.
  QSet<qint64> multiSelectSet;

  // The shared table of converted files, made from the data folder by whichever screen needs it first.
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable();
  virtual void loadData();
  virtual void setupAppearance();
  virtual void updateDeleteButton();
  virtual void reloadList();
  virtual void playItem(QWidget* sender);
  virtual void openItemFolder(QWidget* sender);
  virtual void deleteItem(QWidget* sender);
  virtual void deleteSelectedItems();
  virtual void toggleCheck(int row);
  // Deletes the record listed at row through the table: on its own when single, else as one row of the
  // batch delete that asked for it. A record the delete question asked about loses its files first when the
  // answer said so, and stays in its batch; one it did not ask about loses its record alone. A row that lists
  // no record does nothing. The outcome reaches handleDeleteResult() on the main thread.
  virtual void deleteRecord(int row, bool single);

  void playItemAction(QWidget* sender);
  void openItemFolderAction(QWidget* sender);
  void deleteItemAction(QWidget* sender);
  void deleteAllAction();
  // The action of a click on a row: toggleCheck(row).
  void selectRowWithRow(int row);

  bool isRecordChecked(qint64 id) const { return multiSelectSet.contains(id); }
  // A row's check changed (from its row view).
  void setRecordChecked(qint64 id, bool checked);
  // True while a record's row is on its way out.
  bool isRemoving(qint64 id) const { return removing_.contains(id); }
  // True from a load's start until its rows are shown.
  bool isLoading() const { return loading_ > 0; }
  // True when the last load to end could not read the records; the rows shown are then an earlier load's.
  bool loadFailed() const { return loadFailed_; }
  // The count of the rows shown, and whether a load is under way or the last one failed.
  void showCount();
  // True from the answer to a delete question until every row it removes has been handled.
  bool isDeleting() const { return deleting_ || !pendingDeletes_.isEmpty() || !removing_.isEmpty(); }

  void languageDidChange() override;

 signals:
  // A load's records are on screen.
  void convertedInfosLoaded();
  // A load could not read the records, and the count says so.
  void convertedInfosLoadFailed();
  // Every delete asked for has been handled.
  void deletesFinished();

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  // What a batch delete counts: its rows, their completions and their successes, and what stayed on disk.
  struct Batch {
    QList<qint64> ids;  // in the order deleted: highest row first
    int currentCount = 0;
    int successCount = 0;
    QSet<qint64> deleted;  // records whose rows are gone
    QStringList notRemoved;
  };
  // What the delete question asked for a record, from the answer until its deleteRecord() runs.
  struct Asked {
    std::shared_ptr<Batch> batch;  // none for a single row
    bool removeFiles = false;      // the file, then its thumbnail
    const char* function = "";     // names the action in the log
  };
  struct PendingDelete {
    std::shared_ptr<ConvertedInfo> record;
    int row = -1;  // where the record was listed when its delete was queued; -1 when no longer listed
    Asked asked;
    QStringList pictures;  // the thumbnail, unless another listed record shows it too
    RecordFiles::DeleteOutcome outcome;
  };

  // Asks the delete question; the first button file and record, the second the record alone, anything else
  // nothing.
  int askDelete(bool single) const;
  // The step after a record's row slid out: deleteRecord() of the row that lists it now; a reload meanwhile
  // may have dropped it, and its delete still runs, so that its batch completes.
  void deleteSlidOut(const std::shared_ptr<ConvertedInfo>& record, bool single);
  // Queues the record's delete behind the others: for the first button's answer its files, then its record
  // unless its file stayed on disk.
  void queueDelete(const std::shared_ptr<ConvertedInfo>& record, int row, bool single);
  void runNextDelete();
  // Takes deleted records out of the list, and out of what the loads under way bring.
  void forgetDeleted(const QSet<qint64>& ids);
  // Once per deleteRecord(): success when the record left the database; single without a batch; row as
  // the delete found it. What C++ carries beyond those (the record, its batch, the files left on disk) is in
  // done.
  void handleDeleteResult(bool success, bool single, int row, const PendingDelete& done);
  ConvertedCellView* cellOf(QWidget* view) const;
  ConvertedCellView* cellOfRecord(qint64 id) const;
  // Slides the record's row out when it is in view, then runs step (at once when it is not).
  void slideOut(qint64 id, const std::function<void()>& step);
  // Gives a row that slid out back to the list.
  void releaseSlidOut(qint64 id);

  std::unique_ptr<ConvertedMediaDD> tableDD_;
  QMap<qint64, QPointer<ConvertedCellView>> slidOut_;
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable_;
  QSet<qint64> removing_;
  QHash<qint64, Asked> asked_;
  QList<PendingDelete> pendingDeletes_;
  bool deleting_ = false;
  int loading_ = 0;
  QSet<qint64> deletedWhileLoading_;    // records deleted while a load was under way
  bool loadFailed_ = false;             // the last load to end could not read the records
  ListLoadRetry* loadRetry_ = nullptr;  // the next try after a failed load, while shown
  // A try after a failure logs nothing new: the list's line is once per failure.
  void load(bool retry);
};
