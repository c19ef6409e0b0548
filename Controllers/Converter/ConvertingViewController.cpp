/*
 * Runs the converting tab. Files arrive from the add button, the drop target and downloader
 * hand-offs. They are filtered by extension and size, read one by one on a worker, and each read
 * job gets a ConverterProcessService; its start, cancel and result handlers reach the runner only
 * through a weak pointer. When every file of a batch has reported, the list is rebuilt through
 * ConvertingMediaDD. converterMetaInfoArray_ is the main-thread job list, and snapshot_ mirrors it
 * under a mutex. Convert-all marks idle jobs waiting and starts the first only when nothing runs;
 * runners call startNextWaiting through ConvertingRowPresenter to move on.
 */
#include "Controllers/Converter/ConvertingViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "Components/AspectFillImageView.h"
#include "Components/ClickAndDragDestinationView.h"
#include "Components/FolderPanel.h"
#include "Components/KTButton.h"
#include "Components/LScroller.h"
#include "Components/PopupMenu.h"
#include "Components/ViewHelpers.h"
#include "Components/Window/SheetWindow.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/ConvertingLoadingViewController.h"
#include "Controllers/Converter/ConvertingMediaDD.h"
#include "Controllers/Converter/ConvertingRowPresenter.h"
#include "Controllers/Converter/Format/ConvertingFormatViewController.h"
#include "Controllers/Converter/Format/ConvertingFormatWindowController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Download/DownloaderService.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/AddToConvertServiceConfigure.h"
#include "Services/ConverterServices/ConverterMediaService.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/EventTrackService.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// UserDefaults key for the chosen output folder, stored as a fully encoded URL string and read
// back by initData.
const QString kConvertedPathKey = QStringLiteral("convertedPath");
// Dynamic property set on a row once its delete has begun, so a second click during the removal
// animation is ignored.
const char* const kDeletingProperty = "quillonDeleting";

// The row a button of a row belongs to.
ConvertingCellView* cellOf(QWidget* view) {
  // Walks up from the clicked button through its parents to the enclosing ConvertingCellView;
  // gives null when the widget sits in no row.
  for (QWidget* w = view; w; w = w->parentWidget()) {
    if (auto* cell = qobject_cast<ConvertingCellView*>(w)) return cell;
  }
  return nullptr;
}

QString folderOf(const QUrl& url) {
  // Gives a cleaned local path, so setupAppearance can compare the chosen folder with the default
  // without trailing-slash or "." differences.
  return QDir::cleanPath(url.toLocalFile());
}

}  // namespace

ConvertingViewController::ConvertingViewController(QWidget* parent)
    : SuperViewController(parent), jobPresenter_(std::make_shared<ConvertingRowPresenter>(this)) {
  // A file handed over while this screen is on show would otherwise wait unseen, and its next hiding
  // would drop it.
  NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(AddToConvertServiceConfigure::didAddNotification), nullptr,
      [this](const NotificationCenter::Notification&) {
        // Only while visible; a hidden screen picks the files up at its next viewWillAppear
        // through takeHandedFiles.
        if (isVisible()) takeHandedFiles();
      });
  topView = new QWidget(this);
  topView->setFixedHeight(56);
  addFileButtonView = new QWidget(topView);
  addFileButton = makeFlatButton(addFileButtonView, QStringLiteral("padding: 0 8px; "));
  addFileButton->setIconSize(QSize(18, 18));
  auto* addLayout = new QHBoxLayout(addFileButtonView);
  addLayout->setContentsMargins(0, 0, 0, 0);
  addLayout->addWidget(addFileButton);
  convertFormatLabel = makePlainLabel(topView);
  convertFormatView = new QWidget(topView);
  convertFormatView->setFixedSize(190, 30);
  convertFormatButton = makeFlatButton(convertFormatView, QStringLiteral("padding: 0 8px; "));
  // Right-to-left puts the popup arrow icon after the format name.
  convertFormatButton->setLayoutDirection(Qt::RightToLeft);  // the arrow after the title
  auto* formatLayout = new QHBoxLayout(convertFormatView);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  formatLayout->addWidget(convertFormatButton);
  auto* top = new QHBoxLayout(topView);
  top->setContentsMargins(20, 0, 20, 0);
  top->setSpacing(10);
  top->addWidget(addFileButtonView);
  top->addStretch();
  top->addWidget(convertFormatLabel);
  top->addWidget(convertFormatView);

  contentView = new QWidget(this);
  destinationArea_ = new QWidget(contentView);
  destinationView = new ClickAndDragDestinationView(destinationArea_);
  scrollView = new QScrollArea(contentView);
  scrollView->setWidgetResizable(true);
  scrollView->setFrameShape(QFrame::NoFrame);
  scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent; setWidget then hands it to the scroll area, which owns it from then
  // on.
  tableView = new QWidget;
  listLayout_ = new QVBoxLayout(tableView);
  listLayout_->setContentsMargins(0, 8, 0, 8);
  listLayout_->setSpacing(0);
  // A trailing stretch keeps the rows packed at the top when there are too few to fill the view.
  listLayout_->addStretch();
  scrollView->setWidget(tableView);
  auto* content = new QVBoxLayout(contentView);
  content->setContentsMargins(0, 0, 0, 0);
  auto* destinationHolder = new QHBoxLayout(destinationArea_);
  destinationHolder->setContentsMargins(40, 30, 40, 30);
  destinationHolder->addWidget(destinationView);
  content->addWidget(destinationArea_);
  content->addWidget(scrollView);

  bottomView = new QWidget(this);
  bottomView->setFixedHeight(60);
  outputLabel = makePlainLabel(bottomView);
  outputPopupButtonView = new QWidget(bottomView);
  outputPopupButtonView->setFixedSize(200, 30);
  outputPopupButton = makeFlatButton(outputPopupButtonView, QStringLiteral("padding: 0 8px; "));
  auto* popupLayout = new QHBoxLayout(outputPopupButtonView);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  popupLayout->addWidget(outputPopupButton);
  outputOpenButton = new HoverButton(bottomView);
  outputOpenButton->setFlat(true);
  outputOpenButton->setFocusPolicy(Qt::NoFocus);
  outputOpenButton->setCursor(Qt::PointingHandCursor);
  outputOpenButton->setFixedSize(30, 30);
  outputOpenButton->setIconSize(QSize(20, 20));
  convertAllButton = new KTButton(bottomView);
  convertAllButton->setFixedSize(130, 34);
  convertAllButton->setFocusPolicy(Qt::NoFocus);
  auto* bottom = new QHBoxLayout(bottomView);
  bottom->setContentsMargins(20, 0, 20, 0);
  bottom->setSpacing(10);
  bottom->addWidget(outputLabel);
  bottom->addWidget(outputPopupButtonView);
  bottom->addWidget(outputOpenButton);
  bottom->addStretch();
  bottom->addWidget(convertAllButton);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(topView);
  layout->addWidget(contentView, 1);
  layout->addWidget(bottomView);

  // Hidden until showListOrTarget finds jobs; an empty screen shows the drop target instead.
  scrollView->hide();
  connect(addFileButton, &QPushButton::clicked, this, [this] { addFilesAction(); });
  connect(convertFormatButton, &QPushButton::clicked, this, [this] { formatButtonActions(); });
  connect(outputPopupButton, &QPushButton::clicked, this, [this] { outputPopupAction(); });
  connect(outputOpenButton, &QPushButton::clicked, this, [this] { openFolderAction(); });
  connect(convertAllButton, &QPushButton::clicked, this, [this] { convertAllAction(); });
  // Both the top format button (caller "all") and each row, through wireCell, reach the picker
  // through this one signal.
  connect(this, &ConvertingViewController::formatPickerRequested, this,
          [](const QString& caller) { ConvertingFormatWindowController::show(caller); });
}

ConvertingViewController::~ConvertingViewController() = default;

QList<std::shared_ptr<ConverterMetaInfo>> ConvertingViewController::converterMetaInfoSnapshot() const {
  // Returns a copy taken under the lock, so a caller never sees snapshot_ halfway through an
  // update.
  const std::lock_guard lock(snapshotMutex_);
  return snapshot_;
}

void ConvertingViewController::setConverterMetaInfoArray(QList<std::shared_ptr<ConverterMetaInfo>> jobs) {
  // The main-thread list is replaced first, then copied into snapshot_ under the lock. The job
  // list is changed only through this setter, so the two always match.
  converterMetaInfoArray_ = std::move(jobs);
  const std::lock_guard lock(snapshotMutex_);
  snapshot_ = converterMetaInfoArray_;
}

ConvertingLoadingViewController* ConvertingViewController::loadingSheetViewController() {
  // The sheet and its controller are made once, on first use, as children of the window current at
  // that time.
  if (!loadingSheetViewController_) {
    loadingSheet_ = new SheetWindow(window());
    loadingSheetViewController_ = new ConvertingLoadingViewController(loadingSheet_);
    auto* layout = new QVBoxLayout(loadingSheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(loadingSheetViewController_);
  }
  return loadingSheetViewController_;
}

bool ConvertingViewController::isLoadingSheetShown() const {
  return loadingSheet_ && loadingSheet_->isVisible();
}

void ConvertingViewController::showLoadingSheet() {
  loadingSheetViewController();
  // The root window is set again on each show, so the sheet attaches to the window the screen is
  // in now.
  loadingSheet_->setRootWindow(window());
  loadingSheet_->open();
}

void ConvertingViewController::hideLoadingSheet() {
  // Does nothing if the sheet was never made.
  if (loadingSheet_) loadingSheet_->accept();
}

ConvertingFormatWindowController* ConvertingViewController::formatPicker() const {
  return formatPicker_;
}

std::shared_ptr<ConvertedInfoTable> ConvertingViewController::convertedInfoTable() {
  // Fetched once on first use and shared by every runner that done creates.
  if (!convertedInfoTable_) convertedInfoTable_ = ConvertedInfoTable::sharedInDataFolder();
  return convertedInfoTable_;
}

void ConvertingViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  // initData loads the default format, the folders and the accepted extensions before
  // setupAppearance and takeHandedFiles use them. takeHandedFiles runs last, so handed files are
  // filtered against the fresh list.
  initData();
  setupAppearance();
  setupDestinationView();
  takeHandedFiles();
}

void ConvertingViewController::takeHandedFiles() {
  // Set difference with the files already taken. For example, with {a, b} pending and {a} taken,
  // only b is passed on, so repeated notifications never add a file twice.
  const QSet<QUrl> fresh = AddToConvertServiceConfigure::shared().toHandleURLs - takenHandedFiles_;
  if (fresh.isEmpty()) return;
  takenHandedFiles_ += fresh;
  didReceive(fresh.values(), QStringLiteral("FromDownloader"));
}

void ConvertingViewController::dropTakenHandedFiles() {
  // Removes this screen's taken URLs from the shared pending set and forgets them. Runs on
  // disappearance and after every read result.
  AddToConvertServiceConfigure::shared().toHandleURLs -= takenHandedFiles_;
  takenHandedFiles_.clear();
}

void ConvertingViewController::viewWillDisappear() {
  SuperViewController::viewWillDisappear();
  dropTakenHandedFiles();
}

void ConvertingViewController::languageDidChange() {
  // initData runs again so the format button and output defaults are rebuilt; existing rows
  // retranslate themselves.
  initData();
  setupAppearance();
  if (tableDD_) {
    for (const QPointer<ConvertingCellView>& cell : tableDD_->rowCell) {
      if (cell) cell->retranslate();
    }
  }
}

void ConvertingViewController::initData() {
  // Re-read from history on each appearance and language change, replacing any value
  // setSelectedFormat stored earlier.
  defaultFormatSetting = HistoryFormatList::defaultFormat();
  convertFormatButton->setText(defaultFormatSetting->displayName());

  // The output popup's entries, as keys; outputPopupAction turns them into texts and
  // selectOutputFolder matches on them.
  titles = QStringList{QStringLiteral("converted"), QStringLiteral("browse")};

  // One picker for the life of the tab: a new one at every appearance would leave a hidden window behind
  // each time.
  if (!formatPicker_) formatPicker_ = new ConvertingFormatWindowController(this);
  formatPicker_->makeShared();
  if (ConvertingFormatViewController* picker = formatPicker_->formatViewController()) {
    picker->setDelegate(this);
  }

  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // With no movies folder there is no default output: the "converted" popup entry then does
  // nothing, and the folder comes only from a stored choice.
  if (movies.isEmpty()) {
    defaultConvertedPath.reset();
  } else {
    defaultConvertedPath =
        QDir::cleanPath(movies + QLatin1Char('/') + SettingInfo::value(QStringLiteral("main_title")) +
                        QStringLiteral("/Converted"));
  }

  currentConvertedSaveURL.reset();
  // The stored value is a URL string. One that yields no local path is ignored, and the default
  // folder is used if there is one.
  if (const auto stored = UserDefaults::standard().string(kConvertedPathKey)) {
    const QString path = QUrl(*stored).toLocalFile();
    if (!path.isEmpty()) currentConvertedSaveURL = QUrl::fromLocalFile(path);
  }
  if (!currentConvertedSaveURL && defaultConvertedPath) {
    currentConvertedSaveURL = QUrl::fromLocalFile(*defaultConvertedPath);
  }

  const QString formatList = Bundle::main().path(QStringLiteral("FormatList"), QStringLiteral("plist"));
  if (!formatList.isEmpty()) {
    const std::optional<QVariant> root = PropertyList::read(formatList);
    // acceptableFormatList is replaced only when the plist is an array made entirely of strings; a
    // single non-string entry keeps the previous list.
    if (root && PropertyList::isArray(*root)) {
      QStringList accepted;
      bool allTexts = true;
      for (const QVariant& entry : root->toList()) {
        allTexts = allTexts && PropertyList::isString(entry);
        accepted << entry.toString();
      }
      if (allTexts) acceptableFormatList = accepted;
    }
  }

  HistoryFormatList::seed();
}

void ConvertingViewController::styleOutputPopupButton(const QString& title) {
  outputPopupButton->setText(title);
  setAttributedTitle(outputPopupButton, getColor("TextColor#3"), getFont("Font#14"),
                     OrnTextAlignment::natural);
}

void ConvertingViewController::styleFormatButton(const QString& title) {
  convertFormatButton->setText(title);
  setAttributedTitle(convertFormatButton, getColor("TextColor#3"), getFont("Font#12"),
                     OrnTextAlignment::natural);
}

QString ConvertingViewController::shortFormatTitle(const QString& text) {
  // Titles longer than 16 characters become their first 15 plus "...". For example, "MP4 Video
  // 1080p HD" (18 characters) shows as "MP4 Video 1080p...".
  return text.size() > 16 ? text.left(15) + QStringLiteral("...") : text;
}

void ConvertingViewController::setupAppearance() {
  // The button reads "Converted" only when the saved folder and the default folder clean to the
  // same path. Otherwise, or when either is missing, it reads the localized custom title.
  const bool isDefault = currentConvertedSaveURL && defaultConvertedPath &&
                         folderOf(*currentConvertedSaveURL) == QDir::cleanPath(*defaultConvertedPath);
  outputPopupButton->setText(isDefault ? QStringLiteral("Converted")
                                       : SwitchLanguageUtil::localizedString("custom_title"));
  setBackground(topView, getColor("BackgroundColor#3"), 0);
  setBackground(this, getColor("BackgroundColor#2"), 0);
  // Transparent through the palette: a style sheet here would reach every row and override their colours.
  scrollView->setAutoFillBackground(false);
  scrollView->viewport()->setAutoFillBackground(false);
  tableView->setAutoFillBackground(false);
  // Installed once; later appearances find the LScroller already in place.
  if (!qobject_cast<LScroller*>(scrollView->verticalScrollBar())) {
    scrollView->setVerticalScrollBar(new LScroller);
  }
  outputLabel->setText(SwitchLanguageUtil::localizedString("output_title"));
  setAttributedString(outputLabel, getColor("TextColor#1"), getFont("Font#14"));
  convertAllButton->setText(SwitchLanguageUtil::localizedString("convert_all_title"));
  convertAllButton->setup(5);
  setBackground(outputPopupButtonView, QColor::fromRgbF(1, 1, 1, 0.1f), 5);
  // Styles the title just set, which keeps its text.
  styleOutputPopupButton(outputPopupButton->text());
  outputOpenButton->setIcon(NamedImage::named(QStringLiteral("bottomOpenFolder")));
  // setupAppearance runs on every appearance and language change, so this guard adds the hover
  // handler only once.
  if (!hoverInstalled_) {
    // The handler holds the button through a QPointer and does nothing once the button is gone.
    QPointer<HoverButton> open(outputOpenButton);
    outputOpenButton->addHoverGestureRecognizer([open](bool entered) {
      if (!open) return;
      open->setIcon(NamedImage::named(entered ? QStringLiteral("bottomOpenFolderAlternate")
                                              : QStringLiteral("bottomOpenFolder")));
    });
    hoverInstalled_ = true;
  }
  showListOrTarget();
  destinationView->configure(QStringLiteral("VideoConvertImage"),
                             SwitchLanguageUtil::localizedString("add_or_drag_title"), 5.0,
                             QColor::fromRgbF(1, 1, 1, 0.7f), QColor::fromRgbF(0, 0, 0, 0.2f));
  destinationView->awakeFromNib();
  setBackground(bottomView, getColor("BackgroundColor#3"), 0);
  addFileButton->setIcon(NamedImage::named(QStringLiteral("add_file")));
  addFileButton->setText(SwitchLanguageUtil::localizedString("add_file_label"));
  setAttributedTitle(addFileButton, getColor("TextColor#3"), getFont("Font#14"), OrnTextAlignment::center);
  convertFormatLabel->setText(SwitchLanguageUtil::localizedString("convert_all_tasks_title"));
  setAttributedString(convertFormatLabel, getColor("TextColor#3"), getFont("Font#14"), 0,
                      OrnTextAlignment::left);
  setBackground(convertFormatView, QColor::fromRgbF(1, 1, 1, 0.1f), 5);
  convertFormatButton->setIcon(NamedImage::named(QStringLiteral("popupArrow")));
  convertFormatButton->setIconSize(QSize(8, 5));
  // Both callers run initData just before this, so the text here is always the full display name,
  // and shortening starts from that.
  styleFormatButton(shortFormatTitle(convertFormatButton->text()));
}

void ConvertingViewController::setupDestinationView() {
  destinationView->canChooseFolder = false;
  destinationView->canChooseFile = true;
  destinationView->setDelegate(this);
}

void ConvertingViewController::addFilesAction() {
  // controllerState off blocks adding files. In this code it is switched back on only in
  // startWaitingJobsBut, once every job has ended.
  if (!controllerState) {
    return;
  }
  auto* panel = new QFileDialog(window(), QString(), QDir::currentPath());
  panel->setFileMode(QFileDialog::ExistingFiles);
  panel->setWindowModality(Qt::WindowModal);
  // The dialog deletes itself when closed; openPanel_ keeps a reference to it until then.
  panel->setAttribute(Qt::WA_DeleteOnClose);
  openPanel_ = panel;
  connect(panel, &QFileDialog::accepted, this,
          [this, panel] { didReceive(panel->selectedUrls(), QStringLiteral("ClickAddFile")); });
  panel->open();
}

void ConvertingViewController::didReceive(const QList<QUrl>& urls, const QString& source) {
  QPointer<ConvertingViewController> self(this);
  // Event tracking runs on a global queue, then handling returns to the main queue. The QPointer
  // drops the work if the screen has been destroyed in between.
  Dispatch::global().async([self, urls, source] {
    EventTrackService::logCustomEvent(QStringLiteral("AddFile"), source);
    Dispatch::main().async([self, urls] {
      if (self) self->handleURL(urls);
    });
  });
}

void ConvertingViewController::handleURL(const QList<QUrl>& urls) {
  const std::optional<QUrl> ffmpeg = ConverterService::ffmpegPath();
  if (!ffmpeg) {
    LOG_ERROR(QStringLiteral("Error: ffmpeg missed, please reinstall the application."));
    return;
  }
  // A non-file URL falls back to its path component.
  const QString ffmpegPath = ffmpeg->isLocalFile() ? ffmpeg->toLocalFile() : ffmpeg->path();
  auto batch = std::make_shared<AddBatch>();
  QList<QUrl> kept;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    // Non-local URLs and missing files are skipped silently, with no refusal line.
    if (path.isEmpty() || !QFileInfo::exists(path)) continue;
    const QFileInfo file(path);
    const QString extension = file.suffix();
    // Matched case-sensitively, with or without a leading dot in the list. For example, with only
    // "mp4" listed, "clip.MP4" is refused.
    if (!acceptableFormatList.contains(extension) &&
        !acceptableFormatList.contains(QLatin1Char('.') + extension)) {
      batch->refused << refusal(file.fileName(), "refused_type_label");
    } else if (file.isFile() && file.size() == 0) {
      batch->refused << refusal(file.fileName(), "refused_empty_label");
    } else {
      kept << url;
    }
  }
  // When nothing is left, the refusals show straight away and no loading sheet opens.
  if (kept.isEmpty()) {
    showRefused(batch->refused);
    return;
  }
  // total counts only kept files, and done counts every callback, so the batch ends when the two
  // are equal.
  batch->total = int(kept.size());
  showLoadingSheet();

  // Files are read one after another on a worker, so the window stays responsive while large files load.
  const QUrl folder = currentConvertedSaveURL.value_or(QUrl());
  // Folder and format are captured now, so changing either while the batch loads does not affect
  // it.
  const FormatDetail format = defaultFormatSetting.value_or(FormatDetail::builtInDefault());
  QPointer<ConvertingViewController> self(this);
  Dispatch::global().async([self, kept, folder, ffmpegPath, format, batch] {
    // Every result is posted back to the main queue before done touches the batch or the list.
    for (const QUrl& url : kept) {
      ConverterMediaService::addMedia(url, folder, ffmpegPath, format,
                                      [self, batch, ffmpegPath, url](ConverterMediaService::Added added) {
                                        Dispatch::main().async([self, batch, ffmpegPath, added, url] {
                                          if (self) self->done(added, batch, ffmpegPath, url);
                                        });
                                      });
    }
  });
}

QString ConvertingViewController::refusal(const QString& fileName, const char* reasonKey) {
  return fileName + QStringLiteral(": ") + SwitchLanguageUtil::localizedString(reasonKey);
}

void ConvertingViewController::showRefused(const QStringList& refused) {
  if (refused.isEmpty()) {
    return;
  }
  // After the loading sheet has gone, so that the alert is not stacked on it.
  QPointer<ConvertingViewController> self(this);
  // Posted rather than called, so the alert comes only after the current handler, which hides the
  // sheet, has returned.
  Dispatch::main().async([self, refused] {
    if (!self) return;
    OrnUITool::singleButtonAlert(
        SwitchLanguageUtil::localizedString("refused_files_title"), refused.join(QLatin1Char('\n')),
        SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
  });
}

void ConvertingViewController::done(const ConverterMediaService::Added& added,
                                    const std::shared_ptr<AddBatch>& batch, const QString& ffmpegPath,
                                    const QUrl& url) {
  // done runs on the main queue only, so this shared counter needs no lock.
  batch->done += 1;
  const std::shared_ptr<ConverterMetaInfo>& info = added.job;
  if (info && info->converterInfo()) {
    // Each job gets its own runner, which shares the presenter, this screen and the record table.
    auto service = std::make_shared<ConverterProcessService>(ffmpegPath, info, jobPresenter_, this,
                                                             convertedInfoTable());
    // The handlers hold the runner weakly: once it is gone, start, cancel and result do nothing.
    const std::weak_ptr<ConverterProcessService> weak = service;
    const auto converterInfo = info->converterInfo();
    converterInfo->setStartHandler([weak] {
      if (const auto runner = weak.lock()) runner->startConvert();
    });
    converterInfo->setCancelHandler([weak] {
      if (const auto runner = weak.lock()) runner->cancelConvert();
    });
    converterInfo->setResultHandler([weak](bool ok) {
      if (const auto runner = weak.lock()) runner->finish(ok);
    });
    info->setService(service);
    // The job keeps its picture only as large as its row's cover shows it on this screen, in the form the
    // cover's pixmap shares: the cover and the thumbnail the record is written from are one picture.
    MediaFileInfo source = converterInfo->sourceMediaInfo();
    if (!source.thumbnail.isNull()) {
      source.thumbnail = AspectFillImageView::fillingImage(source.thumbnail, ConvertingCellView::kCoverSize,
                                                           devicePixelRatioF());
      converterInfo->setSourceMediaInfo(source);
    }
    // Copied, appended and set through the setter, so snapshot_ gets the new job too.
    auto jobs = converterMetaInfoArray_;
    jobs.append(info);
    setConverterMetaInfoArray(jobs);
  } else {
    LOG_ERROR(QStringLiteral("ConvertingMetaInfo is nil or ConverterInfo is nil"));
    if (!added.why.isEmpty()) LOG_ERROR(added.why);
    // Only a file that was read and holds no sound or picture is said to be no media; one that could not be
    // read (a folder, the probe's module or helper missing) may well be.
    batch->refused << refusal(QFileInfo(url.toLocalFile()).fileName(),
                              added.notMedia ? "refused_not_media_label" : "refused_unreadable_label");
  }
  // Runs after every result, so a handed file leaves the pending set once read, whether it was
  // kept or refused.
  dropTakenHandedFiles();
  // Rows appear only when the last file reports. For example, three kept files reload the list
  // once, when done reaches 3.
  if (batch->done == batch->total) {
    hideLoadingSheet();
    reloadList();
    showRefused(batch->refused);
  }
}

void ConvertingViewController::wireCell(ConvertingCellView* cell) {
  QPointer<ConvertingCellView> row(cell);
  connect(cell->convertButton, &QPushButton::clicked, this, [this, row] {
    if (row) itemConvertAction(row->convertButton);
  });
  connect(cell->closeButton, &QPushButton::clicked, this, [this, row] {
    if (row) itemDeleteAction(row->closeButton);
  });
  // The row's request is forwarded as this screen's own signal, whose connection opens the picker.
  connect(cell, &ConvertingCellView::formatPickerRequested, this,
          &ConvertingViewController::formatPickerRequested);
}

void ConvertingViewController::showListOrTarget() {
  // An empty list shows the drop target and its area; any job shows the scroll list instead.
  const bool empty = converterMetaInfoArray_.isEmpty();
  scrollView->setVisible(!empty);
  destinationView->setVisible(empty);
  destinationArea_->setVisible(empty);
}

void ConvertingViewController::reloadList() {
  showListOrTarget();
  if (!tableDD_) {
    // Made on the first reload with an empty list and a select callback that does nothing; reload
    // right below gives it the jobs.
    tableDD_ = std::make_unique<ConvertingMediaDD>(QList<std::shared_ptr<ConverterMetaInfo>>(),
                                                   QStringLiteral("ConvertingCellView"), [](int) {});
    tableDD_->controller = this;
    // Copied once at creation; later changes to defaultFormatSetting do not reach it.
    tableDD_->defaultFormat = defaultFormatSetting;
    connect(tableDD_.get(), &ConvertingMediaDD::cellMade, this,
            [this](ConvertingCellView* cell) { wireCell(cell); });
  }
  // reload only swaps in the jobs; reloadData then builds, numbers and lays out the rows.
  tableDD_->reload(converterMetaInfoArray_);
  tableDD_->reloadData(listLayout_);
}

void ConvertingViewController::sendClickConvert(const QString& count) {
  const QString path =
      currentConvertedSaveURL ? currentConvertedSaveURL->toLocalFile() : QStringLiteral("Unknown");
  EventTrackService::logCustomEvent(QStringLiteral("ClickConvert"), count, path);
}

void ConvertingViewController::itemConvertAction(QWidget* sender) {
  ConvertingCellView* cell = cellOf(sender);
  if (!cell || !tableDD_) {
    return;
  }
  // cell->row is the index set by the last reloadData; value() gives null for an index out of
  // range, which returns below.
  const auto job = tableDD_->converterMetaInfo.value(int(cell->row));
  const auto info = job ? job->converterInfo() : nullptr;
  if (!info) {
    return;
  }
  // A converting job's button cancels it. Prepared and converted jobs start, so a converted job
  // can run again. Waiting and failed jobs ignore the click.
  switch (job->convertStatus()) {
    case ConverterStatus::converting:
      if (const auto cancel = info->cancelHandler()) cancel();
      break;
    case ConverterStatus::prepare:
    case ConverterStatus::converted:
      sendClickConvert(QStringLiteral("1"));
      if (const auto start = info->startHandler()) start();
      break;
    case ConverterStatus::fail:
    case ConverterStatus::wating:
      break;
  }
}

void ConvertingViewController::convertAllAction() {
  if (converterMetaInfoArray_.isEmpty()) {
    return;
  }
  // A job that converts (or is still stopping) goes on; everything else waits for its turn, and only
  // when nothing runs does the first job start, so two conversions never run at once.
  bool busy = false;
  // busy becomes true if any job is still busy, which stops the start below.
  for (const auto& job : converterMetaInfoArray_) {
    if (ConverterProcessService::isBusy(*job)) {
      busy = true;
    } else {
      // Every job that is not busy, including converted and failed ones, is reset to waiting, so
      // convert-all runs the whole list again.
      job->setConvertStatus(ConverterStatus::wating);
    }
  }
  if (tableDD_) {
    for (const QPointer<ConvertingCellView>& cell : tableDD_->rowCell) {
      if (cell) cell->showStatus();
    }
  }
  // The count sent is the whole list, busy jobs included.
  sendClickConvert(QString::number(converterMetaInfoArray_.size()));
  if (busy) {
    return;
  }
  // Only the first job is started here; the rest stay waiting until a runner calls
  // startNextWaiting.
  const auto info = converterMetaInfoArray_.first()->converterInfo();
  if (const auto start = info ? info->startHandler() : nullptr) start();
}

void ConvertingViewController::startNextWaiting(std::optional<int> fid) {
  if (!fid) {
    return;
  }
  // Finds the job with this fid. A deleted job's fid of -1 matches none, and then no job is
  // excluded below.
  const auto named = std::find_if(converterMetaInfoArray_.cbegin(), converterMetaInfoArray_.cend(),
                                  [fid](const auto& job) { return job->fid() == fid; });
  startWaitingJobsBut(named == converterMetaInfoArray_.cend() ? nullptr : named->get());
}

void ConvertingViewController::startNextWaiting(const std::shared_ptr<ConverterMetaInfo>& finished) {
  if (finished) {
    startWaitingJobsBut(finished.get());
  }
}

void ConvertingViewController::startWaitingJobsBut(const ConverterMetaInfo* finished) {
  // Also true for an empty list, so deleting the last job and reporting its end turns the controls
  // back on.
  const bool allEnded =
      std::all_of(converterMetaInfoArray_.cbegin(), converterMetaInfoArray_.cend(), [](const auto& job) {
        const ConverterStatus status = job->convertStatus();
        return status == ConverterStatus::converted || status == ConverterStatus::fail;
      });
  if (allEnded) {
    QPointer<ConvertingViewController> self(this);
    // Posted to the main queue, re-enabling convert-all and adding files once nothing is left to
    // run.
    Dispatch::main().async([self] {
      if (!self) return;
      self->convertAllButton->setEnabled(true);
      self->controllerState = true;
    });
    return;
  }
  // Loops over a copy, so a start handler that changes the job list does not disturb the loop.
  const auto jobs = converterMetaInfoArray_;
  for (const auto& job : jobs) {
    // Every waiting job except the finished one has its start handler called; what each start does
    // is up to its runner.
    if (job.get() == finished || job->convertStatus() != ConverterStatus::wating) continue;
    const auto info = job->converterInfo();
    if (const auto start = info ? info->startHandler() : nullptr) start();
  }
}

void ConvertingViewController::itemDeleteAction(QWidget* sender) {
  ConvertingCellView* cell = cellOf(sender);
  // Ignored when no row is found or a delete is already under way.
  if (!cell || cell->property(kDeletingProperty).toBool()) {
    return;
  }
  cell->setProperty(kDeletingProperty, true);
  // The job is the one shown at the click; the rows may be renumbered before the animation ends.
  const std::shared_ptr<ConverterMetaInfo> job = cell->mediaMetaInfo;
  if (job && job->convertStatus() == ConverterStatus::converting) {
    // Cancelled at the click, before the animation, so the run stops while the row fades.
    if (const auto service = job->service()) service->cancelConvert();
  }
  QPointer<ConvertingViewController> self(this);
  // The removal runs when the animation ends; self and the captured job guard against either being
  // gone by then.
  cell->removeWithAnimation([self, job] {
    if (!self || !job) return;
    if (const auto service = job->service()) {
      service->getConverterInfo();
      const ConverterProcessService::TrackingTexts t = service->trackingTexts();
      const ConverterStatus status = job->convertStatus();
      EventTrackService::logCustomEvent(
          QStringLiteral("DeleteConvert"), job->name, t.inputType, t.outputType, t.outputFormat,
          t.outputQuality, t.outputCodec, t.outputDuration, t.outputSize, t.outputSubtitle, t.outputPath, {},
          status != ConverterStatus::converted && status != ConverterStatus::fail);
    }
    const auto info = job->converterInfo();
    // The job leaves the list only when removeFromConvertingList succeeds; otherwise it stays
    // listed, and reloadList shows it again.
    if (info && FFmpegConvertService::removeFromConvertingList(info->converterID())) {
      auto jobs = self->converterMetaInfoArray_;
      jobs.removeAll(job);
      self->setConverterMetaInfoArray(jobs);
      // Its runner may still report the end of its run: that fid must name no job of the list.
      job->setFid(-1);
    }
    // Runs in both cases, renumbering the remaining rows and showing the drop target if the list
    // is now empty.
    self->reloadList();
  });
}

void ConvertingViewController::outputPopupAction() {
  QStringList texts;
  // "converted" shows the fixed text "Converted"; every other key is localized with "_title"
  // added, so "browse" becomes "browse_title".
  for (const QString& entry : titles) {
    texts << (entry == QLatin1String("converted")
                  ? QStringLiteral("Converted")
                  : SwitchLanguageUtil::localizedString(entry + QStringLiteral("_title")));
  }
  popupMenu =
      PopupMenu::show(outputPopupButtonView, texts, std::nullopt, this, outputPopupButtonView->width(),
                      [](PopupMenu* menu) { applyScreenListStyle(menu); });
}

void ConvertingViewController::popupMenuDidSelectedWithIndex(qint64 index, PopupMenu*) {
  selectOutputFolder(index);
}

void ConvertingViewController::selectOutputFolder(qint64 index) {
  // An index outside titles does nothing.
  if (index < 0 || index >= titles.size()) {
    return;
  }
  const QString& entry = titles[index];
  if (entry == QLatin1String("browse")) {
    // It opens at the folder the button names, which is where the user looks for it.
    const QString shown = QDir::cleanPath(currentConvertedSaveURL ? currentConvertedSaveURL->toLocalFile()
                                          : defaultConvertedPath  ? *defaultConvertedPath
                                                                  : QString());
    // The default folder is ours and is made by the first conversion; made now, the panel opens in it
    // rather than above it.
    if (defaultConvertedPath && shown == *defaultConvertedPath) QDir().mkpath(shown);
    // openPanel_ keeps the dialog referenced while it is open.
    QFileDialog* panel = FolderPanel::make(this, shown);
    openPanel_ = panel;
    QPointer<ConvertingViewController> self(this);
    connect(panel, &QFileDialog::accepted, this, [self, panel] {
      const QList<QUrl> chosen = panel->selectedUrls();
      // Nothing changes when the screen is gone or no folder was chosen.
      if (!self || chosen.isEmpty()) return;
      const QUrl folder = QUrl::fromLocalFile(QDir::cleanPath(chosen.first().toLocalFile()));
      self->styleOutputPopupButton(SwitchLanguageUtil::localizedString("custom_title"));
      // Stored as an encoded URL string, the form initData reads back.
      UserDefaults::standard().set(kConvertedPathKey, folder.toString(QUrl::FullyEncoded));
      self->currentConvertedSaveURL = folder;
    });
    panel->open();
  } else if (entry == QLatin1String("converted") && defaultConvertedPath) {
    const QUrl folder = QUrl::fromLocalFile(*defaultConvertedPath);
    styleOutputPopupButton(QStringLiteral("Converted"));
    UserDefaults::standard().set(kConvertedPathKey, folder.toString(QUrl::FullyEncoded));
    currentConvertedSaveURL = folder;
  }
}

void ConvertingViewController::openFolderAction() {
  if (!currentConvertedSaveURL) {
    return;
  }
  const QString path = currentConvertedSaveURL->toLocalFile();
  // Failure is logged with the reason and reported in an alert; success shows nothing further.
  Workspace::reveal(path, this, [path](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    LOG_ERROR_AT("openFolderAction(_:)", QStringLiteral("Fail to Open ") + path + QStringLiteral(" (") +
                                             outcome.reason + QLatin1Char(')'));
    // The same words as the download folder's button: the user clicked and nothing opened.
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"),
                                 SwitchLanguageUtil::localizedString("open_file_error_title"),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

void ConvertingViewController::formatButtonActions() {
  emit formatPickerRequested(QStringLiteral("all"));
}

// caller is "all" or a row number as text. Only a row whose job is busy is refused; an unparsable
// or unknown row is allowed.
bool ConvertingViewController::canSelectFormat(const QString& caller) const {
  if (caller == QLatin1String("all")) {
    return true;
  }
  bool isNumber = false;
  const int row = caller.toInt(&isNumber);
  // rowCell.value gives null for a row it does not hold.
  const ConvertingCellView* cell = isNumber && tableDD_ ? tableDD_->rowCell.value(row).data() : nullptr;
  return !(cell && cell->mediaMetaInfo && ConverterProcessService::isBusy(*cell->mediaMetaInfo));
}

QString ConvertingViewController::refusedFormatText(const QString& caller) const {
  // The one reason canSelectFormat refuses: the row's job is converting.
  return canSelectFormat(caller) ? QString()
                                 : SwitchLanguageUtil::localizedString("format_kept_converting_label");
}

void ConvertingViewController::setSelectedFormat(const QString& caller, const FormatDetail& format) {
  if (!canSelectFormat(caller)) {
    return;
  }
  // Rebuilding the target of a job whose ffmpeg runs would make its record name a file that run never
  // writes, so such a job keeps its format.
  QStringList kept;  // the files of the jobs passed over
  // Applied row by row; a busy row keeps its format and its file name is collected for the alert.
  const auto apply = [&format, &kept](ConvertingCellView* cell) {
    if (!cell) return;
    if (cell->mediaMetaInfo && ConverterProcessService::isBusy(*cell->mediaMetaInfo)) {
      kept << cell->mediaMetaInfo->originURL.fileName();
      return;
    }
    cell->setTargetFormat(format);
    cell->refreshTargetInfo();
  };
  if (caller == QLatin1String("all")) {
    defaultFormatSetting = format;
    if (tableDD_) {
      // Walks indexes 0 to n-1 through rowCell; a row missing from rowCell is skipped by apply's
      // null check.
      for (int row = 0; row < tableDD_->numberOfRows(); ++row) apply(tableDD_->rowCell.value(row));
    }
    // The top button shows the new format even when some rows kept theirs.
    styleFormatButton(shortFormatTitle(format.displayName()));
    if (!kept.isEmpty()) {
      // The others took the choice; the user learns which files did not, once the picker has closed.
      LOG_INFO(QStringLiteral("Kept their format while converting: ") + kept.join(QStringLiteral(", ")));
      Dispatch::main().async([kept] {
        OrnUITool::singleButtonAlert(
            SwitchLanguageUtil::localizedString("format_kept_some_title"),
            SwitchLanguageUtil::localizedString("format_kept_converting_files_label") + QLatin1Char('\n') +
                kept.join(QLatin1Char('\n')),
            SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
      });
    }
  } else {
    bool isNumber = false;
    const int row = caller.toInt(&isNumber);
    // A single busy row was already refused at the top, so no alert is needed here.
    if (isNumber && tableDD_) apply(tableDD_->rowCell.value(row));
  }
  // Recorded in both cases, even when every row kept its old format.
  HistoryFormatList::record(format);
}

void ConvertingViewController::converterDone() {
  QPointer<ConvertingViewController> self(this);
  Dispatch::main().async([self] {
    if (!self) return;
    // Walks up the parents to the first ConverterViewController and shows its done image; with
    // none found, nothing happens.
    for (QWidget* w = self->parentWidget(); w; w = w->parentWidget()) {
      if (auto* home = qobject_cast<ConverterViewController*>(w)) {
        if (home->doneImageView) home->doneImageView->show();
        return;
      }
    }
  });
}
