/*
 * The single-video download sheet: it shows the page's title, cover and duration, and lets the
 * user pick video or audio, a container, one stream row, optional original subtitles and a
 * destination folder. It writes the choice into the task before dismissing. Each showing runs
 * viewWillAppear, which fills everything from downloaderInfo in a fixed order (data, texts, look,
 * table, subtitles), and then viewWillDisappear, which deletes the table's data object and resets
 * the choices so that nothing picked for one task reaches the next. The stream rows live in a
 * DownloadClipDD that setupTable makes on first use; row clicks come back through rowSelectAction
 * and popup picks through popupMenuDidSelectedWithIndex. The outside is told through choiceAction
 * on each row click and through dismissAction, with true on download and false on cancel.
 */
#include "Controllers/Downloader/DownloadClipViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "Components/FittedLine.h"
#include "Components/LScroller.h"
#include "Components/PopupMenu.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/DownloadClipCellView.h"
#include "Controllers/Downloader/OptionSheetSupport.h"
#include "Controllers/Downloader/SubtitleLanguagesInfo.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/TaskMove.h"
#include "Fetchora/Process/LocalPath.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"
#include "Services/LogAt.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/HTMLEntities.h"
#include "Services/Support/SwitchLanguageUtil.h"

using OptionSheetSupport::popupPanel;

// All widgets exist from here on; filling them with a task's data waits for viewWillAppear.
DownloadClipViewController::DownloadClipViewController(QWidget* parent) : SuperViewController(parent) {
  buildViews();
  // One filter serves both click targets for the life of the sheet, so a click toggles once however often
  // the sheet comes back.
  subtitleLabel_->installEventFilter(this);
  subtitleCheckButton_->installEventFilter(this);
}

DownloadClipViewController::~DownloadClipViewController() = default;

void DownloadClipViewController::buildViews() {
  setFixedSize(kWidth, kHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 22, 24, 20);
  outer->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  coverImageView_ = new AspectFillImageView(this);
  coverImageView_->setFixedSize(160, 90);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  titleLabel_ = makePlainLabel(this);
  titleLabel_->setWordWrap(true);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  titleLabel_->setMaximumHeight(54);
  durationLabel_ = makePlainLabel(this);
  pageVideosLabel_ = makePlainLabel(this);
  pageVideosLabel_->setWordWrap(true);
  pageVideosLabel_->hide();
  texts->addWidget(titleLabel_);
  texts->addWidget(durationLabel_);
  texts->addWidget(pageVideosLabel_);
  texts->addStretch(1);
  header->addWidget(coverImageView_, 0, Qt::AlignTop);
  header->addLayout(texts, 1);
  outer->addLayout(header);

  auto* options = new QHBoxLayout;
  options->setSpacing(10);
  typeLabel_ = makePlainLabel(this);
  typeButtonView_ = popupPanel(this, typeButton_, 130);
  formatLabel_ = makePlainLabel(this);
  formatButtonView_ = popupPanel(this, formatButton_, 130);
  options->addWidget(typeLabel_);
  options->addWidget(typeButtonView_);
  options->addSpacing(24);
  options->addWidget(formatLabel_);
  options->addWidget(formatButtonView_);
  options->addStretch(1);
  outer->addLayout(options);

  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setWidgetResizable(true);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Transparent so the sheet's own background shows behind the rows; the viewport and the table
  // drop their fill for the same reason.
  scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scrollView_->viewport()->setAutoFillBackground(false);
  tableView_ = new QWidget;
  tableView_->setAutoFillBackground(false);
  tableLayout_ = new QVBoxLayout(tableView_);
  // The right margin keeps rows clear of the scroller, and the trailing stretch keeps them at the
  // top, as DownloadClipDD inserts each row at its own index ahead of the stretch.
  tableLayout_->setContentsMargins(0, 0, 6, 0);
  tableLayout_->setSpacing(4);
  tableLayout_->addStretch(1);
  scrollView_->setWidget(tableView_);
  scrollView_->setVerticalScrollBar(new LScroller(scrollView_));
  outer->addWidget(scrollView_, 1);

  subtitleView_ = new QWidget(this);
  auto* subtitleArea = new QVBoxLayout(subtitleView_);
  subtitleArea->setContentsMargins(0, 0, 0, 0);
  subtitleArea->setSpacing(6);
  selectSubtitleLabel_ = makePlainLabel(subtitleView_);
  auto* subtitleRow = new QHBoxLayout;
  subtitleRow->setSpacing(8);
  subtitleButtonView_ = new QWidget(subtitleView_);
  subtitleButtonView_->setFixedSize(20, 20);
  auto* checkLayout = new QHBoxLayout(subtitleButtonView_);
  checkLayout->setContentsMargins(2, 2, 2, 2);
  subtitleCheckButton_ = makeFlatButton(subtitleButtonView_, QStringLiteral("padding: 0; "));
  subtitleCheckButton_->setFixedSize(16, 16);
  subtitleCheckButton_->setIconSize(QSize(16, 16));
  checkLayout->addWidget(subtitleCheckButton_);
  subtitleLabel_ = makePlainLabel(subtitleView_);
  subtitleLabel_->setCursor(Qt::PointingHandCursor);
  languageLabel_ = makePlainLabel(subtitleView_);
  languageButtonView_ = popupPanel(subtitleView_, languagePopupButton_, 180);
  subtitleRow->addWidget(subtitleButtonView_);
  subtitleRow->addWidget(subtitleLabel_);
  subtitleRow->addStretch(1);
  subtitleRow->addWidget(languageLabel_);
  subtitleRow->addWidget(languageButtonView_);
  subtitleArea->addWidget(selectSubtitleLabel_);
  subtitleArea->addLayout(subtitleRow);
  outer->addWidget(subtitleView_);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(12);
  destinaitonView_ = new QWidget(this);
  destinaitonView_->setFixedSize(240, 34);
  auto* destination = new QHBoxLayout(destinaitonView_);
  destination->setContentsMargins(10, 0, 6, 0);
  destination->setSpacing(6);
  destinationPopupButton_ =
      makeFlatButton(destinaitonView_, QStringLiteral("text-align: left; padding: 0; "));
  destinationOpenButton_ = makeFlatButton(destinaitonView_, QStringLiteral("padding: 0; "));
  destinationOpenButton_->setFixedSize(24, 24);
  destinationOpenButton_->setIconSize(QSize(16, 16));
  destination->addWidget(destinationPopupButton_, 1);
  destination->addWidget(destinationOpenButton_);
  cancelButton_ = makeFlatButton(this, QStringLiteral("text-align: left; padding: 0; "));
  cancelButton_->setFixedSize(110, 34);
  cancelButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  downloadButton_ = new KTButton(this);
  downloadButton_->setFixedSize(130, 34);
  bottom->addWidget(destinaitonView_);
  bottom->addStretch(1);
  bottom->addWidget(cancelButton_);
  bottom->addWidget(downloadButton_);
  outer->addLayout(bottom);

  // Each button reaches its action through a lambda whose context is the sheet, so the connections
  // end when the sheet does.
  connect(typeButton_, &QPushButton::clicked, this, [this] { typeButtonAction(); });
  connect(formatButton_, &QPushButton::clicked, this, [this] { formatButtonAction(); });
  connect(languagePopupButton_, &QPushButton::clicked, this, [this] { languageButtonAction(); });
  connect(destinationPopupButton_, &QPushButton::clicked, this, [this] { destinationButtonAction(); });
  connect(destinationOpenButton_, &QPushButton::clicked, this, [this] { destinationOpenButtonAction(); });
  connect(downloadButton_, &QPushButton::clicked, this, [this] { downloadButtonAction(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
}

bool DownloadClipViewController::eventFilter(QObject* watched, QEvent* event) {
  // Both the label and the check button are filtered, so a click on the words toggles the box just
  // as a click on the box does.
  if (watched == subtitleLabel_.data() || watched == subtitleCheckButton_.data()) {
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // The click is the recogniser's alone: the button must not take the press as its own.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A left release is always swallowed, but it toggles only when it lands inside the widget
        // that took the press, so dragging off cancels.
        if (mouse->button() != Qt::LeftButton) return false;
        if (widget->rect().contains(mouse->position().toPoint())) subtitleCheckAction();
        return true;
      }
      default:
        break;
    }
  }
  return SuperViewController::eventFilter(watched, event);
}

// ---- Appearing, disappearing and language
// -----------------------------------------------------------------------

void DownloadClipViewController::viewWillAppear() {
  // setupData must run first: it sets isVideo, selectedFormat and the tab and container lists that
  // setupLanguage and setupTable read.
  SuperViewController::viewWillAppear();
  setupData();
  setupLanguage();
  setupAppearance();
  setupTable();
  // Decided after setupTable, whose own setHidden ran while subtitles was still empty from the
  // last disappearance; here only whether the task has subtitles counts, in either mode.
  if (downloaderInfo) {
    subtitleView_->setHidden(downloaderInfo->subtitles.isEmpty());
    if (!downloaderInfo->subtitles.isEmpty()) setupSubtitles();
  }
}

void DownloadClipViewController::viewWillDisappear() {
  SuperViewController::viewWillDisappear();
  // setupData appends to tabArray, so keeping it would offer each tab twice on the next showing.
  tabArray.clear();
  isVideo = true;
  if (clipDD_) {
    // Deleted rather than kept, so the next showing's setupTable makes a fresh one; its destructor
    // takes this task's row widgets out of the list.
    delete clipDD_.data();
    clipDD_ = nullptr;
  }
  selectedFormat.clear();
  selectedSubtitle.clear();
  isSelectSubtitle = false;
  setCheckImage();
  subtitlesArray.clear();
  subtitles.clear();
  // Back to the default save folder, so a folder picked for one task is not offered for the next.
  destinationPath = DownloaderService::DownloadSavePath();
}

void DownloadClipViewController::languageDidChange() {
  setupLanguage();
  setupAppearance();
}

// ---- Set-up
// -------------------------------------------------------------------------------------------------

void DownloadClipViewController::setupData() {
  if (!downloaderInfo) return;
  videoFormat.clear();
  if (!downloaderInfo->videoFormats.isEmpty()) {
    tabArray.append(QStringLiteral("Video"));
    QSet<QString> extensions;
    for (const DownloaderVideoFormat& stream : std::as_const(downloaderInfo->videoFormats)) {
      extensions.insert(stream.ext);
    }
    // Worked: streams with ext mp4 and webm give MP4 and MKV; only mp4 gives MP4 alone; only webm
    // gives MKV alone. MKV stands for every non-mp4 stream, matching DownloadClipDD's filter.
    if (extensions.contains(QStringLiteral("mp4"))) {
      videoFormat.append(QStringLiteral("MP4"));
      if (extensions.size() > 1) videoFormat.append(QStringLiteral("MKV"));
    } else {
      videoFormat.append(QStringLiteral("MKV"));
    }
  } else {
    // A task with no video streams opens in audio mode; isVideo turns true again only on
    // disappearance or through the type popup.
    isVideo = false;
  }
  if (!downloaderInfo->audioFormats.isEmpty()) tabArray.append(QStringLiteral("Audio"));
  // value(0) gives an empty container when the list is empty; the format button and the target
  // extension are then empty too.
  selectedFormat = isVideo ? videoFormat.value(0) : audioFormat.value(0);
  destinationPath = DownloaderService::DownloadSavePath();
}

void DownloadClipViewController::setDestinationTitle() {
  OrnUITool::setTitleAttribute(destinationPopupButton_,
                               OptionSheetSupport::destinationTitle(destinationFolder()), "TextColor#1",
                               "Font#14", OrnTextAlignment::left);
}

QUrl DownloadClipViewController::destinationFolder() const {
  // When no folder has been recorded, the default save folder is the one shown and used.
  return destinationPath ? *destinationPath : DownloaderService::DownloadSavePath();
}

void DownloadClipViewController::setCheckImage() {
  subtitleCheckButton_->setIcon(
      NamedImage::named(isSelectSubtitle ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff")));
}

void DownloadClipViewController::setupLanguage() {
  if (downloaderInfo) {
    // Outside text, isolated: a direction override or a line break in the title stays inside it.
    const QString title = HTMLEntities::decode(downloaderInfo->title);
    FittedLine::showWrapped(titleLabel_, title, true);
    titleLabel_->setToolTip(Qt::convertFromPlainText(OrnUITool::isolatedText(title)));
    durationLabel_->setText(Formatter::knownDurationText(downloaderInfo->duration.load()));
    coverImageView_->setImage(QPixmap::fromImage(downloaderInfo->coverImage));
  }
  // A link that held several videos offers only its first: the user is told, not left to find out.
  const int videos = downloaderInfo ? downloaderInfo->pageVideoCount : 1;
  // A missing task counts as one video, so the note stays hidden; arg puts the count into the
  // localised text's place marker.
  pageVideosLabel_->setText(videos > 1 ? SwitchLanguageUtil::localizedString("page_videos_label").arg(videos)
                                       : QString());
  pageVideosLabel_->setHidden(videos <= 1);
  typeLabel_->setText(SwitchLanguageUtil::localizedString("download_title") + QLatin1Char(':'));
  formatLabel_->setText(SwitchLanguageUtil::localizedString("Format") + QLatin1Char(':'));
  selectSubtitleLabel_->setText(SwitchLanguageUtil::localizedString("Original Subtitles"));
  subtitleLabel_->setText(SwitchLanguageUtil::localizedString("Original Subtitles"));
  languageLabel_->setText(SwitchLanguageUtil::localizedString("Language:"));
  downloadButton_->setText(SwitchLanguageUtil::localizedString("download_title"));
  cancelButton_->setText(SwitchLanguageUtil::localizedString("cancel_title"));
  destinationPopupButton_->setText(OptionSheetSupport::destinationTitle(destinationFolder()));
  typeButton_->setText(isVideo ? QStringLiteral("Video") : QStringLiteral("Audio"));
}

void DownloadClipViewController::setupAppearance() {
  OrnUITool::setBackground(this, UIKey("BackgroundColor#3"), 0);
  // The window behind has the same colour: a hairline tells where the sheet ends.
  OrnUITool::setBorder(this, 1, getColor("LineViewColor"), 0);
  for (QLabel* label : {titleLabel_.data(), durationLabel_.data()}) {
    OrnUITool::setTextAttribute(label, label->text(), "TextColor#3", "Font#12", OrnTextAlignment::left);
  }
  OrnUITool::setTextAttribute(pageVideosLabel_, pageVideosLabel_->text(), "TextColor#2", "Font#12",
                              OrnTextAlignment::left);
  tableView_->setAutoFillBackground(false);
  // buildViews already installed an LScroller; the check keeps each call from replacing it, as
  // setVerticalScrollBar deletes the bar it replaces.
  if (!qobject_cast<LScroller*>(scrollView_->verticalScrollBar())) {
    scrollView_->setVerticalScrollBar(new LScroller(scrollView_));
  }
  setCornerRadius(coverImageView_, 5);
  OrnUITool::setBackground(coverImageView_, UIKey("BackgroundColor#1"), 5);
  for (QLabel* label : {typeLabel_.data(), formatLabel_.data(), languageLabel_.data()}) {
    OrnUITool::setTextAttribute(label, label->text(), "TextColor#3", "Font#14", OrnTextAlignment::left);
  }
  // The cast gives the initialiser list one element type, as cancelButton_ is a button, not a
  // plain widget.
  for (QWidget* panel : {typeButtonView_.data(), formatButtonView_.data(), languageButtonView_.data(),
                         static_cast<QWidget*>(cancelButton_.data()), destinaitonView_.data()}) {
    OrnUITool::setBackground(panel, UIKey("BackgroundColor#1"), 5);
  }
  for (QPushButton* button : {typeButton_.data(), formatButton_.data(), languagePopupButton_.data()}) {
    OrnUITool::setTitleAttribute(button, button->text(), "TextColor#3", "Font#14", OrnTextAlignment::left);
  }
  downloadButton_->setup(5);
  OrnUITool::setTitleAttribute(cancelButton_, cancelButton_->text(), "TextColor#1", "Font#14",
                               OrnTextAlignment::center);
  OrnUITool::setTitleAttribute(destinationPopupButton_, destinationPopupButton_->text(), "TextColor#1",
                               "Font#14", OrnTextAlignment::left);
  destinationOpenButton_->setIcon(NamedImage::named(QStringLiteral("bottomOpenFolder")));
  setCheckImage();
}

void DownloadClipViewController::setupSubtitles() {
  // The box starts unticked on every showing, whatever was chosen last time.
  isSelectSubtitle = false;
  setCheckImage();
  for (QLabel* label : {languageLabel_.data(), subtitleLabel_.data(), selectSubtitleLabel_.data()}) {
    OrnUITool::setTextAttribute(label, label->text(), "TextColor#3", "Font#14", OrnTextAlignment::left);
  }
  subtitlesArray.clear();
  subtitles.clear();
  if (!downloaderInfo) return;
  // Worked: codes "fr", "" and "EN" become "EN", "fr" once the empty code is dropped and the rest
  // are sorted (upper case first). Each is looked up in lower case, and a code the table lacks
  // shows as itself in lower case.
  QStringList codes = downloaderInfo->subtitles.keys();
  codes.removeAll(QString());
  std::sort(codes.begin(), codes.end());
  const QMap<QString, QString> names = SubtitleLanguagesInfo::languages();
  for (const QString& code : std::as_const(codes)) {
    const QString lower = code.toLower();
    subtitlesArray.insert(code, names.value(lower, lower));
  }
  // subtitles holds the names sorted alphabetically, the same order the language popup uses, so an
  // index from that menu is an index here.
  subtitles = subtitlesArray.values();
  std::sort(subtitles.begin(), subtitles.end());
  if (!subtitles.isEmpty()) {
    // QMap::key returns the first code, in code order, that has this name, so when two codes share
    // a name the earlier code is chosen.
    selectedSubtitle = subtitlesArray.key(subtitles.first());
    OrnUITool::setTitleAttribute(languagePopupButton_, subtitles.first(), "TextColor#3", "Font#14",
                                 OrnTextAlignment::left);
  }
}

void DownloadClipViewController::setupTable() {
  if (!downloaderInfo) return;
  // Made once per showing, since viewWillDisappear deletes it; the callback holds a QPointer, so a
  // click that arrives after the sheet is gone does nothing.
  if (!clipDD_) {
    QPointer<DownloadClipViewController> self(this);
    clipDD_ = new DownloadClipDD(
        {}, true,
        [self](qint64 row) {
          if (self) self->rowSelectAction(row);
        },
        this);
    clipDD_->setListView(tableView_, tableLayout_);
  }
  clipDD_->format = selectedFormat;
  // Each table change forgets the chosen row: the rows are rebuilt, and an old index would point
  // at a different stream.
  clipDD_->selectedRow = -1;
  clipDD_->isVideo = isVideo;
  if (isVideo) {
    clipDD_->setData(downloaderInfo->videoFormats);
    // This covers switches of type after appearing; on appearing, viewWillAppear decides the
    // subtitle area again after this call.
    subtitleView_->setHidden(subtitles.isEmpty());
  } else {
    clipDD_->setData(downloaderInfo->audioFormats);
    subtitleView_->hide();
  }
  // Fills the rows that setData just built once more, leaving every one unchecked.
  clipDD_->reloadData();
  OrnUITool::setTitleAttribute(formatButton_, selectedFormat, "TextColor#3", "Font#14",
                               OrnTextAlignment::left);
  // The task's extension follows the container at once, e.g. "MKV" gives "mkv", even before any
  // download.
  downloaderInfo->targetExtension = selectedFormat.toLower();
}

// ---- Rows, check box and popups
// -------------------------------------------------------------------------------------

void DownloadClipViewController::rowSelectAction(qint64 row) {
  if (!clipDD_) return;
  // The previous row is unmarked first, so at most one row shows as chosen; a row whose widget is
  // gone is skipped.
  if (clipDD_->selectedRow >= 0) {
    if (DownloadClipCellView* previous = clipDD_->cellForRow(clipDD_->selectedRow))
      previous->setChecked(false);
  }
  if (DownloadClipCellView* chosen = clipDD_->cellForRow(row)) chosen->setChecked(true);
  clipDD_->selectedRow = row;
  // choiceAction gets the same codes a download would use, e.g. "A,B" for a video stream A with
  // added audio B.
  if (choiceAction && downloaderInfo && row >= 0 && row < clipDD_->filteredData.size()) {
    choiceAction(formatCodesOf(*downloaderInfo, clipDD_->filteredData.at(row), isVideo));
  }
}

void DownloadClipViewController::subtitleCheckAction() {
  isSelectSubtitle = !isSelectSubtitle;
  setCheckImage();
}

void DownloadClipViewController::typeButtonAction() {
  // The returned menu is kept, so popupMenuDidSelectedWithIndex can tell which popup answered.
  typeMenu = OptionSheetSupport::showPopup(typeButtonView_, tabArray, this, false, 2);
}

void DownloadClipViewController::formatButtonAction() {
  formatMenu =
      OptionSheetSupport::showPopup(formatButtonView_, isVideo ? videoFormat : audioFormat, this, false, 2);
}

void DownloadClipViewController::languageButtonAction() {
  QStringList names = subtitlesArray.values();
  if (names.isEmpty()) return;
  std::sort(names.begin(), names.end());
  // The popup lists the names in the same sorted order as subtitles, so the index it reports lines
  // up with that list.
  subtitleMenu = OptionSheetSupport::showPopup(languageButtonView_, names, this, true, 4);
}

void DownloadClipViewController::popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) {
  if (!popupMenu) return;
  const int i = static_cast<int>(index);
  // Each branch checks the index against its own list and clears its menu pointer only on a valid
  // pick; an index out of range changes nothing.
  if (popupMenu == typeMenu) {
    if (i < 0 || i >= tabArray.size()) return;
    const QString entry = tabArray.at(i);
    if (entry == QLatin1String("Video")) isVideo = true;
    if (entry == QLatin1String("Audio")) isVideo = false;
    OrnUITool::setTitleAttribute(typeButton_, entry, "TextColor#3", "Font#14", OrnTextAlignment::left);
    typeMenu = nullptr;
    // A change of type always resets the container to the first of the new list; switching to
    // Video picks MP4 when the streams include mp4.
    selectedFormat = isVideo ? videoFormat.value(0) : audioFormat.value(0);
    setupTable();
  } else if (popupMenu == formatMenu) {
    const QStringList& containers = isVideo ? videoFormat : audioFormat;
    if (i < 0 || i >= containers.size()) return;
    selectedFormat = containers.at(i);
    formatMenu = nullptr;
    // setupTable rebuilds the rows for the new container and drops the chosen row.
    setupTable();
  } else if (popupMenu == subtitleMenu) {
    if (i < 0 || i >= subtitles.size()) return;
    const QString entry = subtitles.at(i);
    OrnUITool::setTitleAttribute(languagePopupButton_, entry, "TextColor#3", "Font#14",
                                 OrnTextAlignment::left);
    // The first code in code order with the chosen name wins, as in setupSubtitles.
    for (auto it = subtitlesArray.cbegin(); it != subtitlesArray.cend(); ++it) {
      if (it.value() == entry) {
        selectedSubtitle = it.key();
        break;
      }
    }
    subtitleMenu = nullptr;
  }
}

// ---- Destination
// --------------------------------------------------------------------------------------------

void DownloadClipViewController::destinationButtonAction() {
  if (!downloaderInfo) return;
  QPointer<DownloadClipViewController> self(this);
  // At the folder the button names, where the download goes; never inside the download's own hidden work
  // folder, which is no place for the user to look.
  OptionSheetSupport::chooseFolder(this, Fetchora::localPath(destinationFolder()),
                                   [self](const QString& folder) {
                                     if (self) self->destinationChosen(folder);
                                   });
}

void DownloadClipViewController::destinationChosen(const QString& folder) {
  if (!downloaderInfo) return;
  QString error;
  Fetchora::TaskMove::MoveRefusal refusal = Fetchora::TaskMove::MoveRefusal::none;
  // On failure, error holds the text for the log and refusal holds the reason the alert explains.
  const bool moved = Fetchora::TaskMove::moveInto(*downloaderInfo, folder, &error, &refusal);
  // The button shows the folder the download really goes to: the one that holds its work folder.
  const QString work = QDir::cleanPath(Fetchora::localPath(downloaderInfo->workFolderURL));
  if (moved) {
    destinationPath = QUrl::fromLocalFile(QDir::cleanPath(folder));
  } else if (!work.isEmpty() && work != QLatin1String(".")) {
    destinationPath = QUrl::fromLocalFile(QFileInfo(work).absolutePath());
  }
  setDestinationTitle();
  if (moved) return;
  LOG_ERROR_AT("destinationButtonAction(_:)", error);
  // The alert names the chosen folder, the work folder's own name and the folder the download
  // still goes to.
  OptionSheetSupport::destinationRefusedAlert(refusal, folder, QFileInfo(work).fileName(),
                                              destinationFolder());
}

void DownloadClipViewController::destinationOpenButtonAction() {
  OptionSheetSupport::revealFolder(this, destinationFolder(), "destinationOpenButtonAction(_:)");
}

// ---- Download and cancel
// ------------------------------------------------------------------------------------

std::optional<DownloaderVideoFormat> DownloadClipViewController::addedAudio(
    const DownloaderInfo& task, const DownloaderVideoFormat& chosen) {
  // With no audio streams, a video stream is downloaded alone.
  if (task.audioFormats.isEmpty()) return std::nullopt;
  const QString page = task.pageURL.toString();
  // A page whose address contains "youtube" or "facebook" always gets an audio stream added,
  // whatever the chosen stream says about its own sound.
  const bool soundApart = page.contains(QLatin1String("youtube")) || page.contains(QLatin1String("facebook"));
  // Elsewhere a stream keeps its own sound; one that has none, or may have none, would make a silent video.
  if (!soundApart && chosen.hasOwnAudio.value_or(false)) return std::nullopt;
  // The highest resolution, which is the bit rate for audio, wins, and the first one found keeps a
  // tie: 128, 160, 160 picks the first 160.
  const DownloaderVideoFormat* best = &task.audioFormats.first();
  for (const DownloaderVideoFormat& candidate : task.audioFormats) {
    if (candidate.resolution > best->resolution) best = &candidate;
  }
  return *best;
}

QString DownloadClipViewController::formatCodesOf(const DownloaderInfo& task,
                                                  const DownloaderVideoFormat& stream, bool video) {
  const std::optional<DownloaderVideoFormat> audio = video ? addedAudio(task, stream) : std::nullopt;
  // Worked: stream format A with added audio B gives "A,B"; an audio stream, or a video stream
  // with no added audio, gives "A".
  return audio ? stream.format + QLatin1Char(',') + audio->format : stream.format;
}

// Every code string the sheet can produce for this task, in stream order: each video stream with
// its added audio, then each audio stream alone.
QStringList DownloadClipViewController::offeredChoices(const DownloaderInfo& task) {
  QStringList choices;
  for (const DownloaderVideoFormat& stream : task.videoFormats) choices << formatCodesOf(task, stream, true);
  for (const DownloaderVideoFormat& stream : task.audioFormats) choices << formatCodesOf(task, stream, false);
  return choices;
}

void DownloadClipViewController::downloadButtonAction() {
  if (!clipDD_ || !downloaderInfo) return;
  EventTrackService::logCustomEvent(QStringLiteral("ClickDownload"));
  const qint64 row = clipDD_->selectedRow;
  // With no chosen row the user is told to pick a stream, and the sheet stays open.
  if (row < 0 || row >= clipDD_->filteredData.size()) {
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"),
                                 SwitchLanguageUtil::localizedString("format_download_title"),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
    return;
  }
  DownloaderInfo& task = *downloaderInfo;
  const DownloaderVideoFormat stream = clipDD_->filteredData.at(row);
  const QString codes = formatCodesOf(task, stream, isVideo);
  // Sizes below 1 count as unknown and add nothing: a 40 MB video with 3 MB of added audio gives
  // 43 MB, with unknown audio 40 MB, and with both unknown 0, stored below as -1.
  qint64 total = stream.size >= 1 ? stream.size : 0;
  std::optional<QString> video;
  std::optional<QString> audio;
  if (isVideo) {
    // The quality text comes from the stream's descript text, not its resolution number, so a page
    // that names no height shows "Unknown".
    video = DownloadClipDD::videoQualityText(stream.descript);
    if (const std::optional<DownloaderVideoFormat> best = addedAudio(task, stream)) {
      audio = QString::number(best->resolution) + QStringLiteral("kbps");
      if (best->size >= 1) total += best->size;
    }
  } else {
    audio = QString::number(stream.resolution) + QStringLiteral("kbps");
  }
  // The subtitle fields are written only when the box is ticked; otherwise the task keeps whatever
  // they held.
  if (isSelectSubtitle) {
    task.subtitleLanguage = selectedSubtitle;
    task.subtitleFormat = QStringLiteral("vtt");
  }
  task.formatCodes = codes;
  LOG_INFO_AT("downloadButtonAction(_:)",
              QStringLiteral("Chosen stream resolution: ") + QString::number(stream.resolution));
  task.videoQualityText = video.value_or(QString());
  task.audioQualityText = audio.value_or(QString());
  task.targetExtension = selectedFormat.toLower();
  task.expectedSize = total > 0 ? total : -1;

  // video holds a value only in video mode, so kind is "video" or "audio", with "/cc" added when
  // subtitles are taken; a missing quality reads "nil".
  QString kind = video ? QStringLiteral("video") : QStringLiteral("audio");
  QString qualities =
      video.value_or(QStringLiteral("nil")) + QLatin1Char(' ') + audio.value_or(QStringLiteral("nil"));
  if (isSelectSubtitle) {
    kind += QStringLiteral("/cc");
    qualities += QLatin1Char(' ') + selectedSubtitle;
  }
  EventTrackService::logCustomEvent(QStringLiteral("SelectDownloadItem"), task.pageURL.host(), kind,
                                    qualities, task.targetExtension);
  // One stream per comma-separated code: 2 for a video with added audio, otherwise 1.
  task.streamCount = static_cast<int>(task.formatCodes.split(QLatin1Char(',')).size());
  // true hands the filled task on; cancel passes false and leaves the task's download fields
  // unchanged.
  if (dismissAction) dismissAction(true);
}

void DownloadClipViewController::cancelButtonAction() {
  if (dismissAction) dismissAction(false);
}
