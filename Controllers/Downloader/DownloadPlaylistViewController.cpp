/*
 * Builds and runs the playlist option sheet. The constructor builds the views once. Each
 * viewWillAppear relabels and restyles them, then reloadRows pushes the current mode and quality
 * into a DownloadPlaylistDD, which is created on the first reload and kept. Row clicks and the
 * select-all toggle change each task's isSelected together with selectedFinders, then reload so
 * the check marks, counts and total follow. A type or quality choice also reloads, while a
 * container choice only relabels its button. Download and cancel mark tasks and answer
 * dismissAction, and a destination choice moves every task's work folder or none.
 */
#include "Controllers/Downloader/DownloadPlaylistViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "Components/LScroller.h"
#include "Components/PopupMenu.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/OptionSheetSupport.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/TaskMove.h"
#include "Fetchora/Process/LocalPath.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/EventTrackService.h"
#include "Services/LogAt.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// The one look shared by the type, container and quality button titles, so a title rewritten from
// anywhere matches the rest.
void styleOptionTitle(QPushButton* button, const QString& title) {
  OrnUITool::setTitleAttribute(button, title, "TextColor#3", "Font#12", OrnTextAlignment::left);
}

}  // namespace

DownloadPlaylistViewController::DownloadPlaylistViewController(QWidget* parent)
    : SuperViewController(parent),
      playlistTitle(SwitchLanguageUtil::localizedString("Download Playlist")),
      destinationPath(DownloaderService::DownloadSavePath()) {
  // Must come before the filters below, because buildViews is what creates the select-all label
  // and image they are installed on.
  buildViews();
  // One filter each for the life of the sheet: a click toggles once however often the sheet comes back.
  selectAllLabel_->installEventFilter(this);
  selectAllImage_->installEventFilter(this);
}

DownloadPlaylistViewController::~DownloadPlaylistViewController() = default;

void DownloadPlaylistViewController::buildViews() {
  using OptionSheetSupport::popupPanel;
  // The sheet has a fixed size; the table is the only part that stretches (factor 1 below) and
  // takes any height the other rows leave.
  setFixedSize(kWidth, kHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 20);
  outer->setSpacing(12);

  titleLabel_ = makePlainLabel(this);
  titleLabel_->setWordWrap(true);
  titleLabel_->setMaximumHeight(44);
  outer->addWidget(titleLabel_);

  auto* options = new QHBoxLayout;
  options->setSpacing(8);
  typeLabel_ = makePlainLabel(this);
  typeButtonView_ = popupPanel(this, typeButton_, 110);
  formatLabel_ = makePlainLabel(this);
  formatButtonView_ = popupPanel(this, formatButton_, 96);
  qualityLabel_ = makePlainLabel(this);
  qualityButtonView_ = popupPanel(this, qualityButton_, 110);
  options->addWidget(typeLabel_);
  options->addWidget(typeButtonView_);
  options->addStretch(1);
  options->addWidget(formatLabel_);
  options->addWidget(formatButtonView_);
  options->addStretch(1);
  options->addWidget(qualityLabel_);
  options->addWidget(qualityButtonView_);
  outer->addLayout(options);

  auto* selectAll = new QHBoxLayout;
  selectAll->setContentsMargins(10, 0, 0, 0);
  selectAll->setSpacing(10);
  selectAllImage_ = new QLabel(this);
  selectAllImage_->setFixedSize(16, 16);
  selectAllImage_->setCursor(Qt::PointingHandCursor);
  selectAllLabel_ = makePlainLabel(this);
  selectAllLabel_->setCursor(Qt::PointingHandCursor);
  selectAll->addWidget(selectAllImage_);
  selectAll->addWidget(selectAllLabel_);
  selectAll->addStretch(1);
  outer->addLayout(selectAll);

  // The table never takes focus and has a transparent background, so the sheet's own background
  // set in setupAppearance shows behind the rows.
  tableView_ = new QListView(this);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  tableView_->setFocusPolicy(Qt::NoFocus);
  tableView_->setMouseTracking(true);
  tableView_->viewport()->setCursor(Qt::PointingHandCursor);
  tableView_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  tableView_->viewport()->setAutoFillBackground(false);
  outer->addWidget(tableView_, 1);

  auto* counts = new QHBoxLayout;
  selectedLabel_ = makePlainLabel(this);
  totalLabel_ = makePlainLabel(this);
  counts->addWidget(selectedLabel_);
  counts->addStretch(1);
  counts->addWidget(totalLabel_);
  outer->addLayout(counts);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(12);
  destinationView_ = new QWidget(this);
  destinationView_->setFixedSize(240, 34);
  auto* destination = new QHBoxLayout(destinationView_);
  destination->setContentsMargins(10, 0, 6, 0);
  destination->setSpacing(6);
  destinationPopupButton_ =
      makeFlatButton(destinationView_, QStringLiteral("text-align: left; padding: 0; "));
  destinaitonOpenFolderButton_ = makeFlatButton(destinationView_, QStringLiteral("padding: 0; "));
  destinaitonOpenFolderButton_->setFixedSize(24, 24);
  destinaitonOpenFolderButton_->setIconSize(QSize(16, 16));
  destination->addWidget(destinationPopupButton_, 1);
  destination->addWidget(destinaitonOpenFolderButton_);
  cancelButton_ = makeFlatButton(this);
  cancelButton_->setFixedSize(110, 34);
  downloadButton_ = new KTButton(this);
  downloadButton_->setFixedSize(130, 34);
  bottom->addWidget(destinationView_);
  bottom->addStretch(1);
  bottom->addWidget(cancelButton_);
  bottom->addWidget(downloadButton_);
  outer->addLayout(bottom);

  // Matches the initial isVideo = true; viewWillDisappear writes the same text back.
  typeButton_->setText(QStringLiteral("Video"));
  // Each connection uses the sheet as its context, so it is dropped when the sheet is destroyed.
  connect(typeButton_, &QPushButton::clicked, this, [this] { typeButtonAction(); });
  connect(formatButton_, &QPushButton::clicked, this, [this] { formatButtonAction(); });
  connect(qualityButton_, &QPushButton::clicked, this, [this] { qualityButtonAction(); });
  connect(destinationPopupButton_, &QPushButton::clicked, this, [this] { destinaitonSelectAction(); });
  connect(destinaitonOpenFolderButton_, &QPushButton::clicked, this, [this] { destinationOpenAction(); });
  connect(downloadButton_, &QPushButton::clicked, this, [this] { downloadAction(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAction(); });
}

// Makes the plain select-all label and image act like one button. Events for any other object go
// to the base class unchanged.
bool DownloadPlaylistViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == selectAllLabel_.data() || watched == selectAllImage_.data()) {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton &&
          static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
        selectAllAction();
        // Consumed, so the label never handles the release itself.
        return true;
      }
    }
  }
  return SuperViewController::eventFilter(watched, event);
}

// ---- Appearing, disappearing and language
// -----------------------------------------------------------------------

void DownloadPlaylistViewController::viewWillAppear() {
  // Order matters: setupAppearance restyles the texts setupLanguage just wrote, and reloadRows
  // then overwrites the placeholder count that setupLanguage put in.
  SuperViewController::viewWillAppear();
  setupLanguage();
  setupAppearance();
  reloadRows();
}

void DownloadPlaylistViewController::viewWillDisappear() {
  SuperViewController::viewWillDisappear();
  // Resets the sheet for the next playlist, because the same controller is shown again. dataDD_
  // and its rows are kept; the next reload refills them from the new downloaderInfos.
  isVideo = true;
  styleOptionTitle(typeButton_, QStringLiteral("Video"));
  downloaderInfos.clear();
  qualitiesSet.clear();
  destinationPath = DownloaderService::DownloadSavePath();
  selectedFormat = QStringLiteral("mp4");
  selectedQuality = QStringLiteral("Best");
  selectedFinders.clear();
  isSelectAll = false;
}

void DownloadPlaylistViewController::languageDidChange() {
  setupLanguage();
  setupAppearance();
}

// ---- Set-up
// -------------------------------------------------------------------------------------------------

void DownloadPlaylistViewController::setupLanguage() {
  // Outside text, isolated: a direction override or a line break in the title stays inside it.
  titleLabel_->setText(OrnUITool::isolatedText(playlistTitle));
  // Converted as plain text, so markup characters in a playlist title appear literally in the
  // tooltip. The tooltip shows the whole title even when the 44-pixel height cuts the label off.
  titleLabel_->setToolTip(Qt::convertFromPlainText(titleLabel_->text()));
  typeLabel_->setText(SwitchLanguageUtil::localizedString("download_title") + QLatin1Char(':'));
  formatLabel_->setText(SwitchLanguageUtil::localizedString("Format") + QLatin1Char(':'));
  qualityLabel_->setText(SwitchLanguageUtil::localizedString("Quality") + QLatin1Char(':'));
  downloadButton_->setText(SwitchLanguageUtil::localizedString("download_title"));
  cancelButton_->setText(SwitchLanguageUtil::localizedString("cancel_title"));
  // Placeholders until the next reload writes the real count and total.
  selectedLabel_->setText(SwitchLanguageUtil::localizedString("Selected") + QStringLiteral(": 0/0"));
  totalLabel_->setText(SwitchLanguageUtil::localizedString("Total Size") + QStringLiteral(": 00 BB"));
}

// Shows CheckOn or CheckOff from isSelectAll alone; it reads no row's state.
void DownloadPlaylistViewController::setSelectAllImage() {
  selectAllImage_->setPixmap(
      NamedImage::named(isSelectAll ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"))
          .pixmap(QSize(16, 16)));
}

void DownloadPlaylistViewController::setupAppearance() {
  // Restyles whatever text setupLanguage left in the label, so setupLanguage has to run first to
  // keep the isolated title.
  OrnUITool::setTextAttribute(titleLabel_, titleLabel_->text(), "TextColor#3", "Font#14",
                              OrnTextAlignment::center);
  OrnUITool::setBackground(this, UIKey("BackgroundColor#3"), 0);
  // The window behind has the same colour: a hairline tells where the sheet ends.
  OrnUITool::setBorder(this, 1, getColor("LineViewColor"), 0);
  // These labels keep their current texts and only take the style again.
  for (QLabel* label : {typeLabel_.data(), formatLabel_.data(), qualityLabel_.data()}) {
    OrnUITool::setTextAttribute(label, label->text(), "TextColor#3", "Font#12", OrnTextAlignment::center);
  }
  for (QWidget* panel : {typeButtonView_.data(), formatButtonView_.data(), qualityButtonView_.data(),
                         destinationView_.data(), static_cast<QWidget*>(cancelButton_.data())}) {
    OrnUITool::setBackground(panel, UIKey("BackgroundColor#1"), 5);
  }
  for (QPushButton* button : {typeButton_.data(), formatButton_.data(), qualityButton_.data()}) {
    styleOptionTitle(button, button->text());
  }
  // Follows the toggle, so that a language change never shows "all checked" as unchecked.
  setSelectAllImage();
  OrnUITool::setTextAttribute(selectAllLabel_, SwitchLanguageUtil::localizedString("Select All"),
                              "TextColor#3", "Font#14", OrnTextAlignment::left);
  // The scroller is only replaced while it is not already an LScroller, so repeated showings and
  // language changes do not keep installing new ones.
  if (!qobject_cast<LScroller*>(tableView_->verticalScrollBar())) {
    tableView_->setVerticalScrollBar(new LScroller(tableView_));
  }
  for (QLabel* label : {selectedLabel_.data(), totalLabel_.data()}) {
    OrnUITool::setTextAttribute(label, label->text(), "TextColor#3", "Font#14", OrnTextAlignment::natural);
  }
  // The title is computed from destinationPath, which viewWillDisappear resets and
  // destinationChosen changes only after a successful move.
  OrnUITool::setTitleAttribute(destinationPopupButton_, OptionSheetSupport::destinationTitle(destinationPath),
                               "TextColor#1", "Font#14", OrnTextAlignment::left);
  destinaitonOpenFolderButton_->setIcon(NamedImage::named(QStringLiteral("bottomOpenFolder")));
  downloadButton_->setup(5);
  OrnUITool::setTitleAttribute(cancelButton_, cancelButton_->text(), "TextColor#1", "Font#14",
                               OrnTextAlignment::center);
}

// ---- Rows
// ---------------------------------------------------------------------------------------------------

void DownloadPlaylistViewController::reloadRows() {
  // The delegate is created once and is parented to the sheet. Its callbacks hold a QPointer, so a
  // call that arrives after the sheet is destroyed does nothing.
  if (!dataDD_) {
    QPointer<DownloadPlaylistViewController> self(this);
    dataDD_ = new DownloadPlaylistDD(
        {},
        [self](qint64 row) {
          if (self) self->selectRowAction(row);
        },
        [self](qint64 bytes) {
          if (self) self->sizeChangedAction(bytes);
        },
        this);
    dataDD_->setListView(tableView_);
  }
  // Rebuilt on every reload: the localised "Best" comes first, then the texts setInfos answers.
  // qualityButtonAction shows this list and popupMenuDidSelectedWithIndex indexes into it.
  qualitiesSet = QStringList{SwitchLanguageUtil::localizedString("Best")};
  // Set before setInfos, because setInfos recomputes each row's codes and size from isVideo and
  // filter.
  dataDD_->isVideo = isVideo;
  dataDD_->filter = selectedQuality;
  qualitiesSet += dataDD_->setInfos(downloaderInfos);
  // Counts checked ids against rows. For example, 3 ids in selectedFinders and 10 rows show
  // "Selected: 3/10".
  OrnUITool::setTextAttribute(selectedLabel_,
                              SwitchLanguageUtil::localizedString("Selected") + QStringLiteral(": ") +
                                  QString::number(selectedFinders.size()) + QLatin1Char('/') +
                                  QString::number(dataDD_->numberOfRows()),
                              "TextColor#3", "Font#14", OrnTextAlignment::left);
  // selectedFormat may be lower case after a reset ("mp4"), so it is shown in upper case to match
  // the menu's entries.
  styleOptionTitle(formatButton_, selectedFormat.toUpper());
  styleOptionTitle(qualityButton_, selectedQuality);
  // With nothing checked there is nothing to download.
  downloadButton_->setEnabled(!selectedFinders.isEmpty());
}

void DownloadPlaylistViewController::selectRowAction(qint64 row) {
  // Ignores a row index outside the delegate's tasks or a row with no task, so a stale click
  // changes nothing.
  if (!dataDD_ || row < 0 || row >= dataDD_->data.size() || !dataDD_->data.at(row)) return;
  DownloaderInfo& task = *dataDD_->data.at(row);
  // Only the value 1 counts as checked; any other value becomes 1 on the next click. The flag and
  // selectedFinders are always changed together.
  if (task.isSelected.load() == 1) {
    task.isSelected = 0;
    selectedFinders.remove(task.taskID);
  } else {
    task.isSelected = 1;
    selectedFinders.insert(task.taskID);
  }
  reloadRows();
}

void DownloadPlaylistViewController::sizeChangedAction(qint64 bytes) {
  OrnUITool::setTextAttribute(totalLabel_,
                              SwitchLanguageUtil::localizedString("Total Size") + QStringLiteral(": ") +
                                  Formatter::sizeText(static_cast<double>(bytes)),
                              "TextColor#3", "Font#14", OrnTextAlignment::right);
}

// Every row is set to the new flag, whatever its own state was. For example, with 2 of 5 rows
// checked and the flag off, one click checks all 5 and the next unchecks all 5.
void DownloadPlaylistViewController::selectAllAction() {
  if (!dataDD_) return;
  isSelectAll = !isSelectAll;
  setSelectAllImage();
  for (const auto& task : std::as_const(dataDD_->data)) {
    if (!task) continue;
    task->isSelected = isSelectAll ? 1 : 0;
    if (isSelectAll) {
      selectedFinders.insert(task->taskID);
    } else {
      selectedFinders.remove(task->taskID);
    }
  }
  reloadRows();
}

// ---- Popups
// -------------------------------------------------------------------------------------------------

void DownloadPlaylistViewController::typeButtonAction() {
  // The menu is stored so that popupMenuDidSelectedWithIndex can tell which button the answer
  // belongs to.
  typeMenu = OptionSheetSupport::showPopup(typeButtonView_, downloadType, this, false, 2);
}

void DownloadPlaylistViewController::formatButtonAction() {
  // The container list follows the mode: MP4 or MKV for video, MP3 or M4A for audio.
  formatMenu =
      OptionSheetSupport::showPopup(formatButtonView_, isVideo ? videoFormat : audioFormat, this, false, 2);
}

void DownloadPlaylistViewController::qualityButtonAction() {
  qualityMenu = OptionSheetSupport::showPopup(qualityButtonView_, qualitiesSet, this, false, 4);
}

void DownloadPlaylistViewController::popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) {
  // The three stored pointers are null once their menu has answered or has been destroyed. Without
  // this guard, a null popupMenu would match a cleared pointer.
  if (!popupMenu) return;
  const int i = static_cast<int>(index);
  if (popupMenu == typeMenu) {
    if (i < 0 || i >= downloadType.size()) return;
    // Index 0 of downloadType is "Video"; any other index in range means audio.
    isVideo = i == 0;
    styleOptionTitle(typeButton_, downloadType.at(i));
    typeMenu = nullptr;
    // A mode change resets the container to the new list's first entry and the quality to "Best".
    // The old quality text was built from the other mode's streams and would usually match none of
    // the new ones.
    selectedFormat = isVideo ? videoFormat.first() : audioFormat.first();
    selectedQuality = SwitchLanguageUtil::localizedString("Best");
    reloadRows();
  } else if (popupMenu == formatMenu) {
    const QStringList& containers = isVideo ? videoFormat : audioFormat;
    if (i < 0 || i >= containers.size()) return;
    // No reload here: rows, codes and sizes do not depend on the container. selectedFormat is only
    // written into the tasks at download.
    selectedFormat = containers.at(i);
    styleOptionTitle(formatButton_, selectedFormat);
    formatMenu = nullptr;
  } else if (popupMenu == qualityMenu) {
    if (i < 0 || i >= qualitiesSet.size()) return;
    // The reload moves every row's codes, size and the total to the new quality.
    selectedQuality = qualitiesSet.at(i);
    styleOptionTitle(qualityButton_, selectedQuality);
    qualityMenu = nullptr;
    reloadRows();
  }
}

// ---- Destination
// --------------------------------------------------------------------------------------------

void DownloadPlaylistViewController::destinaitonSelectAction() {
  // A chooser that answers after the sheet is gone finds self null and does nothing.
  QPointer<DownloadPlaylistViewController> self(this);
  OptionSheetSupport::chooseFolder(this, Fetchora::localPath(destinationPath), [self](const QString& folder) {
    if (self) self->destinationChosen(folder);
  });
}

void DownloadPlaylistViewController::destinationChosen(const QString& folder) {
  using Refusal = Fetchora::TaskMove::MoveRefusal;
  // Every task goes, or none: the downloads of one playlist share the one folder the button shows.
  QString error;
  // Two passes: every task is checked before any folder moves. For example, with 4 tasks and the
  // third refused by checkMove, nothing moves.
  Refusal refusal = Refusal::none;
  std::shared_ptr<DownloaderInfo> refused;
  for (const auto& task : std::as_const(downloaderInfos)) {
    if (!task) continue;
    refusal = Fetchora::TaskMove::checkMove(*task, folder, &error);
    if (refusal != Refusal::none) {
      refused = task;
      break;
    }
  }
  if (!refused) {
    QList<std::pair<std::shared_ptr<DownloaderInfo>, QString>> moved;  // each task and where it was
    for (const auto& task : std::as_const(downloaderInfos)) {
      if (!task) continue;
      // The folder that holds the work folder, taken before the move so that a rollback can move
      // the task back there.
      const QString from =
          QFileInfo(QDir::cleanPath(Fetchora::localPath(task->workFolderURL))).absolutePath();
      if (!Fetchora::TaskMove::moveInto(*task, folder, &error, &refusal)) {
        refused = task;
        break;
      }
      moved.append({task, from});
    }
    // A move that failed after the checks: the ones already moved go back.
    for (const auto& [task, from] : std::as_const(moved)) {
      QString back;
      if (refused && !Fetchora::TaskMove::moveInto(*task, from, &back)) {
        LOG_ERROR_AT("destinaitonSelectAction(_:)", back);
      }
    }
  }
  // The destination changes only when every task moved; the button title is refreshed either way.
  if (!refused) destinationPath = QUrl::fromLocalFile(QDir::cleanPath(folder));
  OrnUITool::setTitleAttribute(destinationPopupButton_, OptionSheetSupport::destinationTitle(destinationPath),
                               "TextColor#1", "Font#14", OrnTextAlignment::left);
  if (!refused) return;
  LOG_ERROR_AT("destinaitonSelectAction(_:)", error);
  // The alert names the refused task's work folder by its file name, along with the folder the
  // downloads still go to.
  OptionSheetSupport::destinationRefusedAlert(
      refusal, folder, QFileInfo(QDir::cleanPath(Fetchora::localPath(refused->workFolderURL))).fileName(),
      destinationPath);
}

void DownloadPlaylistViewController::destinationOpenAction() {
  OptionSheetSupport::revealFolder(this, destinationPath, "destinationOpenAction(_:)");
}

// ---- Download and cancel
// ------------------------------------------------------------------------------------

void DownloadPlaylistViewController::downloadAction() {
  // dataDD_ exists only after the first reload; without it no row's streams can be resolved.
  if (!dataDD_) {
    LOG_ERROR_AT("downloadAction(_:)", QStringLiteral("DD is Nil!"));
    return;
  }
  EventTrackService::logCustomEvent(QStringLiteral("ClickDownload"));
  // The click is still logged, but with no tasks the sheet neither writes anything nor answers.
  if (downloaderInfos.isEmpty()) return;
  // The first task's page host only labels the tracking event sent after a successful write.
  const QString host = downloaderInfos.first() ? downloaderInfos.first()->pageURL.host() : QString();

  // Only a task that is written is reported: one checked but left as it was would start with choices made for
  // another mode, or none. Checked tasks that have no stream for this mode and quality are named to the user.
  QList<std::pair<std::shared_ptr<DownloaderInfo>, DownloadPlaylistDD::ChosenStreams>> fetched;
  QStringList leftOut;
  for (qsizetype row = 0; row < downloaderInfos.size(); ++row) {
    const std::shared_ptr<DownloaderInfo>& task = downloaderInfos.at(row);
    if (!task || !selectedFinders.contains(task->taskID)) continue;
    // A task is resolved only when the delegate's row at the same index holds the same task
    // object. If downloaderInfos changed since the last reload, the task is left out and named in
    // the alert rather than written with another row's streams.
    const std::optional<DownloadPlaylistDD::ChosenStreams> chosen =
        row < dataDD_->data.size() && dataDD_->data.at(row) == task ? dataDD_->chosenStreams(row)
                                                                    : std::nullopt;
    if (chosen) {
      fetched.append({task, *chosen});
    } else {
      leftOut.append(OrnUITool::singleLineText(task->title));
    }
  }
  if (!leftOut.isEmpty()) {
    LOG_INFO_AT("downloadAction(_:)",
                QStringLiteral("No stream for this mode and quality: ") + leftOut.join(QStringLiteral(", ")));
    // Each title on a line of its own, isolated from our words and from the next title.
    QStringList shownLeftOut;
    for (const QString& title : std::as_const(leftOut)) shownLeftOut.append(OrnUITool::isolatedText(title));
    OrnUITool::singleButtonAlert(
        SwitchLanguageUtil::localizedString("playlist_left_out_title"),
        SwitchLanguageUtil::localizedString(isVideo ? "playlist_no_video_label" : "playlist_no_audio_label") +
            QLatin1Char('\n') + shownLeftOut.join(QLatin1Char('\n')),
        SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
    // Nothing that can be fetched: the sheet stays as it was, so that another mode or quality can be tried.
    if (fetched.isEmpty()) return;
  }

  QList<qint64> written;
  for (const auto& [task, chosen] : std::as_const(fetched)) {
    // Example: an audio stream of resolution 128 gives "128kbps". With no audio stream the text is
    // cleared.
    task->audioQualityText =
        chosen.audio ? QString::number(chosen.audio->resolution) + QStringLiteral("kbps") : QString();
    task->targetExtension = selectedFormat.toLower();
    if (chosen.video) {
      // Two streams when a separate audio stream is fetched, one when the video stream stands
      // alone.
      task->streamCount = chosen.audio ? 2 : 1;
      // A stream whose height nobody gave gets no "p" without a number.
      task->videoQualityText = chosen.video->resolution > 0
                                   ? QString::number(chosen.video->resolution) + QLatin1Char('p')
                                   : QStringLiteral("Unknown");
      // A total of 0 or less is stored as -1. In audio mode, by contrast, expectedSize is left
      // unchanged unless the audio size is known.
      const qint64 size = chosen.size();
      task->expectedSize = size > 0 ? size : -1;
    } else {
      task->streamCount = 1;
      task->videoQualityText.clear();
      if (chosen.audio && chosen.audio->size > 0) task->expectedSize = chosen.audio->size;
    }
    written.append(task->taskID);
  }
  // Unchecked tasks, left-out tasks and tasks skipped as null all end up canceled, so the caller
  // starts only the ids it receives.
  for (const auto& task : std::as_const(downloaderInfos)) {
    if (task && !written.contains(task->taskID)) task->state = DownloaderTaskState::canceled;
  }
  // Ids are answered in ascending order, whatever the rows' order was.
  std::sort(written.begin(), written.end());
  // A copy: the answer ends the sheet, which resets this screen.
  const auto dismiss = dismissAction;
  // Reached only when no task was checked, because a left-out-only list returned earlier. The
  // sheet then answers like cancel, after every task was marked canceled above.
  if (written.isEmpty()) {
    if (dismiss) dismiss(false, {});
    return;
  }
  EventTrackService::logCustomEvent(QStringLiteral("SelectDownloadItem"), host,
                                    isVideo ? QStringLiteral("video") : QStringLiteral("audio"),
                                    selectedQuality, selectedFormat);
  if (dismiss) dismiss(true, written);
}

void DownloadPlaylistViewController::cancelAction() {
  // Null tasks are skipped; every other task is marked canceled before the answer.
  for (const auto& task : std::as_const(downloaderInfos)) {
    if (task) task->state = DownloaderTaskState::canceled;
  }
  // A copy, as in downloadAction, because the answer may reset this screen while the function is
  // still being called.
  const auto dismiss = dismissAction;
  if (dismiss) dismiss(false, {});
}
