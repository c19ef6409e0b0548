#include "Controllers/Converter/ConvertedViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "Components/KTButton.h"
#include "Components/LScroller.h"
#include "Components/RowPoolListView.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Controllers/ListCount.h"
#include "Controllers/ListLoadRetry.h"
#include "Controllers/WindowNavigation.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Dispatch.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/RecordStored.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/PlayerItemInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

ConvertedViewController::ConvertedViewController(QWidget* parent) : SuperViewController(parent) {
  tableView = new RowPoolListView(ConvertedMediaDD::heightOfRow, this);
  scrollView = tableView;

  bottomView = new QWidget(this);
  bottomView->setFixedHeight(60);
  itemCountLabel = makePlainLabel(bottomView);
  deleteButton = new KTButton(bottomView);
  deleteButton->setFixedSize(160, 34);
  deleteButton->setFocusPolicy(Qt::NoFocus);
  auto* bottom = new QHBoxLayout(bottomView);
  bottom->setContentsMargins(20, 0, 20, 0);
  bottom->addWidget(itemCountLabel);
  bottom->addStretch();
  bottom->addWidget(deleteButton);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(8);
  layout->addWidget(scrollView, 1);
  layout->addSpacing(8);
  layout->addWidget(bottomView);

  connect(deleteButton, &QPushButton::clicked, this, [this] { deleteAllAction(); });
  loadRetry_ = new ListLoadRetry(
      this, [this] { return loading_ == 0 && loadFailed_; }, [this] { load(true); }, RecordStored::converted);
}

ConvertedViewController::~ConvertedViewController() = default;

std::shared_ptr<ConvertedInfoTable> ConvertedViewController::convertedInfoTable() {
  if (!convertedInfoTable_) convertedInfoTable_ = ConvertedInfoTable::sharedInDataFolder();
  return convertedInfoTable_;
}

void ConvertedViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  loadData();
  setupAppearance();
}

void ConvertedViewController::viewWillDisappear() {
  SuperViewController::viewWillDisappear();
  // A list nobody sees is not read again on its own: the next appearance reads it anyway.
  loadRetry_->stop();
  multiSelectSet.clear();
  updateDeleteButton();
}

void ConvertedViewController::languageDidChange() {
  if (tableDD_) tableDD_->rebindAll = true;
  loadData();
  setupAppearance();
}

void ConvertedViewController::loadData() {
  load(false);
}

void ConvertedViewController::load(bool retry) {
  loadRetry_->stop();
  ++loading_;
  const quint64 number = loadRetry_->loadStarted();
  showCount();
  QPointer<ConvertedViewController> self(this);
  const std::shared_ptr<ConvertedInfoTable> known = convertedInfoTable_;
  Dispatch::global().async([self, known, retry, number] {
    const std::shared_ptr<ConvertedInfoTable> table =
        known ? known : ConvertedInfoTable::sharedInDataFolder();
    std::optional<ConvertedRecords> read = table ? table->readRecords() : std::nullopt;
    const bool failed = !read;
    if (failed && !retry) {
      LOG_ERROR_AT("loadData()", QStringLiteral("The converted files could not be read; the list keeps the "
                                                "rows it showed"));
    }
    auto rows = std::make_shared<ConvertedRecords>(read ? std::move(*read) : ConvertedRecords());
    Dispatch::main().async([self, table, failed, number, rows = std::move(rows)]() mutable {
      if (!self) return;
      if (!self->convertedInfoTable_) self->convertedInfoTable_ = table;
      --self->loading_;
      // A record deleted while this load read the table may still be among what it read.
      rows->remove(self->deletedWhileLoading_);
      if (self->loading_ == 0) self->deletedWhileLoading_.clear();
      // A newer load has ended already: what this one read is older.
      if (!self->loadRetry_->loadEnded(number)) {
        self->showCount();
        return;
      }
      self->loadFailed_ = failed;
      if (failed) {
        self->showCount();
        self->loadRetry_->scheduleAfterFailure();
        emit self->convertedInfosLoadFailed();
        return;
      }
      self->convertedInfoArray = std::move(rows);
      // No hand-back of freed memory here: the records are blocks mapped on their own, and the little a load
      // leaves free in the heap is what the next load takes again.
      self->reloadList();
      emit self->convertedInfosLoaded();
    });
  });
}

void ConvertedViewController::reloadList() {
  if (!tableDD_) {
    QPointer<ConvertedViewController> self(this);
    tableDD_ = std::make_unique<ConvertedMediaDD>(nullptr, QStringLiteral("ConvertedCellView"), this,
                                                  [self](int row) {
                                                    if (self) self->selectRowWithRow(row);
                                                  });
    connect(tableDD_.get(), &ConvertedMediaDD::cellMade, this, [this](ConvertedCellView* cell) {
      QPointer<ConvertedCellView> row(cell);
      connect(cell, &ConvertedCellView::clicked, this, [this, row] {
        if (row && tableDD_ && tableDD_->selectAction) tableDD_->selectAction(row->row);
      });
      connect(cell->playButton, &QPushButton::clicked, this, [this, row] {
        if (row) playItemAction(row->playButton);
      });
      connect(cell->openFolderButton, &QPushButton::clicked, this, [this, row] {
        if (row) openItemFolderAction(row->openFolderButton);
      });
      connect(cell->removeButton, &QPushButton::clicked, this, [this, row] {
        if (row) deleteItemAction(row->removeButton);
      });
    });
    tableDD_->setTableView(tableView);
  }
  // Checks of records that are no longer listed go.
  const ConvertedRecords& records = *convertedInfoArray;
  const auto listed = [&records](qint64 id) {
    const int index = records.indexOfID(id);
    return index >= 0 && !records.isRemoved(index);
  };
  for (QSet<qint64>* ids : {&multiSelectSet, &removing_}) {
    for (auto it = ids->begin(); it != ids->end();) it = listed(*it) ? std::next(it) : ids->erase(it);
  }

  tableDD_->rowCell.clear();
  tableDD_->convertedInfoArray = convertedInfoArray;
  tableDD_->filter(tableDD_->keywords);
  tableDD_->reloadData();
  showCount();
  updateDeleteButton();
}

void ConvertedViewController::showCount() {
  const qsizetype shown = tableDD_ ? tableDD_->numberOfRows() : 0;
  // Until a load works the words stay: a try under way does not make a list that could not be read a list
  // being read.
  const char* state = loadFailed_ ? "list_load_failed_label" : isLoading() ? "list_loading_label" : nullptr;
  itemCountLabel->setText(ListCount::text(shown, state));
}

void ConvertedViewController::setupAppearance() {
  showCount();
  deleteButton->setText(SwitchLanguageUtil::localizedString("delete_title") + QStringLiteral(" 0 ") +
                        SwitchLanguageUtil::localizedString("items_title"));
  setBackground(this, getColor("BackgroundColor#2"), 0);
  // Transparent through the palette: a style sheet here would reach every row and override its colours.
  scrollView->setAutoFillBackground(false);
  scrollView->viewport()->setAutoFillBackground(false);
  if (!qobject_cast<LScroller*>(scrollView->verticalScrollBar())) {
    scrollView->setVerticalScrollBar(new LScroller);
  }
  setBackground(bottomView, getColor("BackgroundColor#3"), 0);
  setAttributedString(itemCountLabel, getColor("TextColor#1"), getFont("Font#16"));
  deleteButton->setup(5);
  deleteButton->hide();
  updateDeleteButton();
}

void ConvertedViewController::updateDeleteButton() {
  if (multiSelectSet.isEmpty()) {
    deleteButton->hide();
    return;
  }
  deleteButton->show();
  deleteButton->setText(SwitchLanguageUtil::localizedString("delete_title") + QLatin1Char(' ') +
                        ListCount::itemsText(multiSelectSet.size()));
  setAttributedTitle(deleteButton, getColor("TextColor#1"), getFont("Font#16"), OrnTextAlignment::center);
}

void ConvertedViewController::setRecordChecked(qint64 id, bool checked) {
  if (checked) {
    multiSelectSet.insert(id);
  } else {
    multiSelectSet.remove(id);
  }
  updateDeleteButton();
}

void ConvertedViewController::selectRowWithRow(int row) {
  toggleCheck(row);
}

void ConvertedViewController::toggleCheck(int row) {
  if (!tableDD_) return;
  ConvertedCellView* cell = tableDD_->rowCell.value(row);
  if (!cell || !cell->convertedInfo || isRemoving(cell->convertedInfo->id)) return;
  cell->setChecked(!cell->checkState);
}

ConvertedCellView* ConvertedViewController::cellOf(QWidget* view) const {
  for (QWidget* w = view; w; w = w->parentWidget()) {
    if (auto* cell = qobject_cast<ConvertedCellView*>(w)) return cell;
  }
  return nullptr;
}

ConvertedCellView* ConvertedViewController::cellOfRecord(qint64 id) const {
  if (!tableDD_) return nullptr;
  for (const QPointer<ConvertedCellView>& cell : tableDD_->rowCell) {
    if (cell && cell->isVisible() && cell->convertedInfo && cell->convertedInfo->id == id) return cell;
  }
  return nullptr;
}

void ConvertedViewController::slideOut(qint64 id, const std::function<void()>& step) {
  ConvertedCellView* shown = cellOfRecord(id);
  // Out of the pool while it slides: a reload meanwhile must not bind it to another record.
  if (!shown || !tableView || tableView->detachRowWidget(shown->row) != shown) {
    step();
    return;
  }
  slidOut_.insert(id, shown);
  shown->raise();
  shown->animateRemoval(step);
}

void ConvertedViewController::releaseSlidOut(qint64 id) {
  if (QPointer<ConvertedCellView> cell = slidOut_.take(id); cell && tableView)
    tableView->releaseRowWidget(cell);
}

void ConvertedViewController::playItemAction(QWidget* sender) {
  playItem(sender);
}

void ConvertedViewController::playItem(QWidget* sender) {
  ConvertedCellView* cell = cellOf(sender);
  if (!cell || !cell->convertedInfo) return;
  const ConvertedInfo& info = *cell->convertedInfo;
  WindowNavigation::current().showPlayer(PlayerItemInfo{info.url, info.title, info.duration, 900, 506});
}

void ConvertedViewController::openItemFolderAction(QWidget* sender) {
  openItemFolder(sender);
}

void ConvertedViewController::openItemFolder(QWidget* sender) {
  ConvertedCellView* cell = cellOf(sender);
  if (!cell || !cell->convertedInfo) return;
  const QString path = cell->filePath();
  Workspace::reveal(path, this, [path](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    LOG_ERROR_AT("openItemFolderAction", QStringLiteral("Fail to open ") + path + QStringLiteral(" (") +
                                             outcome.reason + QLatin1Char(')'));
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("notice_label"),
                                 SwitchLanguageUtil::localizedString("file_open_fail_label"),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

int ConvertedViewController::askDelete(bool single) const {
  // The question speaks of converted files, one or several; Return and Escape both cancel.
  const QString question = single ? SwitchLanguageUtil::localizedString("converted_remove_item_title")
                                  : SwitchLanguageUtil::localizedString("converted_remove_items_title");
  return OrnUITool::threeButtonAlert(SwitchLanguageUtil::localizedString("notice_label"), question,
                                     SwitchLanguageUtil::localizedString("remove_file_title"),
                                     SwitchLanguageUtil::localizedString("only_remove_title"),
                                     SwitchLanguageUtil::localizedString("cancel_title"), 0,
                                     QStringLiteral("AppIcon"), 2, 2);
}

void ConvertedViewController::deleteItemAction(QWidget* sender) {
  deleteItem(sender);
}

void ConvertedViewController::deleteItem(QWidget* sender) {
  QPointer<ConvertedCellView> cell = cellOf(sender);
  if (!cell || !cell->convertedInfo || isRemoving(cell->convertedInfo->id)) return;
  // The record is the one shown at the click: a delete that ends meanwhile renumbers the rows.
  const std::shared_ptr<ConvertedInfo> record = cell->convertedInfo;
  const int answer = askDelete(true);
  if (answer != OrnUITool::kAlertFirstButtonReturn && answer != OrnUITool::kAlertSecondButtonReturn) return;
  if (isRemoving(record->id)) return;
  removing_.insert(record->id);
  asked_.insert(record->id, Asked{nullptr, answer == OrnUITool::kAlertFirstButtonReturn, "deleteItemAction"});
  QPointer<ConvertedViewController> self(this);
  // The list may have been reloaded while the question was up: the record's own row slides out.
  slideOut(record->id, [self, record] {
    if (self) self->deleteSlidOut(record, true);
  });
}

void ConvertedViewController::deleteAllAction() {
  deleteSelectedItems();
}

void ConvertedViewController::deleteSelectedItems() {
  // Highest row first, so that each removal leaves the rows still to go where they were.
  const ConvertedRecords& records = *convertedInfoArray;
  QList<int> indexes;
  for (const qint64 id : std::as_const(multiSelectSet)) {
    const int index = records.indexOfID(id);
    if (index >= 0 && !records.isRemoved(index) && !isRemoving(id)) indexes.append(index);
  }
  std::sort(indexes.begin(), indexes.end(), std::greater<>());
  QList<std::shared_ptr<ConvertedInfo>> checked;
  for (const int index : std::as_const(indexes)) checked.append(records.record(index));
  if (checked.isEmpty()) return;
  const int answer = askDelete(false);
  if (answer != OrnUITool::kAlertFirstButtonReturn && answer != OrnUITool::kAlertSecondButtonReturn) return;

  auto batch = std::make_shared<Batch>();
  for (const auto& record : checked) {
    if (isRemoving(record->id)) continue;  // a single delete took it while the question was up
    batch->ids.append(record->id);
  }
  QPointer<ConvertedViewController> self(this);
  for (const auto& record : checked) {
    if (!batch->ids.contains(record->id)) continue;
    removing_.insert(record->id);
    asked_.insert(record->id, Asked{batch, answer == OrnUITool::kAlertFirstButtonReturn, "deleteAllAction"});
    // Every checked record gets its removal step, whether or not its row is on screen.
    slideOut(record->id, [self, record] {
      if (self) self->deleteSlidOut(record, false);
    });
  }
}

void ConvertedViewController::deleteSlidOut(const std::shared_ptr<ConvertedInfo>& record, bool single) {
  const ConvertedRecords& records = *convertedInfoArray;
  const int row = records.indexOfID(record->id);
  if (row >= 0 && !records.isRemoved(row)) {
    deleteRecord(row, single);
  } else {
    queueDelete(record, -1, single);
  }
}

void ConvertedViewController::deleteRecord(int row, bool single) {
  const ConvertedRecords& records = *convertedInfoArray;
  if (row < 0 || row >= records.size() || records.isRemoved(row)) return;
  queueDelete(records.record(row), row, single);
}

void ConvertedViewController::queueDelete(const std::shared_ptr<ConvertedInfo>& record, int row,
                                          bool single) {
  PendingDelete pending{record, row, asked_.take(record->id), {}, {}};
  if (!pending.asked.function[0]) {
    // Not asked by the question: the record alone goes, once, on its own or as a batch of one.
    if (isRemoving(record->id)) return;
    removing_.insert(record->id);
    pending.asked.function = "deleteRecord";
    if (!single) pending.asked.batch = std::make_shared<Batch>(Batch{{record->id}, 0, 0, {}, {}});
  }
  pendingDeletes_.append(std::move(pending));
  if (!deleting_) runNextDelete();
}

void ConvertedViewController::forgetDeleted(const QSet<qint64>& ids) {
  convertedInfoArray->remove(ids);
  if (loading_ > 0) deletedWhileLoading_ += ids;
}

void ConvertedViewController::runNextDelete() {
  if (pendingDeletes_.isEmpty()) {
    deleting_ = false;
    if (removing_.isEmpty()) emit deletesFinished();
    return;
  }
  deleting_ = true;
  PendingDelete next = pendingDeletes_.takeFirst();
  if (next.asked.removeFiles && next.record->thumbnail) {
    // Records written before thumbnail names were unique can share one picture; it stays for the others.
    // Decided when this delete's turn comes, so that the records of the same batch deleted before it no
    // longer count, and the last of them takes the picture.
    const int index = convertedInfoArray->indexOfID(next.record->id);
    const QSet<qint64> gone = next.asked.batch ? next.asked.batch->deleted : QSet<qint64>();
    if (!(index >= 0 && convertedInfoArray->sharesThumbnail(index, gone))) {
      next.pictures << next.record->thumbnail->toLocalFile();
    }
  }
  // One at a time and in the order asked for, away from the main thread: removing a file may take long, and
  // the database may wait for its lock.
  const std::shared_ptr<ConvertedInfoTable> table = convertedInfoTable();
  QPointer<ConvertedViewController> self(this);
  Dispatch::global().async([self, table, next]() mutable {
    RecordFiles::DeleteOutcome& outcome = next.outcome;
    const char* function = next.asked.function;
    if (next.asked.removeFiles) {
      const QString file = next.record->url.toLocalFile();
      if (!QFileInfo::exists(file)) LOG_ERROR_AT(function, file + QStringLiteral(": already gone"));
      outcome.notRemoved = RecordFiles::remove(file, next.pictures, function);
      // A record describes a file on disk: while its file stays, so does the record.
      outcome.fileStays = RecordFiles::mediaStays(outcome.notRemoved, file);
    }
    if (!outcome.fileStays && table) {
      table->deleteInfo(*next.record, [&outcome](bool ok, const QString&) { outcome.deleted = ok; });
    }
    Dispatch::main().async([self, next = std::move(next)] {
      if (!self) return;
      self->handleDeleteResult(next.outcome.deleted, !next.asked.batch, next.row, next);
      self->runNextDelete();
    });
  });
}

void ConvertedViewController::handleDeleteResult(bool success, bool single, int row,
                                                 const PendingDelete& done) {
  const RecordFiles::DeleteOutcome& outcome = done.outcome;
  const std::shared_ptr<ConvertedInfo>& record = done.record;
  if (!success && !outcome.fileStays) {
    LOG_ERROR_AT(done.asked.function, QStringLiteral("The record of row %1 (%2) could not be deleted")
                                          .arg(row)
                                          .arg(record->url.toLocalFile()));
  }
  if (single) {
    removing_.remove(record->id);
    releaseSlidOut(record->id);
    if (!success) {
      // The row comes back before the alert says why.
      if (tableDD_) tableDD_->reloadData();
      if (!outcome.fileStays) {
        OrnUITool::singleButtonAlert(QString(), QStringLiteral("Fail"),
                                     SwitchLanguageUtil::localizedString("ok_title"), 1,
                                     QStringLiteral("AppIcon"));
      }
      RecordFiles::alertNotRemoved(outcome.notRemoved);
      return;
    }
    forgetDeleted({record->id});
    multiSelectSet.remove(record->id);
    reloadList();
    RecordFiles::alertNotRemoved(outcome.notRemoved);
    return;
  }

  const std::shared_ptr<Batch>& batch = done.asked.batch;
  batch->currentCount += 1;
  // A record kept because its file stays on disk is no failure of the database: the others still go.
  if (success || outcome.fileStays) batch->successCount += 1;
  if (success) batch->deleted.insert(record->id);
  batch->notRemoved += outcome.notRemoved;
  if (batch->currentCount != batch->ids.size()) return;

  multiSelectSet.clear();
  updateDeleteButton();
  deleteButton->hide();
  for (qint64 id : batch->ids) {
    removing_.remove(id);
    releaseSlidOut(id);
  }
  if (batch->successCount == batch->ids.size()) {
    // Marked removed where they are: no copy of 100,000 records. Records whose file stayed stay listed.
    forgetDeleted(batch->deleted);
  } else {
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("warn_label"), QString(),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  }
  multiSelectSet.clear();
  updateDeleteButton();
  reloadList();
  RecordFiles::alertNotRemoved(batch->notRemoved);
}
