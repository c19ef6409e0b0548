/*
 * Runs the finished-downloads screen: it builds a top bar (select-all, sort popup, search field),
 * a pooled list view and a bottom bar with the count and the buttons for checked rows. Records are
 * read on a background dispatch queue and handed back on the main queue, where a load number from
 * loadRetry_ drops results older than one already shown. Checks live in multiSelectSet as record
 * ids, not rows, and reloadList prunes them to the rows still shown. Deletes first record ids in
 * removing_, slide the row widgets out, then hand jobs to DownloadedDeleteQueue, whose completions
 * come back through deleteRowCompletion. The data source finishDetailDD_ is only made by the first
 * reloadList, so every use of it checks it first.
 */
#include "Controllers/Downloader/DownloadedViewController.h"

#include <QAction>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "Components/LScroller.h"
#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"  // before PopupMenu.h's QPointer of one is used
#include "Components/RemovalAnimation.h"
#include "Components/RowPoolListView.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/DownloadedCellView.h"
#include "Controllers/Downloader/DownloadedDeleteQueue.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/ListCount.h"
#include "Controllers/RecordFiles.h"
#include "Controllers/WindowNavigation.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Dispatch.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/ConverterModuleService.h"
#include "Services/LogAt.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Models/RecordStored.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/PlayerItemInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// Looks a UTF-8 key up in the current language's strings.
QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

// Milliseconds for each fade of the list's opacity, in and out.
constexpr int kFadeMs = 250;
}  // namespace

// The keys are the tags stored as each action's data: setupLanguage turns a tag back into its
// title to translate it, and menuNeedsUpdate enables tags 1 and 2 by the file's existence.
const QMap<int, QString>& DownloadedViewController::menuTitles() {
  static const QMap<int, QString> titles{{0, QStringLiteral("Remove from List")},
                                         {1, QStringLiteral("Add to Convert List")},
                                         {2, QStringLiteral("Reveal in Finder")}};
  return titles;
}

// The sort popup's entries: the index the popup reports is an index into this list, and entry 0
// ("Date") is the default sort. "Video" and "Audio" are stored as sortBy the same way as the four
// sort keys.
const QStringList& DownloadedViewController::filter() {
  static const QStringList keys{QStringLiteral("Date"),     QStringLiteral("Name"),  QStringLiteral("Size"),
                                QStringLiteral("Duration"), QStringLiteral("Video"), QStringLiteral("Audio")};
  return keys;
}

// The retry may fire only when no load is under way and the last one ended in failure; it reloads
// with retry set, so the failure is logged once.
DownloadedViewController::DownloadedViewController(QWidget* parent) : SuperViewController(parent) {
  buildViews();
  loadRetry_ = new ListLoadRetry(
      this, [this] { return loadsUnderWay_ == 0 && loadFailed_; }, [this] { load(true); },
      RecordStored::downloaded);
}

DownloadedViewController::~DownloadedViewController() = default;

void DownloadedViewController::buildViews() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* content = new QVBoxLayout;
  content->setContentsMargins(20, 16, 20, 8);
  content->setSpacing(12);
  outer->addLayout(content, 1);

  topBar_ = new QWidget(this);
  auto* top = new QHBoxLayout(topBar_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(12);
  // Builds one 32-point-high box of the given width with 10-point side margins around a flat,
  // left-aligned button, handing both back through the references.
  auto box = [this](QWidget*& view, QPushButton*& button, int width) {
    view = new QWidget(topBar_);
    view->setFixedSize(width, 32);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(10, 0, 10, 0);
    button = makeFlatButton(view, QStringLiteral("text-align: left;"));
    button->setIconSize(QSize(16, 16));
    layout->addWidget(button);
  };
  QWidget* selectAllView = nullptr;
  QPushButton* selectAll = nullptr;
  box(selectAllView, selectAll, 130);
  selectAllButtonView_ = selectAllView;
  selectAllButton_ = selectAll;
  QWidget* sortView = nullptr;
  QPushButton* sort = nullptr;
  box(sortView, sort, 130);
  sortByButtonView_ = sortView;
  sortByButton_ = sort;
  sortByButton_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the title
  searchView_ = new QWidget(topBar_);
  searchView_->setFixedSize(260, 32);
  auto* searchLayout = new QHBoxLayout(searchView_);
  searchLayout->setContentsMargins(10, 0, 10, 0);
  searchTextField_ = new QLineEdit(searchView_);
  searchTextField_->setFrame(false);
  searchTextField_->setAttribute(Qt::WA_MacShowFocusRect, false);
  searchTextField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  searchLayout->addWidget(searchTextField_);
  top->addWidget(selectAllButtonView_);
  top->addStretch(1);
  top->addWidget(sortByButtonView_);
  top->addWidget(searchView_);
  content->addWidget(topBar_);

  // Rows are widgets drawn from a pool at a fixed row height, so only rows in view have widgets.
  tableView_ = new RowPoolListView(DownloadedDetailDD::heightOfRow, this);
  content->addWidget(tableView_, 1);

  bottomView_ = new QWidget(this);
  bottomView_->setFixedHeight(52);
  auto* bottom = new QHBoxLayout(bottomView_);
  bottom->setContentsMargins(20, 10, 20, 10);
  bottom->setSpacing(10);
  itemsCountLabel_ = makePlainLabel(bottomView_);
  multiDeleteButton_ = new KTButton(bottomView_);
  multiDeleteButton_->setFixedSize(160, 30);
  addToConvertButton_ = new KTButton(bottomView_);
  addToConvertButton_->setFixedSize(190, 30);
  bottom->addWidget(itemsCountLabel_);
  bottom->addStretch(1);
  bottom->addWidget(multiDeleteButton_);
  bottom->addWidget(addToConvertButton_);
  outer->addWidget(bottomView_);

  // The row context menu (viewDidLoad): items tagged 0, 1, 2.
  tableMenu_ = new QMenu(this);
  // A QMap iterates in key order, so the actions are added as tags 0, 1, 2 and actions.at(i) below
  // is the action tagged i.
  for (auto it = menuTitles().cbegin(); it != menuTitles().cend(); ++it) {
    tableMenu_->addAction(it.value())->setData(it.key());
  }
  const QList<QAction*> actions = tableMenu_->actions();
  connect(actions.at(0), &QAction::triggered, this, [this] { menuRemoveAction(); });
  connect(actions.at(1), &QAction::triggered, this, [this] { menuAddToConvertListAction(); });
  connect(actions.at(2), &QAction::triggered, this, [this] { menuRevealInFinderAction(); });
  // A click outside any row (row below 0) shows no menu; the items are enabled for the clicked
  // record before the menu runs.
  connect(tableView_, &RowPoolListView::contextMenuRequested, this, [this](int row, const QPoint& at) {
    if (row < 0) return;
    menuNeedsUpdate();
    tableMenu_->exec(at);
  });

  connect(selectAllButton_, &QPushButton::clicked, this, [this] { selectAllAction(); });
  connect(sortByButton_, &QPushButton::clicked, this, [this] { sortByAction(); });
  connect(multiDeleteButton_, &QPushButton::clicked, this, [this] { multiDeleteAction(); });
  connect(addToConvertButton_, &QPushButton::clicked, this, [this] { addToConvertListAction(); });
  // Every change of the field searches, the user's and the emptying of a tab shown again alike: what the box
  // shows is what the list is searched by.
  connect(searchTextField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (finishDetailDD_) finishDetailDD_->keywords = text;
    reloadList();
  });
}

// Null once the popup is gone or when the stored object is no PopupMenu, so a stale menu's
// selection is ignored.
PopupMenu* DownloadedViewController::sortByMenu() const {
  return qobject_cast<PopupMenu*>(sortByMenu_.data());
}

// ---- Appearing and loading
// ---------------------------------------------------------------------------------

void DownloadedViewController::viewWillAppear() {
  // Fades the list in; the first call makes the effect start at 0.
  SuperViewController::viewWillAppear();
  animateTable(1);
  // A tab shown again starts with an empty search and its button reading "Date"; the order chosen stays.
  sortTitleKey_.clear();
  // Clearing a non-empty field emits textChanged, which writes the empty keywords and reloads the
  // list; an empty field emits nothing.
  searchTextField_->clear();
  setupLanguage();
  setupAppearance();
  loadDownloadedInfos();
  // Shows the records already held at once, while the load just started replaces them when it
  // ends.
  reloadList();
}

// Undoes the appearance: fade out, no checks, select-all off.
void DownloadedViewController::viewDidDisappear() {
  SuperViewController::viewDidDisappear();
  // A list nobody sees is not read again on its own: the next appearance reads it anyway.
  loadRetry_->stop();
  animateTable(0);
  if (finishDetailDD_) finishDetailDD_->clearChecks();
  multiSelectSet.clear();
  updateSelectionState();
  // A multiple delete still under way counts its completions in these; clearing them would keep it
  // waiting for ever.
  if (!multipleDeleteRunning_) {
    currentCount = 0;
    successCount = 0;
  }
  isSelectAll = false;
  selectAllButton_->setIcon(NamedImage::named(QStringLiteral("CheckOff")));
}

// Text and colours change with the language, the cells are restyled, and the records are read
// again.
void DownloadedViewController::languageDidChange() {
  setupLanguage();
  setupAppearance();
  if (finishDetailDD_) finishDetailDD_->restyleCells();
  loadDownloadedInfos();
}

// On the first call the effect starts at the opposite opacity, e.g. a fade to 1 starts at 0. The
// animation is parented to the effect and deletes itself when it stops.
void DownloadedViewController::animateTable(double opacity) {
  if (!tableOpacity_) {
    tableOpacity_ = new QGraphicsOpacityEffect(tableView_);
    tableOpacity_->setOpacity(opacity > 0.5 ? 0.0 : 1.0);
    tableView_->setGraphicsEffect(tableOpacity_);
  }
  auto* fade = new QPropertyAnimation(tableOpacity_, "opacity", tableOpacity_);
  fade->setDuration(kFadeMs);
  fade->setEndValue(opacity);
  if (opacity >= 1.0) {
    // The list paints through the effect only while it fades: a shown list draws straight to the screen.
    QPointer<RowPoolListView> table(tableView_);
    connect(fade, &QPropertyAnimation::finished, this, [this, table] {
      // Setting a null effect makes the widget delete its current one; the check on the final
      // opacity keeps a fade out that began meanwhile from losing its effect.
      if (table && tableOpacity_ && tableOpacity_->opacity() >= 1.0) table->setGraphicsEffect(nullptr);
    });
  }
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The table for the app's data folder, given as both a file URL and a path.
std::shared_ptr<DownloadedInfoTable> DownloadedViewController::sharedTable() {
  const QString folder = DataFolder::path();
  return DownloadedInfoTable::shared(QUrl::fromLocalFile(folder), folder);
}

// Never returns null: a missing table or a failed read gives empty records and sets *failed, so
// callers tell failure from an empty list only through the flag.
std::shared_ptr<DownloadedRecords> DownloadedViewController::readDownloadedRows(
    const std::shared_ptr<DownloadedInfoTable>& table, bool* failed) {
  std::optional<DownloadedRecords> read = table ? table->readRecords() : std::nullopt;
  if (failed) *failed = !read;
  return std::make_shared<DownloadedRecords>(read ? std::move(*read) : DownloadedRecords());
}

void DownloadedViewController::loadDownloadedInfos() {
  load(false);
}

// Stops any waiting retry, counts this load and takes its number, so showCount reads "loading"
// until every load under way has ended.
void DownloadedViewController::load(bool retry) {
  loadRetry_->stop();
  ++loadsUnderWay_;
  const quint64 number = loadRetry_->loadStarted();
  showCount();
  const QPointer<DownloadedViewController> self(this);
  // Runs on a worker; self is a QPointer and is only dereferenced back on the main queue.
  Dispatch::global(Dispatch::QoS::Default).async([self, retry, number] {
    const std::shared_ptr<DownloadedInfoTable> table = sharedTable();
    bool failed = false;
    std::shared_ptr<DownloadedRecords> rows = readDownloadedRows(table, &failed);
    // The screen's own line once per failure, not once per try.
    if (failed && !retry) {
      LOG_ERROR_AT("loadDownloadedInfos()",
                   "The finished downloads could not be read; the list keeps the rows it showed");
    }
    // The main-queue half: it undoes the load count first, so the count stays right even when this
    // result is thrown away.
    Dispatch::main().async([self, table, failed, number, rows = std::move(rows)]() mutable {
      if (!self) return;
      --self->loadsUnderWay_;
      // The table is kept even from a stale load, so deletes use the latest table opened.
      self->downloadedInfoTable_ = table;
      // A record deleted while this load read the table may still be among what it read.
      if (rows) rows->remove(self->deletedWhileLoading_);
      // Records deleted meanwhile are remembered until the last overlapping load has filtered them
      // out.
      if (self->loadsUnderWay_ == 0) self->deletedWhileLoading_.clear();
      // A newer load has ended already: what this one read is older.
      if (!self->loadRetry_->loadEnded(number)) {
        self->showCount();
        return;
      }
      if (failed) {
        self->didFailToLoadDownloadedInfos();
      } else {
        self->didLoadDownloadedInfos(std::move(rows));
      }
    });
  });
}

// A null result becomes empty records, so downloadedInfo is never null after a load.
void DownloadedViewController::didLoadDownloadedInfos(std::shared_ptr<DownloadedRecords> rows) {
  loadFailed_ = false;
  downloadedInfo = rows ? std::move(rows) : std::make_shared<DownloadedRecords>();
  // No hand-back of freed memory here (bench/freed_memory_bench): the records are blocks mapped on their own,
  // and what a load of 100,000 leaves free in the heap, half a megabyte, is what the next load takes again.
  reloadList();
  emit downloadedInfosLoaded();
}

// downloadedInfo is left untouched: the list keeps what it showed, the label says the load failed,
// and a retry is scheduled.
void DownloadedViewController::didFailToLoadDownloadedInfos() {
  loadFailed_ = true;
  showCount();
  loadRetry_->scheduleAfterFailure();
  emit downloadedInfosLoadFailed();
}

// ---- Texts and looks
// -----------------------------------------------------------------------------------------

void DownloadedViewController::setupLanguage() {
  addToConvertButton_->setText(L("Add to Convert List"));
  for (QAction* action : tableMenu_->actions()) {
    // Each action's tag picks its English title from menuTitles, which is then translated.
    action->setText(SwitchLanguageUtil::localizedString(menuTitles().value(action->data().toInt())));
  }
  selectAllButton_->setText(QStringLiteral("Select All"));
  // A new language keeps what the user chose and typed: the list shows what it showed.
  sortByButton_->setText(sortTitleKey_.isEmpty() ? QStringLiteral("Date")
                                                 : SwitchLanguageUtil::localizedString(sortTitleKey_));
  searchTextField_->setPlaceholderText(QStringLiteral("Search"));
}

void DownloadedViewController::setupAppearance() {
  OrnUITool::setBackground(this, UIKey("BackgroundColor#3"), 0);
  OrnUITool::setBackground(bottomView_, UIKey("BackgroundColor#2"), 0);
  // The custom scroller is installed once; later calls find it already there.
  if (!qobject_cast<LScroller*>(tableView_->verticalScrollBar())) {
    tableView_->setVerticalScrollBar(new LScroller(tableView_));
  }
  OrnUITool::setTextAttribute(itemsCountLabel_, itemsCountLabel_->text(), "TextColor#1", "Font#14");
  multiDeleteButton_->setup(5);
  addToConvertButton_->setup(5);
  // Hidden unless rows are checked (a language change keeps the checks).
  multiDeleteButton_->setHidden(multiSelectSet.isEmpty());
  addToConvertButton_->setHidden(multiSelectSet.isEmpty());
  for (QWidget* view : {selectAllButtonView_.data(), sortByButtonView_.data(), searchView_.data()}) {
    OrnUITool::setBackground(view, QColor::fromRgbF(1, 1, 1, 0.1), 5);
  }
  selectAllButton_->setIcon(
      NamedImage::named(isSelectAll ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff")));
  OrnUITool::setTitleAttribute(selectAllButton_, selectAllButton_->text(), "TextColor#1", "Font#14",
                               OrnTextAlignment::center);
  sortByButton_->setIcon(NamedImage::named(QStringLiteral("popupArrow")));
  sortByButton_->setIconSize(QSize(8, 5));
  OrnUITool::setTitleAttribute(sortByButton_, sortByButton_->text(), "TextColor#1", "Font#14",
                               OrnTextAlignment::left);
  OrnUITool::setPlaceholderAttribute(searchTextField_, searchTextField_->placeholderText(), "TextColor#1",
                                     "Font#14", OrnTextAlignment::left);
  OrnUITool::setTextAttribute(searchTextField_, searchTextField_->text(), "TextColor#1", "Font#14");
  // Restyling does not leave the search field focused.
  searchTextField_->clearFocus();
}

// ---- The list
// ----------------------------------------------------------------------------------------------------

void DownloadedViewController::reloadList() {
  // The data source is made lazily here: it reports row clicks to selectRow, asks this controller
  // whether an id is checked or being removed, and lets wireCell connect each cell it makes.
  if (!finishDetailDD_) {
    finishDetailDD_ = std::make_unique<DownloadedDetailDD>(nullptr, [this](int row) { selectRow(row); });
    finishDetailDD_->controller = this;
    finishDetailDD_->isChecked = [this](qint64 id) { return multiSelectSet.contains(id); };
    finishDetailDD_->isRemoving = [this](qint64 id) { return removing_.contains(id); };
    connect(finishDetailDD_.get(), &DownloadedDetailDD::cellMade, this,
            [this](DownloadedCellView* cell) { wireCell(cell); });
    finishDetailDD_->setTableView(tableView_);
    // As a sort choice of "Date" over the new source's "name": newest first.
    const QString key = filter().at(0);
    // The same rule as picking "Date" in the popup: a source already sorted by Date flips its
    // direction, any other starts descending (asc false).
    finishDetailDD_->asc = finishDetailDD_->sortBy == key ? !finishDetailDD_->asc : false;
    finishDetailDD_->sortBy = key;
  }
  DownloadedDetailDD& source = *finishDetailDD_;
  // Reorders and refilters the records by the source's sortBy, asc and keywords into
  // filtedDataInfo, the indexes of the shown rows.
  source.reload(downloadedInfo);
  // Checks follow records: one that left the shown list (searched away, deleted) is unchecked.
  if (!multiSelectSet.isEmpty()) {
    // E.g. three checked rows, one hidden by a search: two ids remain checked, and clearing the
    // search does not bring the third check back.
    QSet<qint64> kept;
    const DownloadedRecords& records = *source.dataInfo;
    for (const int index : std::as_const(source.filtedDataInfo)) {
      if (multiSelectSet.contains(records.id(index))) kept.insert(records.id(index));
    }
    multiSelectSet = kept;
  }
  // The view only learns the new count; cells are bound again from the source.
  tableView_->reloadData(source.numberOfRowsInTableView());
  showCount();
  updateSelectionState();
}

void DownloadedViewController::showCount() {
  // The state words take precedence in this order: failed, then loading, then none.
  const int shown = finishDetailDD_ ? finishDetailDD_->numberOfRowsInTableView() : 0;
  // Until a load works the words stay: a try under way does not make a list that could not be read a list
  // being read.
  const char* state = loadFailed_          ? "list_load_failed_label"
                      : loadsUnderWay_ > 0 ? "list_loading_label"
                                           : nullptr;
  OrnUITool::setTextAttribute(itemsCountLabel_, ListCount::text(shown, state), "TextColor#1", "Font#14");
}

void DownloadedViewController::updateSelectionState() {
  const qsizetype checked = multiSelectSet.size();
  // With no checks neither button is shown; otherwise the delete button's title carries the count.
  if (checked == 0) {
    multiDeleteButton_->hide();
    addToConvertButton_->hide();
  } else {
    multiDeleteButton_->show();
    addToConvertButton_->show();
    OrnUITool::setTitleAttribute(multiDeleteButton_,
                                 L("delete_title") + QLatin1Char(' ') + ListCount::itemsText(checked),
                                 "TextColor#3", "Font#14", OrnTextAlignment::center);
  }
  // Ticked only while every shown row is checked, also when nothing is checked any more (a delete, a search
  // or a reload emptied the checks): the box never claims rows that are not checked, and its next click
  // checks them.
  isSelectAll = finishDetailDD_ && checked > 0 && checked == finishDetailDD_->numberOfRowsInTableView();
  selectAllButton_->setIcon(
      NamedImage::named(isSelectAll ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff")));
  std::printf("isSelectAll: %s\n", isSelectAll ? "true" : "false");
  std::fflush(stdout);
}

// Toggles one row's check by record id; rows without a valid id (below 0) and rows being deleted
// are ignored.
void DownloadedViewController::selectRow(int row) {
  if (!finishDetailDD_) return;
  const qint64 id = finishDetailDD_->idAt(row);
  if (id < 0 || removing_.contains(id)) return;
  const bool checked = !multiSelectSet.contains(id);
  if (checked) {
    multiSelectSet.insert(id);
  } else {
    multiSelectSet.remove(id);
  }
  // Only a row in view has a cell to redraw; others draw their state from isChecked when bound.
  if (DownloadedCellView* cell = finishDetailDD_->rowCell.value(row)) cell->setCheckState(checked);
  updateSelectionState();
}

void DownloadedViewController::selectAllAction() {
  // Checks or unchecks every shown row, by the box's current state, so a partly checked list
  // becomes fully checked on the next click.
  if (!finishDetailDD_ || finishDetailDD_->filtedDataInfo.isEmpty()) return;
  const bool check = !isSelectAll;
  const DownloadedRecords& records = *finishDetailDD_->dataInfo;
  for (const int index : std::as_const(finishDetailDD_->filtedDataInfo)) {
    if (check) {
      multiSelectSet.insert(records.id(index));
    } else {
      multiSelectSet.remove(records.id(index));
    }
  }
  // Cells not in view pick up their state when they are bound.
  for (const QPointer<DownloadedCellView>& cell : std::as_const(finishDetailDD_->rowCell)) {
    if (cell) cell->setCheckState(check);
  }
  updateSelectionState();
}

// Called once for each cell the data source makes, so each cell's buttons are connected once.
void DownloadedViewController::wireCell(DownloadedCellView* cell) {
  connect(cell, &DownloadedCellView::playClicked, this,
          [this](DownloadedCellView* c) { playButtonAction(c); });
  connect(cell, &DownloadedCellView::openClicked, this,
          [this](DownloadedCellView* c) { openButtonAction(c); });
  connect(cell, &DownloadedCellView::deleteClicked, this, [this](DownloadedCellView* c) { deleteAction(c); });
}

// ---- Sorting
// -----------------------------------------------------------------------------------------------------

void DownloadedViewController::sortByAction() {
  // The popup is anchored below the button at its width; its selection comes back through
  // popupMenuDidSelectedWithIndex.
  PopupMenu* menu = PopupMenu::show(sortByButtonView_, filter(), std::nullopt, this,
                                    sortByButtonView_->rect().width(), [](PopupMenu* m) {
                                      m->backColor = getColor("BackgroundColor#1");
                                      m->textColor = Qt::white;
                                      m->cornerRadius = 6;
                                      m->fontSize = 12;
                                      m->itemHeight = 26;
                                      m->borderWidth = 0;
                                      m->borderColor = Qt::transparent;
                                      m->priorityDirection = PopupMenuPriorityDirection::bottom;
                                      m->maxVisibleCount = 5;
                                    });
  // Kept so that popupMenuDidSelectedWithIndex accepts only this popup's answers.
  sortByMenu_ = menu;
}

void DownloadedViewController::popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) {
  // Ignores other popups and indexes outside filter().
  if (!popupMenu || popupMenu != sortByMenu() || index < 0 || index >= filter().size()) return;
  const QString key = filter().at(int(index));
  // Remembered so a language change keeps the button's title until the tab appears again.
  sortTitleKey_ = key;
  OrnUITool::setTitleAttribute(sortByButton_, SwitchLanguageUtil::localizedString(key), "TextColor#1",
                               "Font#14", OrnTextAlignment::left);
  sortByMenu_ = nullptr;
  if (finishDetailDD_) {
    // Picking the current key flips the direction, a new key starts descending: e.g. Date
    // descending, pick Date gives ascending, then pick Size gives Size descending.
    finishDetailDD_->asc = key == finishDetailDD_->sortBy ? !finishDetailDD_->asc : false;
    finishDetailDD_->sortBy = key;
  }
  reloadList();
}

// ---- Row actions
// -------------------------------------------------------------------------------------------------

void DownloadedViewController::playButtonAction(DownloadedCellView* sender) {
  // Plays the cell's file in the player window at a fixed 900×506 size.
  if (!sender || !sender->downloadedInfo) return;
  const DownloadedInfo& record = *sender->downloadedInfo;
  PlayerItemInfo item;
  item.url = QUrl::fromLocalFile(record.url);
  item.fileTitle = record.title;
  item.duration = record.duration;
  item.width = 900;
  item.height = 506;
  WindowNavigation::current().showPlayer(item);
}

// Reveal runs asynchronously; only a failure is logged, under the caller's function name, and
// shown to the user in an alert.
void DownloadedViewController::reveal(const QString& path, const char* function) {
  // The answer comes once the file manager or the opener has said whether the file is shown.
  Workspace::reveal(path, this, [path, function](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    LOG_ERROR_AT(function, QStringLiteral("Fail to open ") + path + QStringLiteral(" (") + outcome.reason +
                               QLatin1Char(')'));
    OrnUITool::singleButtonAlert(L("notice_label"), L("file_open_fail_label"), L("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

void DownloadedViewController::openButtonAction(DownloadedCellView* sender) {
  if (!sender || !sender->downloadedInfo) return;
  reveal(sender->downloadedInfo->url, "openButtonAction(_:)");
}

std::shared_ptr<DownloadedInfo> DownloadedViewController::recordAtClickedRow() const {
  // Null while no data source exists.
  return finishDetailDD_ ? finishDetailDD_->recordAt(tableView_->clickedRow()) : nullptr;
}

// Called just before the context menu opens: the convert and reveal items need the file on disk,
// while removing from the list is always enabled.
void DownloadedViewController::menuNeedsUpdate() {
  const std::shared_ptr<DownloadedInfo> record = recordAtClickedRow();
  if (!record) return;
  const bool exists = QFileInfo::exists(record->url);
  for (QAction* action : tableMenu_->actions()) {
    const int tag = action->data().toInt();
    if (tag == 1 || tag == 2) action->setEnabled(exists);
  }
}

void DownloadedViewController::menuRemoveAction() {
  deleteRow(tableView_->clickedRow());
}

void DownloadedViewController::menuAddToConvertListAction() {
  // Adds the file to the converter's list, then plays the tip animation on the screen that holds
  // this one.
  if (const std::shared_ptr<DownloadedInfo> record = recordAtClickedRow())
    ConverterModuleService::add(record->url);
  startTipAnimation();
}

void DownloadedViewController::menuRevealInFinderAction() {
  if (const std::shared_ptr<DownloadedInfo> record = recordAtClickedRow())
    reveal(record->url, "menuRevealInFinderAction(_:)");
}

// Only checked rows that are also shown are added, in the list's order.
void DownloadedViewController::addToConvertListAction() {
  if (finishDetailDD_) {
    const DownloadedRecords& records = *finishDetailDD_->dataInfo;
    for (const int index : std::as_const(finishDetailDD_->filtedDataInfo)) {
      if (multiSelectSet.contains(records.id(index))) ConverterModuleService::add(records.url(index));
    }
  }
  startTipAnimation();
}

void DownloadedViewController::startTipAnimation() {
  QWidget* parent = parentWidget();
  // The tip view belongs to the DownloaderViewController two parents up; with another parent chain
  // nothing animates.
  if (auto* home = qobject_cast<DownloaderViewController*>(parent ? parent->parentWidget() : nullptr)) {
    if (home->animatedTipView()) home->animatedTipView()->startAnimation();
  }
}

// ---- Deleting
// ----------------------------------------------------------------------------------------------------

int DownloadedViewController::askDelete(bool single) {
  // First button removes the file too, second removes only the record, third cancels; callers
  // treat anything but the first two as cancel.
  return OrnUITool::threeButtonAlert(
      L("notice_label"), L(single ? "remove_item_title" : "remove_items_title"), L("remove_file_title"),
      L("only_remove_title"), L("cancel_title"), 0, QStringLiteral("AppIcon"), 2, 2);
}

void DownloadedViewController::deleteAction(DownloadedCellView* sender) {
  deleteRow(tableView_->rowForView(sender));
}

// Runs step once the row's widget has slid away, or at once when the record has no row widget in
// view.
void DownloadedViewController::slideOut(qint64 id, const std::function<void()>& step) {
  // Only a row in view has a widget to slide: look among those, not through every shown row.
  int row = -1;
  if (finishDetailDD_) {
    for (const int bound : tableView_->boundRows()) {
      if (finishDetailDD_->idAt(bound) == id) {
        row = bound;
        break;
      }
    }
  }
  // The detached widget stays in slidOut_ until releaseSlidOut hands it back to the pool after the
  // delete answers.
  QWidget* widget = row >= 0 ? tableView_->detachRowWidget(row) : nullptr;
  if (!widget) {
    step();
    return;
  }
  slidOut_.insert(id, widget);
  // Graphics effects do not nest: the list's own fade gives way to the row's.
  if (tableView_->graphicsEffect()) tableView_->setGraphicsEffect(nullptr);
  widget->raise();
  RemovalAnimation::run(widget, step);
}

void DownloadedViewController::releaseSlidOut(qint64 id) {
  if (QPointer<QWidget> widget = slidOut_.take(id)) tableView_->releaseRowWidget(widget);
}

// Deletes one row after asking; the row stays blank in removing_ until the delete queue answers.
void DownloadedViewController::deleteRow(int row) {
  if (!finishDetailDD_) return;
  // The record clicked, captured now: a load or another delete may move rows before the removal runs.
  const std::shared_ptr<DownloadedInfo> record = finishDetailDD_->recordAt(row);
  // A record already being deleted is not asked about twice.
  if (!record || removing_.contains(record->id)) return;
  const int answer = askDelete(true);
  if (answer != OrnUITool::kAlertFirstButtonReturn && answer != OrnUITool::kAlertSecondButtonReturn) return;
  // Checked again after the modal question, since another delete of the same record may have
  // started while it was open.
  if (removing_.contains(record->id)) return;
  const qint64 id = record->id;
  removing_.insert(id);
  const QPointer<DownloadedViewController> self(this);
  // The job removes the file only for the first button; the completion goes back through
  // deleteRowCompletion with a count of 1.
  DownloadedDeleteQueue::Job job{record, answer == OrnUITool::kAlertFirstButtonReturn, false,
                                 [self, id](const DownloadedDeleteQueue::Outcome& outcome) {
                                   if (self) self->deleteRowCompletion(outcome, true, id, 1, {id});
                                 }};
  const std::shared_ptr<DownloadedInfoTable> table = downloadedInfoTable_;
  // The job is queued only after the slide, so the row's widget does not disappear under the
  // animation.
  slideOut(id, [table, job] { DownloadedDeleteQueue::enqueue(table, {job}); });
  // The row's place shows nothing while its widget slides out over it.
  tableView_->reloadData(finishDetailDD_->numberOfRowsInTableView());
}

// Deletes every checked, shown row not already being removed, after one question; only one
// multiple delete runs at a time.
void DownloadedViewController::multiDeleteAction() {
  if (!finishDetailDD_ || multipleDeleteRunning_ || multiSelectSet.isEmpty()) return;
  // The checked records, bottom row first, captured before the question.
  QList<std::shared_ptr<DownloadedInfo>> records;
  const QList<int>& shown = finishDetailDD_->filtedDataInfo;
  const DownloadedRecords& all = *finishDetailDD_->dataInfo;
  // Walking the shown rows from the end lists the records bottom row first.
  for (qsizetype row = shown.size() - 1; row >= 0; --row) {
    const qint64 id = all.id(shown.at(row));
    if (multiSelectSet.contains(id) && !removing_.contains(id)) records.append(all.record(shown.at(row)));
  }
  if (records.isEmpty()) return;
  const int answer = askDelete(false);
  if (answer != OrnUITool::kAlertFirstButtonReturn && answer != OrnUITool::kAlertSecondButtonReturn) return;

  multipleDeleteRunning_ = true;
  currentCount = 0;
  successCount = 0;
  QList<qint64> ids;
  for (const auto& record : records) ids.append(record->id);
  const int count = int(ids.size());
  const QPointer<DownloadedViewController> self(this);
  // Every checked record gets one removal step: those in view slide out first, the others go straight to
  // it. The steps are handed over together, so that the table is read again once for all of them.
  struct Batch {
    int waiting = 0;
    QList<DownloadedDeleteQueue::Job> jobs;
  };
  auto batch = std::make_shared<Batch>();
  // One step per record plus one for this method: e.g. 3 records, none in view, each slideOut runs
  // its step at once (4, 3, 2, 1 left), and the final stepDone below brings it to 0 and queues all
  // jobs only after the reload.
  batch->waiting = count + 1;
  for (const auto& record : records) {
    const qint64 id = record->id;
    removing_.insert(id);
    // The first button removes the files too; every completion carries the batch's count and ids.
    batch->jobs.append({record, answer == OrnUITool::kAlertFirstButtonReturn, true,
                        [self, id, count, ids](const DownloadedDeleteQueue::Outcome& outcome) {
                          if (self) self->deleteRowCompletion(outcome, false, id, count, ids);
                        }});
  }
  const std::shared_ptr<DownloadedInfoTable> table = downloadedInfoTable_;
  const auto stepDone = [batch, table] {
    if (--batch->waiting == 0) DownloadedDeleteQueue::enqueue(table, batch->jobs);
  };
  for (const qint64 id : ids) slideOut(id, stepDone);
  tableView_->reloadData(finishDetailDD_->numberOfRowsInTableView());
  stepDone();
}

// Single deletes end at once; batch completions are counted until all of them have answered.
void DownloadedViewController::deleteRowCompletion(const DownloadedDeleteQueue::Outcome& outcome,
                                                   bool isSingle, qint64 id, int capturedCount,
                                                   const QList<qint64>& capturedIDs) {
  if (isSingle) {
    // Either way the row is no longer being removed and its pooled widget goes back.
    removing_.remove(id);
    releaseSlidOut(id);
    if (outcome.deleted) {
      forgetDeleted({id});
      reloadList();
    } else {
      // The row comes back before the alert says why.
      if (finishDetailDD_) tableView_->reloadData(finishDetailDD_->numberOfRowsInTableView());
      // A record kept because its file stays is not reported as a failure.
      if (!outcome.fileStays) {
        OrnUITool::singleButtonAlert(QString(), QStringLiteral("Fail"), L("ok_title"), 1,
                                     QStringLiteral("AppIcon"));
      }
    }
    // Reports the files that could not be removed, if any.
    RecordFiles::alertNotRemoved(outcome.notRemoved);
    emit deleteFinished();
    return;
  }

  currentCount += 1;
  // A record kept because its file stays on disk is no failure of the database: the others still go.
  if (outcome.deleted || outcome.fileStays) successCount += 1;
  if (outcome.deleted) deletedByBatch_.insert(id);
  filesNotRemoved_ += outcome.notRemoved;
  // E.g. 4 jobs with 3 deleted and 1 kept for its file: successCount reaches 4, the 3 ids are
  // forgotten and the fourth stays listed.
  if (currentCount != capturedCount) return;
  if (successCount != capturedCount) {
    endMultipleDelete(capturedIDs, false);
    return;
  }
  // Marked removed where they are: the list drops them from the order it keeps, without copying or sorting
  // 100,000 records again. Records whose media file stayed on disk stay listed.
  forgetDeleted(deletedByBatch_);
  endMultipleDelete(capturedIDs, true);
}

// Marks the records removed in place; while a load is under way the ids are also remembered, so
// that a load which read them before the delete drops them when it ends.
void DownloadedViewController::forgetDeleted(const QSet<qint64>& ids) {
  downloadedInfo->remove(ids);
  if (loadsUnderWay_ > 0) deletedWhileLoading_ += ids;
}

// Ends a batch: clears checks and counters, returns every captured id's widget, reloads the list,
// then alerts on failure and on files left on disk.
void DownloadedViewController::endMultipleDelete(const QList<qint64>& capturedIDs, bool allDeleted) {
  multiSelectSet.clear();
  updateSelectionState();
  for (const qint64 removed : capturedIDs) {
    removing_.remove(removed);
    releaseSlidOut(removed);
  }
  if (finishDetailDD_) finishDetailDD_->clearChecks();
  multiSelectSet.clear();
  updateSelectionState();
  currentCount = 0;
  successCount = 0;
  multipleDeleteRunning_ = false;
  deletedByBatch_.clear();
  // Taken before the reload and the alerts, so the list starts empty for the next batch.
  const QStringList notRemoved = std::exchange(filesNotRemoved_, {});
  reloadList();
  if (!allDeleted)
    OrnUITool::singleButtonAlert(L("warn_label"), QString(), L("ok_title"), 1, QStringLiteral("AppIcon"));
  RecordFiles::alertNotRemoved(notRemoved);
  emit deleteFinished();
}
