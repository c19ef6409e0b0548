#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <memory>

#include "Controllers/SuperViewController.h"
#include "Models/ConvertedInfo.h"

class ConvertedCellView;
class ConvertedInfoTable;
class ConvertedMediaDD;
class KTButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The converter's second tab: every converted file in the database, read afresh at each appearance. From a
// row the user plays the file, reveals it or deletes it; clicked rows are checked, and the bottom button
// deletes every checked row. Deleting asks whether the file goes too.
//
// Checks are kept by record id, so they follow their records through deletes and reloads. A delete works on
// the record shown when it was asked for, whatever the rows became meanwhile. Main thread only; the
// database is read and written on worker threads.
class ConvertedViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit ConvertedViewController(QWidget* parent = nullptr);
  ~ConvertedViewController() override;

  QPointer<QScrollArea> scrollView;
  QPointer<QWidget> tableView;
  QPointer<QWidget> bottomView;
  QPointer<QLabel> itemCountLabel;
  QPointer<KTButton> deleteButton;

  ConvertedMediaDD* tableDD() const { return tableDD_.get(); }
  QList<std::shared_ptr<ConvertedInfo>> convertedInfoArray;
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

  void playItemAction(QWidget* sender);
  void openItemFolderAction(QWidget* sender);
  void deleteItemAction(QWidget* sender);
  void deleteAllAction();

  bool isRecordChecked(qint64 id) const { return multiSelectSet.contains(id); }
  // A row's check changed (from its row view).
  void setRecordChecked(qint64 id, bool checked);
  // True while a record's row is on its way out.
  bool isRemoving(qint64 id) const { return removing_.contains(id); }
  // True from a load's start until its rows are shown.
  bool isLoading() const { return loading_ > 0; }
  // The count of the rows shown, and whether a load is under way.
  void showCount();
  // True from the answer to a delete question until every row it removes has been handled.
  bool isDeleting() const { return deleting_ || !pendingDeletes_.isEmpty() || !removing_.isEmpty(); }

  void languageDidChange() override;

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  // What a batch delete counts: its rows, their completions and their successes.
  struct Batch {
    QList<qint64> ids;  // in the order deleted: highest row first
    int currentCount = 0;
    int successCount = 0;
  };
  struct PendingDelete {
    std::shared_ptr<ConvertedInfo> record;
    std::shared_ptr<Batch> batch;  // none for a single row
  };

  // Asks the delete question; the first button file and record, the second the record alone, anything else
  // nothing.
  int askDelete(bool single) const;
  // The removal step of one record: the files for the first button's answer, then its record.
  void removeRecord(const std::shared_ptr<ConvertedInfo>& record, int answer,
                    const std::shared_ptr<Batch>& batch, const char* function);
  // Removes the file and, unless another listed record shows it too, its thumbnail; failures are logged
  // under function.
  void removeFiles(const ConvertedInfo& record, const char* function);
  void deleteRecord(const std::shared_ptr<ConvertedInfo>& record, const std::shared_ptr<Batch>& batch);
  void runNextDelete();
  void handleDeleteResult(bool success, const std::shared_ptr<ConvertedInfo>& record,
                          const std::shared_ptr<Batch>& batch);
  ConvertedCellView* cellOf(QWidget* view) const;
  ConvertedCellView* cellOfRecord(qint64 id) const;

  std::unique_ptr<ConvertedMediaDD> tableDD_;
  QVBoxLayout* listLayout_ = nullptr;
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable_;
  QSet<qint64> removing_;
  QList<PendingDelete> pendingDeletes_;
  bool deleting_ = false;
  int loading_ = 0;
};
