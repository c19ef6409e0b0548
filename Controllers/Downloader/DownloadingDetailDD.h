#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVBoxLayout>
#include <functional>
#include <memory>

class DownloaderInfo;
class DownloadingCellView;
class DownloadingViewController;
class QWidget;

// The downloading list's data: the active tasks, filtered by a keyword, and one row widget per task, made
// when the task is first shown and kept in rowCell while the task is listed (the download job finds its row
// there at any time); a task that leaves the list takes its row with it. The rows live in a vertical layout
// that the tab hands over; reload() orders, shows and hides them, and never makes a second row for a task.
// Main thread only.
class DownloadingDetailDD : public QObject {
  Q_OBJECT

 public:
  using DeleteAction = std::function<void(qint64 taskID)>;

  DownloadingDetailDD(const QList<std::shared_ptr<DownloaderInfo>>& list, DeleteAction deleteAction,
                      QObject* parent = nullptr);
  ~DownloadingDetailDD() override;

  QList<std::shared_ptr<DownloaderInfo>> categories;    // active tasks of the last reload, in task order
  QList<std::shared_ptr<DownloaderInfo>> filterFiles;   // the rows shown
  QMap<qint64, QPointer<DownloadingCellView>> rowCell;  // every row made, by task id
  QString keywords;
  QPointer<DownloadingViewController> controller;
  const QString cellViewName = QStringLiteral("DownloadingCellView");
  DeleteAction delete_;

  // Where the rows go: the list widget and its vertical layout (rows are inserted before any trailing
  // stretch). Rows made earlier are moved there.
  void setListView(QWidget* listView, QVBoxLayout* layout);

  virtual void filter(const QString& keywords);
  // Takes the active tasks of list ("running", "suspended", "waiting", "resuming", "succeeded", "failed"),
  // those whose rows hold words and those whose records are still to be stored (holdForRecord()), applies
  // the stored keywords, and lays out the rows of filterFiles in order; other rows are hidden.
  virtual void reload(const QList<std::shared_ptr<DownloaderInfo>>& list);
  // The task's file is saved and its record is still to be stored: the task stays listed, whatever its state
  // and whether its row is made yet, until it leaves the task list (its record is stored) or its row is
  // removed.
  void holdForRecord(qint64 taskID);

  int numberOfRows() const { return filterFiles.size(); }
  static constexpr int heightOfRow = 120;
  // The row of filterFiles at index: the cached one (refreshed) or a new one; null outside the list.
  DownloadingCellView* viewForRow(int row);
  // The task of filterFiles at index, or null.
  std::shared_ptr<DownloaderInfo> taskAt(int row) const;
  // Drops the task's row: out of rowCell and the layout, deleted later.
  void removeRow(qint64 taskID);
  // Every row, shown or hidden by the search, says its texts again in the new language.
  void languageDidChange();

  static bool isActive(const std::shared_ptr<DownloaderInfo>& task);

 private:
  void layoutRows();

  QPointer<QWidget> listView_;
  QPointer<QVBoxLayout> layout_;
  QSet<qint64> recordPending_;
};
