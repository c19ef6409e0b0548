#include "Controllers/Converter/ConvertedViewController.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "App/PlayerItemInfo.h"
#include "App/PlayerWindowController.h"
#include "App/Support/LogServiceConfigure.h"
#include "App/Support/SwitchLanguageUtil.h"
#include "Components/KTButton.h"
#include "Components/LScroller.h"
#include "Components/RowPoolListView.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Converter/ConvertedCellView.h"
#include "Controllers/Converter/ConvertedMediaDD.h"
#include "Models/ConvertedInfoTable.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "Platform/Workspace.h"

namespace {

// An error line that names the action it belongs to, as the user's actions name their log lines.
void logErrorUnder(const char* function, const QString& message) {
  auto& logger = LogServiceConfigure::shared().log;
  if (logger && logger->should_log(spdlog::level::err)) {
    logger->log(spdlog::source_loc{__FILE__, __LINE__, function}, spdlog::level::err, "{}",
                message.toStdString());
  }
}

QString countText(qsizetype count) {
  return QString::number(count) + QLatin1Char(' ') +
         SwitchLanguageUtil::localizedString(count >= 2 ? "items_title" : "item_title");
}

}  // namespace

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
  multiSelectSet.clear();
  updateDeleteButton();
}

void ConvertedViewController::languageDidChange() {
  if (tableDD_) tableDD_->rebindAll = true;
  loadData();
  setupAppearance();
}

void ConvertedViewController::loadData() {
  ++loading_;
  QPointer<ConvertedViewController> self(this);
  const std::shared_ptr<ConvertedInfoTable> known = convertedInfoTable_;
  Dispatch::global().async([self, known] {
    const std::shared_ptr<ConvertedInfoTable> table =
        known ? known : ConvertedInfoTable::sharedInDataFolder();
    std::optional<ConvertedRecords> read = table ? table->readRecords() : std::nullopt;
    auto rows = std::make_shared<ConvertedRecords>(read ? std::move(*read) : ConvertedRecords());
    Dispatch::main().async([self, table, rows = std::move(rows)]() mutable {
      if (!self) return;
      if (!self->convertedInfoTable_) self->convertedInfoTable_ = table;
      self->convertedInfoArray = std::move(rows);
      self->reloadList();
      --self->loading_;
      // The records this load replaced are freed: the C library keeps freed memory unless asked.
      FreedMemory::giveBackSoon();
      emit self->convertedInfosLoaded();
    });
  });
}

void ConvertedViewController::reloadList() {
  if (!tableDD_) {
    QPointer<ConvertedViewController> self(this);
    tableDD_ = std::make_unique<ConvertedMediaDD>(nullptr, QStringLiteral("ConvertedCellView"), this,
                                                  [self](int row) {
                                                    if (self) self->toggleCheck(row);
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
  itemCountLabel->setText(countText(tableDD_->numberOfRows()));
  updateDeleteButton();
}

void ConvertedViewController::setupAppearance() {
  itemCountLabel->setText(QStringLiteral("0 ") + SwitchLanguageUtil::localizedString("item_title"));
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
  // A load finished before this appearance's texts: its count stays.
  if (tableDD_ && !isLoading()) itemCountLabel->setText(countText(tableDD_->numberOfRows()));
  updateDeleteButton();
}

void ConvertedViewController::updateDeleteButton() {
  if (multiSelectSet.isEmpty()) {
    deleteButton->hide();
    return;
  }
  deleteButton->show();
  deleteButton->setText(SwitchLanguageUtil::localizedString("delete_title") + QLatin1Char(' ') +
                        countText(multiSelectSet.size()));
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
  PlayerWindowController::showPlayerWindow(PlayerItemInfo{info.url, info.title, info.duration, 900, 506});
}

void ConvertedViewController::openItemFolderAction(QWidget* sender) {
  openItemFolder(sender);
}

void ConvertedViewController::openItemFolder(QWidget* sender) {
  ConvertedCellView* cell = cellOf(sender);
  if (!cell || !cell->convertedInfo) return;
  const QString path = cell->filePath();
  if (!Workspace::reveal(path)) {
    logErrorUnder("openItemFolderAction", QStringLiteral("Fail to open ") + path);
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("notice_label"),
                                 SwitchLanguageUtil::localizedString("file_open_fail_label"),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  }
}

int ConvertedViewController::askDelete() const {
  return OrnUITool::threeButtonAlert(SwitchLanguageUtil::localizedString("notice_label"),
                                     SwitchLanguageUtil::localizedString("remove_item_title"),
                                     SwitchLanguageUtil::localizedString("remove_file_title"),
                                     SwitchLanguageUtil::localizedString("only_remove_title"),
                                     SwitchLanguageUtil::localizedString("cancel_title"), 0,
                                     QStringLiteral("AppIcon"), 2);
}

void ConvertedViewController::deleteItemAction(QWidget* sender) {
  deleteItem(sender);
}

void ConvertedViewController::deleteItem(QWidget* sender) {
  QPointer<ConvertedCellView> cell = cellOf(sender);
  if (!cell || !cell->convertedInfo || isRemoving(cell->convertedInfo->id)) return;
  // The record is the one shown at the click: a delete that ends meanwhile renumbers the rows.
  const std::shared_ptr<ConvertedInfo> record = cell->convertedInfo;
  const int answer = askDelete();
  if (answer != OrnUITool::kAlertFirstButtonReturn && answer != OrnUITool::kAlertSecondButtonReturn) return;
  if (isRemoving(record->id)) return;
  removing_.insert(record->id);
  QPointer<ConvertedViewController> self(this);
  // The list may have been reloaded while the question was up: the record's own row slides out.
  slideOut(record->id, [self, record, answer] {
    if (self) self->removeRecord(record, answer, nullptr, "deleteItemAction");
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
  const int answer = askDelete();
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
    // Every checked record gets its removal step, whether or not its row is on screen.
    slideOut(record->id, [self, record, answer, batch] {
      if (self) self->removeRecord(record, answer, batch, "deleteAllAction");
    });
  }
}

void ConvertedViewController::removeRecord(const std::shared_ptr<ConvertedInfo>& record, int answer,
                                           const std::shared_ptr<Batch>& batch, const char* function) {
  PendingDelete pending{record, batch};
  if (answer == OrnUITool::kAlertFirstButtonReturn) {
    pending.removeFile = true;
    // Records written before thumbnail names were unique can share one picture; it stays for the others.
    const int index = convertedInfoArray->indexOfID(record->id);
    pending.removeThumbnail =
        record->thumbnail.has_value() && !(index >= 0 && convertedInfoArray->sharesThumbnail(index));
    pending.function = function;
  }
  deleteRecord(std::move(pending));
}

void ConvertedViewController::removeFiles(const PendingDelete& pending) {
  if (!pending.removeFile) return;
  QFile file(pending.record->url.toLocalFile());
  if (!file.remove()) {
    logErrorUnder(pending.function, file.errorString());
    return;
  }
  if (!pending.removeThumbnail || !pending.record->thumbnail) return;
  QFile picture(pending.record->thumbnail->toLocalFile());
  if (!picture.remove()) logErrorUnder(pending.function, picture.errorString());
}

void ConvertedViewController::deleteRecord(PendingDelete pending) {
  pendingDeletes_.append(std::move(pending));
  if (!deleting_) runNextDelete();
}

void ConvertedViewController::runNextDelete() {
  if (pendingDeletes_.isEmpty()) {
    deleting_ = false;
    if (removing_.isEmpty()) emit deletesFinished();
    return;
  }
  deleting_ = true;
  const PendingDelete next = pendingDeletes_.takeFirst();
  // One at a time and in the order asked for, away from the main thread: the files may take a while to
  // go and the database may wait for its lock.
  const std::shared_ptr<ConvertedInfoTable> table = convertedInfoTable();
  QPointer<ConvertedViewController> self(this);
  Dispatch::global().async([self, table, next] {
    removeFiles(next);
    bool success = false;
    if (table) {
      table->deleteInfo(*next.record, [&success](bool ok, const QString&) { success = ok; });
    }
    Dispatch::main().async([self, next, success] {
      if (!self) return;
      self->handleDeleteResult(success, next.record, next.batch);
      self->runNextDelete();
    });
  });
}

void ConvertedViewController::handleDeleteResult(bool success, const std::shared_ptr<ConvertedInfo>& record,
                                                 const std::shared_ptr<Batch>& batch) {
  if (!batch) {
    removing_.remove(record->id);
    releaseSlidOut(record->id);
    if (!success) {
      // The row comes back before the alert says why.
      if (tableDD_) tableDD_->reloadData();
      OrnUITool::singleButtonAlert(QString(), QStringLiteral("Fail"),
                                   SwitchLanguageUtil::localizedString("ok_title"), 1,
                                   QStringLiteral("AppIcon"));
      return;
    }
    convertedInfoArray->remove({record->id});
    multiSelectSet.remove(record->id);
    reloadList();
    return;
  }

  batch->currentCount += 1;
  if (success) batch->successCount += 1;
  if (batch->currentCount != batch->ids.size()) return;

  multiSelectSet.clear();
  updateDeleteButton();
  deleteButton->hide();
  for (qint64 id : batch->ids) {
    removing_.remove(id);
    releaseSlidOut(id);
  }
  if (batch->successCount == batch->ids.size()) {
    // Marked removed where they are: no copy of 100,000 records.
    convertedInfoArray->remove(QSet<qint64>(batch->ids.cbegin(), batch->ids.cend()));
  } else {
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("warn_label"), QString(),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  }
  multiSelectSet.clear();
  updateDeleteButton();
  reloadList();
}
