#include "Controllers/Downloader/DownloadingViewController.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <limits>

#include "Components/FolderPanel.h"
#include "Components/KTButton.h"
#include "Components/LScroller.h"
#include "Components/LinearProgressBar.h"
#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"  // before PopupMenu.h, which keeps one in a QPointer
#include "Components/ViewHelpers.h"
#include "Components/Window/ClipSheetWindow.h"
#include "Components/Window/MainWindow.h"
#include "Components/Window/PlaylistSheetWindow.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "Controllers/Downloader/DownloadPlaylistViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingCellView.h"
#include "Controllers/Downloader/DownloadingDetailDD.h"
#include "Controllers/Downloader/DownloadingRowPresenter.h"
#include "Controllers/ListCount.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Controllers/PageOpener.h"
#include "Controllers/WindowNavigation.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/SheetWorkAhead.h"
#include "Fetchora/Process/LocalPath.h"
#include "Fetchora/Process/TaskDisk.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "Platform/UserDefaults.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/DownloadProcessService.h"
#include "Services/EventTrackService.h"
#include "Services/LogAt.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/ServerWaitText.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/ToolFailure.h"

namespace {

const QString kDownloadPathKey = QStringLiteral("downloadPath");
constexpr int kLinkLimit = 32767;

// The home folder's standard places that the popup names, as "<home>/Downloads/" and so on.
QString homePlace(const QString& name) {
  return QDir::homePath() + QLatin1Char('/') + name + QLatin1Char('/');
}

// Refuses an edit that would make the text longer than a link may be; anything shorter is acceptable as
// typed, so that the field behaves as a plain one up to its limit.
class LinkLengthValidator : public QValidator {
 public:
  LinkLengthValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int& /*position*/) const override {
    return input.size() > limit_ ? Invalid : Acceptable;
  }

 private:
  int limit_;
};

QString cleanFolder(const QString& path) {
  return QDir::cleanPath(path);
}

// A folder name shown as a button title: "&" would be taken for a mnemonic.
QString buttonText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

const QMap<int, QString>& DownloadingViewController::menuTitles() {
  static const QMap<int, QString> titles{
      {0, QStringLiteral("downloaded_pause_title")}, {1, QStringLiteral("Resume")},
      {2, QStringLiteral("delete_title")},           {3, QStringLiteral("Copy URL")},
      {4, QStringLiteral("Go to Source Page")},
  };
  return titles;
}

DownloadingViewController::DownloadingViewController(QWidget* parent)
    : SuperViewController(parent), workAhead_(std::make_unique<Fetchora::SheetWorkAhead>()) {
  buildViews();
  // No analysis runs and no task is listed until the first reload.
  analyzeIndicator_->hide();
  itemCountLabel_->setText(QString());
}

// What was started ahead for this screen goes with it (workAhead_).
DownloadingViewController::~DownloadingViewController() = default;

void DownloadingViewController::buildViews() {
  setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* content = new QVBoxLayout;
  content->setContentsMargins(20, 16, 20, 8);
  content->setSpacing(12);
  outer->addLayout(content, 1);

  analyzeBarView_ = new QWidget(this);
  analyzeBarView_->setFixedHeight(60);
  auto* bar = new QHBoxLayout(analyzeBarView_);
  bar->setContentsMargins(16, 10, 12, 10);
  bar->setSpacing(12);
  analyzeLabel_ = new QLabel(analyzeBarView_);
  analyzeLabel_->setTextFormat(Qt::PlainText);
  analyzeLinkTextFieldView_ = new QWidget(analyzeBarView_);
  analyzeLinkTextFieldView_->setFixedHeight(36);
  auto* fieldLayout = new QHBoxLayout(analyzeLinkTextFieldView_);
  fieldLayout->setContentsMargins(12, 0, 12, 0);
  analyzeLinkTextField_ = new QLineEdit(analyzeLinkTextFieldView_);
  analyzeLinkTextField_->setFrame(false);
  fieldLayout->addWidget(analyzeLinkTextField_);
  analyzeStatusLabel_ = new QLabel(analyzeBarView_);
  analyzeStatusLabel_->setTextFormat(Qt::PlainText);
  analyzeStatusLabel_->hide();
  analyzeIndicator_ = new LoadingIndicator(analyzeBarView_);
  analyzeIndicator_->setFixedSize(20, 20);
  analyzeButton_ = new KTButton(analyzeBarView_);
  analyzeButton_->setFixedSize(110, 36);
  bar->addWidget(analyzeLabel_);
  bar->addWidget(analyzeLinkTextFieldView_, 1);
  bar->addWidget(analyzeStatusLabel_);
  bar->addWidget(analyzeIndicator_);
  bar->addWidget(analyzeButton_);
  content->addWidget(analyzeBarView_);

  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setWidgetResizable(true);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_ = new QWidget;
  tableLayout_ = new QVBoxLayout(tableView_);
  tableLayout_->setContentsMargins(0, 0, 0, 0);
  tableLayout_->setSpacing(0);
  tableLayout_->addStretch(1);
  scrollView_->setWidget(tableView_);
  scrollView_->setVerticalScrollBar(new LScroller(scrollView_));
  content->addWidget(scrollView_, 1);

  bottomView_ = new QWidget(this);
  bottomView_->setFixedHeight(52);
  auto* bottom = new QHBoxLayout(bottomView_);
  bottom->setContentsMargins(20, 10, 20, 10);
  bottom->setSpacing(10);
  outputLabel_ = new QLabel(bottomView_);
  outputLabel_->setTextFormat(Qt::PlainText);
  outputPopupButtonView_ = new QWidget(bottomView_);
  outputPopupButtonView_->setFixedSize(200, 30);
  auto* popupLayout = new QHBoxLayout(outputPopupButtonView_);
  popupLayout->setContentsMargins(8, 0, 8, 0);
  outputPopupButton_ = new QPushButton(outputPopupButtonView_);
  outputPopupButton_->setFlat(true);
  outputPopupButton_->setCursor(Qt::PointingHandCursor);
  outputPopupButton_->setLayoutDirection(Qt::RightToLeft);  // the arrow image after the title
  outputPopupButton_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));
  popupLayout->addWidget(outputPopupButton_);
  openFolderButton_ = new HoverButton(bottomView_);
  openFolderButton_->setFlat(true);
  openFolderButton_->setFixedSize(24, 24);
  openFolderButton_->setIconSize(QSize(16, 16));
  openFolderButton_->setCursor(Qt::PointingHandCursor);
  itemCountLabel_ = new QLabel(bottomView_);
  itemCountLabel_->setTextFormat(Qt::PlainText);
  resumeAllButton_ = new KTButton(bottomView_);
  resumeAllButton_->setFixedSize(120, 30);
  pauseAllButton_ = new KTButton(bottomView_);
  pauseAllButton_->setFixedSize(120, 30);
  bottom->addWidget(outputLabel_);
  bottom->addWidget(outputPopupButtonView_);
  bottom->addWidget(openFolderButton_);
  bottom->addStretch(1);
  bottom->addWidget(itemCountLabel_);
  bottom->addSpacing(6);
  bottom->addWidget(resumeAllButton_);
  bottom->addWidget(pauseAllButton_);
  outer->addWidget(bottomView_);

  itemCellMenu_ = new QMenu(this);
  for (auto it = menuTitles().cbegin(); it != menuTitles().cend(); ++it) {
    QAction* action = itemCellMenu_->addAction(it.value());
    action->setData(it.key());
  }
  const QList<QAction*> actions = itemCellMenu_->actions();
  connect(actions.at(0), &QAction::triggered, this, [this] { itemCellMenuPauseAction(); });
  connect(actions.at(1), &QAction::triggered, this, [this] { itemCellMenuResumeAction(); });
  connect(actions.at(2), &QAction::triggered, this, [this] { itemCellMenuDeleteAction(); });
  connect(actions.at(3), &QAction::triggered, this, [this] { itemCellMenuCopyURLAction(); });
  connect(actions.at(4), &QAction::triggered, this, [this] { itemCellMenuGoToSourcePageAction(); });

  connect(analyzeButton_, &QPushButton::clicked, this, [this] { analyzeAction(); });
  connect(analyzeLinkTextField_, &QLineEdit::returnPressed, this, [this] { analyzeAction(); });
  // A paste longer than a link may be is refused whole, before the field takes any of it: cut to the
  // field's length it would be a shorter, different link. The field's own limit is lifted so that the
  // check sees the whole text, and the user is told what happened.
  analyzeLinkTextField_->setMaxLength(std::numeric_limits<int>::max());
  analyzeLinkTextField_->setValidator(new LinkLengthValidator(kLinkLimit, analyzeLinkTextField_));
  connect(analyzeLinkTextField_, &QLineEdit::inputRejected, this,
          &DownloadingViewController::linkInputRejected, Qt::QueuedConnection);
  connect(outputPopupButton_, &QPushButton::clicked, this, [this] { outputPopupAction(); });
  connect(openFolderButton_, &QPushButton::clicked, this, [this] { openFolderAction(); });
  connect(resumeAllButton_, &QPushButton::clicked, this, [this] { resumeAllAction(); });
  connect(pauseAllButton_, &QPushButton::clicked, this, [this] { pauseAllAction(); });
  openFolderButton_->addHoverGestureRecognizer([this](bool hover) { setOpenFolderHover(hover); });
}

void DownloadingViewController::setOpenFolderHover(bool hover) {
  openFolderButton_->setIcon(NamedImage::named(hover ? QStringLiteral("bottomOpenFolderAlternate")
                                                     : QStringLiteral("bottomOpenFolder")));
  openFolderButton_->setIconSize(QSize(16, 16));
}

PopupMenu* DownloadingViewController::popupMenu() const {
  return qobject_cast<PopupMenu*>(popupMenu_.data());
}

std::shared_ptr<DownloadedInfoTable> DownloadingViewController::downloadedInfoTable() {
  if (!downloadedInfoTable_) {
    const QString folder = DataFolder::path();
    downloadedInfoTable_ = DownloadedInfoTable::shared(QUrl::fromLocalFile(folder), folder);
  }
  return downloadedInfoTable_;
}

std::shared_ptr<DownloadProcessService> DownloadingViewController::makeDownloadProcess(
    const std::shared_ptr<DownloaderInfo>& info) {
  if (!info) return nullptr;
  auto job = std::make_shared<DownloadProcessService>(info, this, this, downloadedInfoTable(), rowPresenter_);
  DownloadProcessService::bind(job);
  return job;
}

void DownloadingViewController::downloadDone() {
  QPointer<DownloadingViewController> self(this);
  Dispatch::main().async([self] {
    if (!self) return;
    QWidget* parent = self->parentWidget();
    if (auto* home = qobject_cast<DownloaderViewController*>(parent ? parent->parentWidget() : nullptr)) {
      home->showDoneBadge();
    }
    self->reloadList();
    self->workAhead_->downloadEnded();
  });
}

// ---- Link analysis
// ------------------------------------------------------------------------------------------

namespace {

// Only spaces and tabs: a line break inside or around the text is the user's and stays.
QString trimmedLink(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(text.at(start))) ++start;
  while (end > start && blank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

// A link as the usage events may carry it: never with the user name and password it may hold.
QString eventLink(const QString& link) {
  const QUrl url(link);
  return url.userInfo().isEmpty() ? link : url.adjusted(QUrl::RemoveUserInfo).toString();
}

// A server that did not answer is said as a download's row says it; any other failure is the link's.
void analysisFailedAlert(bool serverSilent) {
  const QString why = serverSilent ? ToolFailure::withCause(ToolFailure::Cause::noAnswer, {})
                                         .sentence(ToolFailure::Road::download)
                                         .text()
                                   : SwitchLanguageUtil::localizedString("download_analysis_error_title");
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("convert_fail_title"), why,
                               SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
}

// Removes a task's work folder, but for the note of a record still to write, which stays with the folder's
// owner mark for the next launch.
bool removeWorkFolder(const QUrl& folder, QString* error) {
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(Fetchora::localPath(folder), error);
  return disk && disk->removeAllButNote(error);
}

bool folderGone(const QUrl& folder) {
  const QFileInfo info(Fetchora::localPath(folder));
  return Fetchora::localPath(folder).isEmpty() || (!info.exists() && !info.isSymLink());
}

// A task given up before its download started: its work folder goes; once it has, so does the task, and what
// its analysis freed goes back to the system (a long stream's description, read, is hundreds of megabytes).
// One whose folder stays is kept listed, for the clean-up at quit.
void removeNeverStarted(const std::shared_ptr<DownloaderInfo>& task) {
  if (!task) return;
  QString error;
  if (!folderGone(task->workFolderURL) && !removeWorkFolder(task->workFolderURL, &error)) {
    LOG_ERROR_AT("analyzeLink()", error);
  }
  if (folderGone(task->workFolderURL)) {
    DownloaderService::removeTask(task);
    FreedMemory::giveBackSoon();
  }
}

}  // namespace

void DownloadingViewController::analyzeAction() {
  analyzeLink();
}

void DownloadingViewController::linkRefusedAlert(const char* why) {
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("convert_fail_title"),
                               SwitchLanguageUtil::localizedString(why),
                               SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
}

void DownloadingViewController::linkInputRejected() {
  // Typing or pasting past the limit: nothing was taken. A text set by the program itself is kept whole
  // (the field reports it too) and told at the analysis instead.
  if (analyzeLinkTextField_->text().size() > kLinkLimit) return;
  LOG_INFO_AT(
      "analyzeLink()",
      QStringLiteral("A text longer than %1 characters was not taken into the link field").arg(kLinkLimit));
  linkRefusedAlert("link_too_long_label");
}

void DownloadingViewController::setAnalyzingLook() {
  analyzeButton_->setText(SwitchLanguageUtil::localizedString("cancel_title"));
  analyzeButton_->updateBackground(true);
  analyzeIndicator_->show();
  analyzeIndicator_->startAnimation();
}

void DownloadingViewController::resetAnalyzeBar() {
  analyzeButton_->setText(SwitchLanguageUtil::localizedString("analyze_title"));
  analyzeButton_->updateBackground(false);
  analyzeIndicator_->stopAnimation();
  analyzeIndicator_->hide();
  showAnalyzeStatus({});
}

void DownloadingViewController::showAnalyzeStatus(const LocalizedText& status) {
  analyzeStatus_ = status;
  analyzeStatusLabel_->setText(status.text());
  analyzeStatusLabel_->setHidden(status.isEmpty());
}

DownloaderService::ServerWaitFunction DownloadingViewController::serverWaitShown(
    const QPointer<DownloadingViewController>& tab, const AnalysisTicket& ticket) {
  return [tab, ticket](std::optional<qint64> waitedSeconds) {
    if (ticket && ticket->load()) return;
    // What a download's row says while its server keeps it waiting, beside the spinner; nothing once an
    // answer came.
    const LocalizedText status = waitedSeconds ? ServerWaitText::of(*waitedSeconds) : LocalizedText();
    Dispatch::main().async([tab, ticket, status] {
      if (tab && !(ticket && ticket->load()) && !tab->analyzeIndicator_->isHidden()) {
        tab->showAnalyzeStatus(status);
      }
    });
  };
}

DownloaderService::AnalysisFunction DownloadingViewController::toolFailureNoted(
    const std::shared_ptr<std::atomic<bool>>& silent) {
  // Read as a download's failure is, so that a server's silence reads the same wherever it happens.
  return [silent](const QString& line) {
    if (line.startsWith(QLatin1String("ERROR:")) &&
        ToolFailure::fromLine(line).cause() == ToolFailure::Cause::noAnswer) {
      silent->store(true);
    }
  };
}

void DownloadingViewController::analyzeLink() {
  if (analyzeButton_->text() == SwitchLanguageUtil::localizedString("cancel_title")) {
    resetAnalyzeBar();
    if (analysis_) analysis_->store(true);
    workAhead_->analysisCancelled();
    return;
  }
  const QString link = trimmedLink(analyzeLinkTextField_->text());
  setAnalyzingLook();
  if (link.size() > kLinkLimit || !DownloaderService::isAcceptedLink(link)) {
    // The words follow what is wrong: a text that starts as a web link is told it is not a valid one (or too
    // long), never that it lacks what it has.
    const char* why = link.size() > kLinkLimit                                      ? "link_too_long_label"
                      : link.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ? "link_not_valid_label"
                                                                                    : "reenter_url_title";
    linkRefusedAlert(why);
    resetAnalyzeBar();
    return;
  }
  QString host = QUrl(link).host();
  if (host.isEmpty()) host = QStringLiteral("Unknown");
  EventTrackService::logCustomEvent(QStringLiteral("ClickAnalyze"), eventLink(link), host);

  if (link.contains(QLatin1String("youtube")) && link.contains(QLatin1String("list="))) {
    const int answer = OrnUITool::threeButtonAlert(
        SwitchLanguageUtil::localizedString("download_playlist_title"), QString(),
        SwitchLanguageUtil::localizedString("Download Clip"),
        SwitchLanguageUtil::localizedString("Download Playlist"),
        SwitchLanguageUtil::localizedString("cancel_title"), 1, QStringLiteral("AppIcon"), 2);
    if (answer == OrnUITool::kAlertFirstButtonReturn) {
      startClipAnalysis(link);
    } else if (answer == OrnUITool::kAlertSecondButtonReturn) {
      startPlaylistAnalysis(link);
    } else {
      resetAnalyzeBar();
      reloadList();
    }
    return;
  }
  startClipAnalysis(link);
}

void DownloadingViewController::startClipAnalysis(const QString& link) {
  const AnalysisTicket ticket = std::make_shared<std::atomic<bool>>(false);
  analysis_ = ticket;
  const QPointer<DownloadingViewController> self(this);
  const auto silent = std::make_shared<std::atomic<bool>>(false);
  workAhead_->clipLinkGiven(
      link,
      [self, ticket, link, silent](std::optional<qint64> taskID) {
        clipAnalysisFinished(self, ticket, link, taskID, silent->load());
      },
      toolFailureNoted(silent), serverWaitShown(self, ticket));
}

void DownloadingViewController::startPlaylistAnalysis(const QString& link) {
  const AnalysisTicket ticket = std::make_shared<std::atomic<bool>>(false);
  analysis_ = ticket;
  const QPointer<DownloadingViewController> self(this);
  const auto silent = std::make_shared<std::atomic<bool>>(false);
  workAhead_->playlistLinkGiven(
      link,
      [self, ticket, link, silent](const QList<int>& positions, const QString& title) {
        playlistAnalysisFinished(self, ticket, link, positions, title, silent->load());
      },
      toolFailureNoted(silent), serverWaitShown(self, ticket));
}

void DownloadingViewController::clipAnalysisFinished(const QPointer<DownloadingViewController>& tab,
                                                     const AnalysisTicket& ticket, const QString& link,
                                                     std::optional<qint64> taskID, bool serverSilent) {
  if (ticket && ticket->load()) return;
  const auto live = [tab, ticket] { return tab && !(ticket && ticket->load()); };
  Dispatch::main().async([tab, live] {
    if (live()) tab->resetAnalyzeBar();
  });
  if (!taskID) {
    EventTrackService::logCustomEvent(QStringLiteral("AnalyzeResult"), QStringLiteral("Failed"),
                                      eventLink(link));
    Dispatch::main().async([live, serverSilent] {
      if (live()) analysisFailedAlert(serverSilent);
    });
    return;
  }
  EventTrackService::logCustomEvent(QStringLiteral("AnalyzeResult"), QStringLiteral("Success"));
  std::shared_ptr<DownloaderInfo> task;
  for (const auto& candidate : DownloaderService::DownloaderingList()) {
    if (candidate && candidate->taskID == *taskID) {
      task = candidate;
      break;
    }
  }
  if (!task) return;
  Dispatch::main().async([tab, live, task] {
    if (live()) tab->presentClipSheet(task);
  });
}

void DownloadingViewController::playlistAnalysisFinished(const QPointer<DownloadingViewController>& tab,
                                                         const AnalysisTicket& ticket, const QString& link,
                                                         const QList<int>& positions, const QString& title,
                                                         bool serverSilent) {
  if (ticket && ticket->load()) return;
  const auto live = [tab, ticket] { return tab && !(ticket && ticket->load()); };
  // Positions in the task list, not task ids; one that names no task is passed over.
  const QList<std::shared_ptr<DownloaderInfo>> list = DownloaderService::DownloaderingList();
  QList<std::shared_ptr<DownloaderInfo>> tasks;
  for (const int position : positions) {
    if (position >= 0 && position < list.size() && list.at(position)) tasks.append(list.at(position));
  }
  if (!tasks.isEmpty()) {
    EventTrackService::logCustomEvent(QStringLiteral("AnalyzeResult"), QStringLiteral("Success"));
    Dispatch::main().async([tab, live, tasks, title] {
      if (live()) tab->presentPlaylistSheet(tasks, title);
    });
    return;
  }
  Dispatch::main().async([tab, live, link, serverSilent] {
    if (!live()) return;
    EventTrackService::logCustomEvent(QStringLiteral("AnalyzeResult"), QStringLiteral("Failed"),
                                      eventLink(link));
    // The bar says no more that it waits, before the alert, which waits for the user.
    if (tab) tab->showAnalyzeStatus({});
    analysisFailedAlert(serverSilent);
    if (tab) tab->resetAnalyzeBar();
  });
}

// ---- The option sheets
// --------------------------------------------------------------------------------------

DownloadClipViewController* DownloadingViewController::clipViewController() {
  if (!clipViewController_) {
    clipViewController_ = new DownloadClipViewController(this);
    clipViewController_->hide();
  }
  return clipViewController_;
}

ClipSheetWindow* DownloadingViewController::clipSheet() const {
  return clipSheet_;
}

PlaylistSheetWindow* DownloadingViewController::playlistSheet() const {
  return playlistSheet_;
}

QWidget* DownloadingViewController::hostWindow() {
  if (!isVisible()) {
    QWidget* parent = parentWidget();
    if (auto* home = qobject_cast<DownloaderViewController*>(parent ? parent->parentWidget() : nullptr)) {
      home->switchTab(0);
    }
  }
  if (QWidget* host = window(); host && host->isVisible()) return host;
  // Closed, or never placed in a window: the downloader window is brought forward and takes the sheet.
  WindowNavigation& navigation = WindowNavigation::current();
  navigation.showDownloader();
  if (QWidget* host = window(); host && host->isVisible()) return host;
  QWidget* host = navigation.downloaderWindow();
  return host && host->isVisible() ? host : nullptr;
}

void DownloadingViewController::releaseSheet(QWidget* screen, QWidget* sheet) {
  // The screen outlives its sheet: it goes back to the tab, hidden, until the next sheet takes it.
  if (screen && screen->parentWidget() != this) {
    screen->hide();
    screen->setParent(this);
  }
  if (sheet) sheet->deleteLater();
}

void DownloadingViewController::presentClipSheet(const std::shared_ptr<DownloaderInfo>& info) {
  if (!info) return;
  reloadList();
  makeDownloadProcess(info);

  auto* sheet = new ClipSheetWindow;
  sheet->setFixedSize(DownloadClipViewController::kWidth, DownloadClipViewController::kHeight);
  DownloadClipViewController* controller = clipViewController();
  controller->downloaderInfo = info;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller);
  controller->show();

  QWidget* host = hostWindow();
  if (!host) {
    // As if the sheet had been cancelled: nothing of the task stays.
    LOG_ERROR_AT("analyzeLink()", QStringLiteral("No window to show the option sheet on"));
    releaseSheet(clipViewController_, sheet);
    clipViewController_->downloaderInfo.reset();
    workAhead_->sheetClosed();
    DownloadProcessService::unbind(*info);
    DownloaderService::abandonTask(info, {});
    removeNeverStarted(info);
    return;
  }
  sheet->setRootWindow(host);
  const QPointer<DownloadingViewController> self(this);
  controller->dismissAction = [self](bool download) {
    if (self) self->clipSheetDismissed(download);
  };
  controller->choiceAction = [self](const QString& formatCodes) {
    if (self) self->workAhead_->choiceMade(formatCodes);
  };
  clipSheet_ = sheet;
  clipTask_ = info;
  workAhead_->sheetShown(info, DownloadClipViewController::offeredChoices(*info));
  // Escape or a close from the window manager ends the sheet like its cancel button.
  connect(sheet, &QDialog::rejected, this, [self, sheet] {
    if (self && self->clipSheet_ == sheet) self->clipSheetDismissed(false);
  });
  sheet->open();
}

void DownloadingViewController::clipSheetDismissed(bool download) {
  const QPointer<ClipSheetWindow> sheet = clipSheet_;
  const std::shared_ptr<DownloaderInfo> task = clipTask_;
  clipSheet_ = nullptr;
  clipTask_.reset();
  if (sheet) sheet->accept();
  releaseSheet(clipViewController_, sheet);
  // The screen waits for the next sheet without the last task: one given up must not stay for it.
  if (clipViewController_) {
    clipViewController_->downloaderInfo.reset();
    clipViewController_->choiceAction = nullptr;
  }
  // The downloaders that waited for the sheet go with it, but for those its task's start takes over.
  if (!task) {
    workAhead_->sheetClosed();
    return;
  }
  if (download) {
    task->setDoneDelegate(this, this);
    workAhead_->download(task);
    Dispatch::global(Dispatch::QoS::Utility).async([] { DownloaderService::autoStartNext(); });
    reloadList();
    return;
  }
  workAhead_->sheetClosed();
  DownloaderService::abandonTask(task, {});
  // The job bound for the sheet never runs.
  DownloadProcessService::unbind(*task);
  // What the analysis freed goes back to the system whatever becomes of the folder.
  FreedMemory::giveBackSoon();
  const QFileInfo folder(Fetchora::localPath(task->workFolderURL));
  if (Fetchora::localPath(task->workFolderURL).isEmpty() || (!folder.exists() && !folder.isSymLink())) {
    DownloaderService::removeTask(task);
    return;
  }
  QString error;
  if (removeWorkFolder(task->workFolderURL, &error)) {
    moveTaskState(task->state, DownloaderTaskState::canceled);
    DownloaderService::removeTask(task);
    reloadList();
  } else {
    LOG_INFO_AT("analyzeLink()", error);
  }
}

DownloadPlaylistViewController* DownloadingViewController::playlistViewController() {
  if (!playlistViewController_) {
    playlistViewController_ = new DownloadPlaylistViewController(this);
    playlistViewController_->hide();
  }
  return playlistViewController_;
}

void DownloadingViewController::presentPlaylistSheet(const QList<std::shared_ptr<DownloaderInfo>>& infos,
                                                     const QString& title) {
  if (playlistSheet_) playlistSheetDismissed(false, {});
  auto* sheet = new PlaylistSheetWindow;
  sheet->setFixedSize(DownloadPlaylistViewController::kWidth, DownloadPlaylistViewController::kHeight);
  DownloadPlaylistViewController* controller = playlistViewController();
  controller->downloaderInfos = infos;
  controller->playlistTitle = title;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller);
  controller->show();

  playlistSheet_ = sheet;
  playlistInfos_ = infos;
  QWidget* host = hostWindow();
  if (!host) {
    LOG_ERROR_AT("analyzeLink()", QStringLiteral("No window to show the playlist sheet on"));
    for (const auto& info : infos) {
      if (info) info->state = DownloaderTaskState::canceled;
    }
    playlistSheetDismissed(false, {});
    return;
  }
  sheet->setRootWindow(host);
  const QPointer<DownloadingViewController> self(this);
  controller->dismissAction = [self](bool download, const QList<qint64>& taskIDs) {
    if (self) self->playlistSheetDismissed(download, taskIDs);
  };
  // Escape or a close from the window manager ends the sheet like its cancel button: every task canceled.
  // The sheet is hidden by then, and its screen has already let go of the tasks: the tab marks its own.
  connect(sheet, &QDialog::rejected, this, [self, sheet] {
    if (!self || self->playlistSheet_ != sheet) return;
    for (const auto& info : std::as_const(self->playlistInfos_)) {
      if (info) info->state = DownloaderTaskState::canceled;
    }
    self->playlistSheetDismissed(false, {});
  });
  sheet->open();
}

void DownloadingViewController::playlistSheetDismissed(bool download, const QList<qint64>& taskIDs) {
  const QPointer<PlaylistSheetWindow> sheet = playlistSheet_;
  const QList<std::shared_ptr<DownloaderInfo>> infos = playlistInfos_;
  playlistSheet_ = nullptr;
  playlistInfos_.clear();
  if (sheet) sheet->accept();
  releaseSheet(playlistViewController_, sheet);
  resetAnalyzeBar();
  if (download) {
    reloadList();
    for (const auto& info : infos) startDownload(info, taskIDs);
    Dispatch::global(Dispatch::QoS::Utility).async([] { DownloaderService::autoStartNext(); });
  } else {
    DownloaderService::interruptJson();
    for (const auto& info : infos) DownloaderService::abandonTask(info, {});
    Dispatch::global(Dispatch::QoS::Utility).async([infos] {
      for (const auto& info : infos) removeNeverStarted(info);
    });
  }
  // After the downloads' start: what the next link may use waits for them.
  workAhead_->sheetClosed();
  reloadList();
}

void DownloadingViewController::startDownload(const std::shared_ptr<DownloaderInfo>& info,
                                              const QList<qint64>& taskIDs) {
  if (!info) return;
  // A task the sheet gave up on keeps stale choices: it is handled like one never chosen.
  if (taskIDs.contains(info->taskID) && info->state.load() != DownloaderTaskState::canceled) {
    makeDownloadProcess(info);
    info->setDoneDelegate(this, this);
    DownloaderService::fileFormatDownload(info);
    return;
  }
  DownloaderService::abandonTask(info, {});
  removeNeverStarted(info);
}

// ---- Appearing, texts, looks
// --------------------------------------------------------------------------------

void DownloadingViewController::viewWillAppear() {
  loadDefaultFolder();
  setupLanguage();
  setupAppearance();
  // By the time a link is pasted, the analysis's tool has started and waits for it. It goes with the window,
  // not with this tab: a look at the finished tab and back keeps it rather than starting the tool again, and
  // a window closed on the finished tab, where this tab hears of nothing, still ends it.
  workAhead_->barShown();
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
}

bool DownloadingViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Hide && !event->spontaneous()) {
    workAhead_->windowHidden();
  }
  return SuperViewController::eventFilter(watched, event);
}

void DownloadingViewController::languageDidChange() {
  loadDefaultFolder();
  setupLanguage();
  setupAppearance();
  // The rows and the count say their words again now, not when a job next writes them: a row waiting in
  // line or paused may not be written again for a long time.
  if (tableDD_) tableDD_->languageDidChange();
  showItemCount();
}

void DownloadingViewController::loadDefaultFolder() {
  titles = {QStringLiteral("downloads"), QStringLiteral("desktop"), QStringLiteral("documents"),
            QStringLiteral("browse")};
  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  defaultDownloadedPath.reset();
  if (!movies.isEmpty()) {
    defaultDownloadedPath = cleanFolder(movies) + QLatin1Char('/') +
                            SettingInfo::value(QStringLiteral("main_title")) + QStringLiteral("/Downloaded/");
  }
  const std::optional<QString> stored = UserDefaults::standard().string(kDownloadPathKey);
  const QString storedPath = stored ? QUrl(*stored).toLocalFile() : QString();
  if (!storedPath.isEmpty()) {
    DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(storedPath));
  } else if (defaultDownloadedPath) {
    DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(*defaultDownloadedPath));
  }
}

void DownloadingViewController::setOutputTitle(const QString& title) {
  // Long folder names lose their head, so that the end of the name stays readable.
  const QFontMetrics metrics(getFont("Font#14"));
  const int room = std::max(40, outputPopupButtonView_->width() - 36);
  const QString shown = metrics.elidedText(title, Qt::ElideLeft, room);
  OrnUITool::setTitleAttribute(outputPopupButton_, buttonText(shown), "TextColor#3", "Font#14",
                               OrnTextAlignment::left);
}

void DownloadingViewController::setupLanguage() {
  OrnUITool::setTextAttribute(analyzeLabel_, SwitchLanguageUtil::localizedString("url_title"), "TextColor#1",
                              "Font#16");
  analyzeButton_->setText(analyzeIndicator_->isHidden()
                              ? SwitchLanguageUtil::localizedString("analyze_title")
                              : SwitchLanguageUtil::localizedString("cancel_title"));
  analyzeStatusLabel_->setText(analyzeStatus_.text());
  OrnUITool::setTextAttribute(outputLabel_, SwitchLanguageUtil::localizedString("output_title"),
                              "TextColor#1", "Font#14", OrnTextAlignment::left);

  const QString save = cleanFolder(DownloaderService::DownloadSavePath().toLocalFile());
  QString title;
  if (save == cleanFolder(homePlace(QStringLiteral("Downloads")))) {
    title = SwitchLanguageUtil::localizedString("downloads_title");
  } else if (save == cleanFolder(homePlace(QStringLiteral("Desktop")))) {
    title = SwitchLanguageUtil::localizedString("desktop_title");
  } else if (save == cleanFolder(homePlace(QStringLiteral("Documents")))) {
    title = SwitchLanguageUtil::localizedString("documents_title");
  } else {
    title = QFileInfo(save).fileName();
  }
  setOutputTitle(title);

  pauseAllButton_->setText(SwitchLanguageUtil::localizedString("pause_all_title"));
  resumeAllButton_->setText(SwitchLanguageUtil::localizedString("resume_all_title"));
  for (QAction* action : itemCellMenu_->actions()) {
    action->setText(SwitchLanguageUtil::localizedString(menuTitles().value(action->data().toInt())));
  }
}

void DownloadingViewController::setupAppearance() {
  OrnUITool::setBackground(this, UIKey("BackgroundColor#3"), 0);
  OrnUITool::setBackground(bottomView_, UIKey("BackgroundColor#2"), 0);
  // Set once: setting a style sheet polishes every row below it again, which gives each label back the
  // colours it had when it was first polished and drops those its job gave it since.
  const QString clear = QStringLiteral("QScrollArea { background: transparent; }");
  if (scrollView_->styleSheet() != clear) scrollView_->setStyleSheet(clear);
  scrollView_->viewport()->setAutoFillBackground(false);
  tableView_->setAutoFillBackground(false);
  OrnUITool::setBackground(analyzeBarView_, UIKey("BackgroundColor#1"), 5);
  OrnUITool::setBackground(analyzeLinkTextFieldView_, QColor::fromRgbF(1, 1, 1, 0.1), 10);

  OrnUITool::setTextAttribute(analyzeLabel_, analyzeLabel_->text(), "TextColor#1", "Font#16");
  QPalette field = analyzeLinkTextField_->palette();
  field.setColor(QPalette::Text, getColor("TextColor#1"));
  field.setColor(QPalette::Base, Qt::transparent);
  analyzeLinkTextField_->setPalette(field);
  analyzeLinkTextField_->setFont(getFont("Font#14"));
  analyzeLinkTextField_->setAttribute(Qt::WA_MacShowFocusRect, false);
  if (analyzeLinkTextField_->text().isEmpty()) {
    OrnUITool::setPlaceholderAttribute(analyzeLinkTextField_,
                                       SwitchLanguageUtil::localizedString("url_placeholder"), "TextColor#1",
                                       "Font#14");
  }
  analyzeButton_->setup(5);
  // The set-up gives the button its resting look: while an analysis runs it keeps the analysing one.
  if (!analyzeIndicator_->isHidden()) analyzeButton_->updateBackground(true);
  tint(analyzeIndicator_, getColor("AnalyzeIndicatorColor"));
  analyzeStatusLabel_->setFont(getFont("Font#12"));
  QPalette status = analyzeStatusLabel_->palette();
  status.setColor(QPalette::WindowText, getColor("TextColor#1"));
  analyzeStatusLabel_->setPalette(status);

  OrnUITool::setTextAttribute(outputLabel_, outputLabel_->text(), "TextColor#1", "Font#14",
                              OrnTextAlignment::left);
  OrnUITool::setBackground(outputPopupButtonView_, UIKey("BackgroundColor#1"), 5);
  outputPopupButton_->setIcon(NamedImage::named(QStringLiteral("popupArrow")));
  outputPopupButton_->setIconSize(QSize(8, 5));
  OrnUITool::setTitleAttribute(outputPopupButton_, outputPopupButton_->text(), "TextColor#3", "Font#14",
                               OrnTextAlignment::left);
  openFolderButton_->setIcon(NamedImage::named(QStringLiteral("bottomOpenFolder")));
  openFolderButton_->setIconSize(QSize(16, 16));

  pauseAllButton_->setup(5);
  resumeAllButton_->setup(5);
  itemCountLabel_->setFont(getFont("Font#14"));
  QPalette count = itemCountLabel_->palette();
  count.setColor(QPalette::WindowText, getColor("TextColor#1"));
  itemCountLabel_->setPalette(count);
}

// ---- The list
// -----------------------------------------------------------------------------------------------

void DownloadingViewController::connectRow(DownloadingCellView* cell) {
  if (!cell || cell->property("quillonConnected").toBool()) return;
  cell->setProperty("quillonConnected", true);
  connect(cell, &DownloadingCellView::pauseClicked, this, &DownloadingViewController::pauseButtonAction);
  connect(cell, &DownloadingCellView::deleteClicked, this,
          &DownloadingViewController::itemDeleteButtonAction);
  cell->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(cell, &QWidget::customContextMenuRequested, this,
          [this, cell](const QPoint& position) { showItemCellMenu(cell, cell->mapToGlobal(position)); });
}

void DownloadingViewController::reloadList() {
  if (!tableDD_) {
    QPointer<DownloadingViewController> self(this);
    tableDD_ = new DownloadingDetailDD(
        {},
        [self](qint64 taskID) {
          if (self) self->deleteRowTask(taskID);
        },
        this);
    tableDD_->controller = this;
    tableDD_->setListView(tableView_, tableLayout_);
    rowPresenter_ = std::make_shared<DownloadingRowPresenter>(tableDD_);
  }
  tableDD_->reload(DownloaderService::DownloaderingList());
  for (const auto& cell : std::as_const(tableDD_->rowCell)) connectRow(cell);
  showItemCount();
}

void DownloadingViewController::showItemCount() {
  const int n = tableDD_ ? static_cast<int>(tableDD_->filterFiles.size()) : 0;
  itemCountLabel_->setHidden(n == 0);
  itemCountLabel_->setText(ListCount::itemsText(n));
}

void DownloadingViewController::deleteRowTask(qint64 taskID) {
  std::shared_ptr<DownloaderInfo> task;
  for (const auto& candidate : DownloaderService::DownloaderingList()) {
    if (candidate->taskID == taskID) {
      task = candidate;
      break;
    }
  }
  if (!task) {
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("warn_label"),
                                 QStringLiteral("Unknown Error Occured. No such task ..."),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
    return;
  }
  // First of all: from here on no step of the job merges, records or fails this task.
  moveTaskState(task->state, DownloaderTaskState::canceled);
  if (const auto handle = std::atomic_load(&task->converterTask)) {
    handle->cancelMarker = -1;
    handle->resultMarker = -1;
  }
  const qint64 number = task->converterProcessID.load();
  if (number != 0) {
    const auto runs = ConverterService::taskInfo();
    if (const auto run = runs.find(number); run != runs.end() && run->second) run->second->interrupt();
  }
  // The work folder goes once nothing of the task runs any more: neither its downloader nor its ffmpeg.
  // The job may be renaming the task's target on its thread right now: only the work folder is read here,
  // which never changes once the download has started.
  const QUrl work = task->workFolderURL;
  DownloaderService::abandonTask(task, [task, work, number] {
    Dispatch::main().async([task, work, number] { removeWorkFolderWhenIdle(task, work, number); });
  });
  if (tableDD_) tableDD_->removeRow(taskID);
  reloadList();
}

void DownloadingViewController::removeWorkFolderWhenIdle(const std::shared_ptr<DownloaderInfo>& task,
                                                         const QUrl& work, qint64 converterRun) {
  if (converterRun != 0 && ConverterService::taskInfo().count(converterRun) > 0) {
    QTimer::singleShot(100, qApp,
                       [task, work, converterRun] { removeWorkFolderWhenIdle(task, work, converterRun); });
    return;
  }
  Dispatch::global(Dispatch::QoS::Utility).async([task, work] {
    const QFileInfo info(Fetchora::localPath(work));
    QString error;
    if ((info.exists() || info.isSymLink()) && !removeWorkFolder(work, &error)) {
      // Kept listed, for the clean-up at quit to try again.
      LOG_ERROR_AT("deleteRowTask(_:)", error);
      return;
    }
    // Nothing of the deleted task runs or stays on disk: nothing of it stays in memory either.
    Dispatch::main().async([task] { DownloadProcessService::release(task); });
  });
}

// ---- Row buttons and the context menu
// -----------------------------------------------------------------------

void DownloadingViewController::pauseButtonAction(DownloadingCellView* sender) {
  if (!sender || !sender->pauseButton() || !sender->pauseButton()->status() || !tableDD_) return;
  const std::shared_ptr<DownloaderInfo> task = sender->row ? tableDD_->taskAt(*sender->row) : nullptr;
  if (!task || task != sender->info) return;
  switch (task->state.load()) {
    case DownloaderTaskState::running:
    case DownloaderTaskState::waiting:
    case DownloaderTaskState::resuming:
      // One waiting in line is held there, as the menu's pause holds it.
      if (task->pauseHandler) task->pauseHandler();
      break;
    case DownloaderTaskState::suspended:
      if (task->resumeHandler) task->resumeHandler();
      break;
    default:
      break;
  }
}

void DownloadingViewController::itemDeleteButtonAction(DownloadingCellView* sender) {
  if (!sender || !tableDD_ || !sender->row) return;
  if (const auto task = tableDD_->taskAt(*sender->row)) deleteRowTask(task->taskID);
}

std::shared_ptr<DownloaderInfo> DownloadingViewController::clickedTask() const {
  // The list may have changed while the menu was open (a task ended, another was added): the action is for
  // the task that was clicked, or for none once that task has left the list.
  if (!tableDD_ || !clickedTaskID_) return nullptr;
  for (const auto& task : std::as_const(tableDD_->categories)) {
    if (task && task->taskID == *clickedTaskID_) return task;
  }
  return nullptr;
}

void DownloadingViewController::menuNeedsUpdate(int row) {
  clickedRow_ = row;
  const auto clicked = tableDD_ ? tableDD_->taskAt(row) : nullptr;
  clickedTaskID_ = clicked ? std::optional<qint64>(clicked->taskID) : std::nullopt;
  const auto task = clickedTask();
  if (!task) return;
  const QList<QAction*> actions = itemCellMenu_->actions();
  QAction* pause = actions.at(0);
  QAction* resume = actions.at(1);
  switch (task->state.load()) {
    case DownloaderTaskState::failed:
    case DownloaderTaskState::canceled:
    case DownloaderTaskState::succeeded:
      pause->setEnabled(false);
      resume->setEnabled(false);
      break;
    case DownloaderTaskState::suspended:
      pause->setEnabled(false);
      resume->setEnabled(true);
      break;
    default:
      pause->setEnabled(true);
      resume->setEnabled(false);
      break;
  }
}

void DownloadingViewController::showItemCellMenu(DownloadingCellView* cell, const QPoint& position) {
  if (!cell || !cell->row) return;
  menuNeedsUpdate(*cell->row);
  if (clickedTask()) itemCellMenu_->exec(position);
}

void DownloadingViewController::itemCellMenuPauseAction() {
  if (const auto task = clickedTask(); task && task->pauseHandler) task->pauseHandler();
}

void DownloadingViewController::itemCellMenuResumeAction() {
  if (const auto task = clickedTask(); task && task->resumeHandler) task->resumeHandler();
}

void DownloadingViewController::itemCellMenuDeleteAction() {
  if (const auto task = clickedTask()) deleteRowTask(task->taskID);
}

void DownloadingViewController::itemCellMenuCopyURLAction() {
  const auto task = clickedTask();
  if (!task) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(task->pageURL.toString(QUrl::FullyEncoded));
}

void DownloadingViewController::itemCellMenuGoToSourcePageAction() {
  const auto task = clickedTask();
  if (!task) return;
  PageOpener::open(task->pageURL, "itemCellMenuGoToSourcePageAction(_:)");
}

// ---- Bottom bar
// ---------------------------------------------------------------------------------------------

void DownloadingViewController::pauseAllAction() {
  // The waiting tasks are held first: pausing a running one frees its slot, and a task still waiting would
  // take it.
  const QList<std::shared_ptr<DownloaderInfo>> tasks = DownloaderService::DownloaderingList();
  for (const auto& task : tasks) {
    const auto state = task->state.load();
    if ((state == DownloaderTaskState::waiting || state == DownloaderTaskState::resuming) &&
        task->pauseHandler) {
      task->pauseHandler();
    }
  }
  for (const auto& task : tasks) {
    if (task->state.load() == DownloaderTaskState::running && task->pauseHandler) task->pauseHandler();
  }
}

void DownloadingViewController::resumeAllAction() {
  if (!tableDD_) return;
  for (const auto& task : std::as_const(tableDD_->filterFiles)) {
    if (task->finishedStreamCount.load() != task->streamCount.load() &&
        task->state.load() == DownloaderTaskState::suspended && task->resumeHandler) {
      task->resumeHandler();
    }
  }
}

void DownloadingViewController::openFolderAction() {
  EventTrackService::logCustomEvent(QStringLiteral("OpenOutput"));
  const QString path = DownloaderService::DownloadSavePath().toLocalFile();
  Workspace::reveal(path, this, [path](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    const QString why = SwitchLanguageUtil::localizedString("open_file_error_title");
    LOG_ERROR_AT("openFolderAction(_:)", path + QStringLiteral(" - ") + why + QStringLiteral(" (") +
                                             outcome.reason + QLatin1Char(')'));
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"), why,
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

// ---- Download folder
// ----------------------------------------------------------------------------------------

void DownloadingViewController::outputPopupAction() {
  QStringList shown;
  for (const QString& title : std::as_const(titles)) {
    shown.append(SwitchLanguageUtil::localizedString(title + QStringLiteral("_title")));
  }
  popupMenu_ =
      PopupMenu::show(outputPopupButtonView_, shown, std::nullopt, this, outputPopupButtonView_->width(),
                      [](PopupMenu* menu) { applyScreenListStyle(menu); });
}

void DownloadingViewController::chooseFolder(const QString& path, const QString& title) {
  QString folder = path;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QUrl url = QUrl::fromLocalFile(folder);
  setOutputTitle(title);
  UserDefaults::standard().set(kDownloadPathKey, url.toString());
  DownloaderService::setDownloadSavePath(url);
}

void DownloadingViewController::popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* /*popupMenu*/) {
  if (index < 0 || index >= titles.size()) return;
  const QString previous = DownloaderService::DownloadSavePath().toLocalFile();
  const QString choice = titles.at(static_cast<int>(index));
  if (choice == QLatin1String("browse")) {
    QFileDialog* panel = FolderPanel::make(this, previous);
    QPointer<DownloadingViewController> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString& folder) {
      if (!self || folder.isEmpty()) return;
      self->chooseFolder(folder, QStringLiteral(".../") + QFileInfo(QDir::cleanPath(folder)).fileName());
    });
    panel->open();
    EventTrackService::logCustomEvent(QStringLiteral("ModifyOutput"), previous, previous);
    return;
  }
  const QString place = choice == QLatin1String("downloads") ? QStringLiteral("Downloads")
                        : choice == QLatin1String("desktop") ? QStringLiteral("Desktop")
                                                             : QStringLiteral("Documents");
  chooseFolder(homePlace(place), SwitchLanguageUtil::localizedString(choice + QStringLiteral("_title")));
  EventTrackService::logCustomEvent(QStringLiteral("ModifyOutput"), previous,
                                    DownloaderService::DownloadSavePath().toLocalFile());
}
