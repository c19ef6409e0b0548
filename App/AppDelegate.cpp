#include "App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "App/AboutWindowController.h"
#include "App/AppWindowNavigation.h"
#include "App/CaretBlinkLimit.h"
#include "App/CrashReporter.h"
#include "App/DownloaderWindowController.h"
#include "App/FeedbackWindowController.h"
#include "App/MainMenu.h"
#include "App/PlayerWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Controllers/PageOpener.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Media/MediaServcie.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/LocalPath.h"
#include "Fetchora/Process/TaskDisk.h"
#include "OrnUITools/OrnUITool.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Services/EventTrackService.h"
#include "Services/FileService.h"
#include "Services/LogAt.h"
#include "Services/ParseUnit.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/LeftoverCleanup.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/QtTranslations.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/Support/WebAddress.h"

namespace {

QPointer<AppDelegate> gShared;

bool mergeOrConversionRuns(const DownloaderInfo& task) {
  const qint64 run = task.converterProcessID.load();
  if (run == 0) return false;
  const auto runs = ConverterService::taskInfo();
  return runs.find(run) != runs.end();
}

int askWhetherToQuit() {
  return OrnUITool::twoButtonAlert(SwitchLanguageUtil::localizedString("warning_title"),
                                   SwitchLanguageUtil::localizedString("force_stop_title"),
                                   SwitchLanguageUtil::localizedString("cancel_title"),
                                   SwitchLanguageUtil::localizedString("proceed_to_exit"), 0);
}

// A work folder's owner mark goes last, so that a quit cut short leaves the folder to the next launch. A
// task whose file has taken its name but not yet its record keeps the note of that record with the mark:
// the next launch records the file.
bool removeFolderTree(const QString& path, QString* error) {
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(path, error);
  return disk && disk->removeAllButNote(error);
}

// Long enough for the first window to be on the screen.
constexpr std::chrono::milliseconds kDownloaderVersionDelay{1500};

void logStart() {
  EventTrackService::logCustomEvent(QStringLiteral("Start"));
}

void logEnd() {
  EventTrackService::logCustomEvent(QStringLiteral("End"));
}

// Which yt-dlp this launch runs belongs in the log of every report. Asking it starts a Python, which takes
// a second or more, so a worker asks.
void logDownloaderVersion() {
  Dispatch::global(Dispatch::QoS::Utility).async([] {
    const QString program = Fetchora::YtDlpTool::program();
    if (program.isEmpty()) {
      LOG_ERROR_AT("applicationDidFinishLaunching(_:)", QStringLiteral("yt-dlp not found"));
      return;
    }
    const QString version = Fetchora::YtDlpTool::version();
    if (version.isEmpty()) {
      LOG_ERROR_AT("applicationDidFinishLaunching(_:)",
                   program + QStringLiteral(" --version gave no answer"));
    } else {
      LOG_INFO_AT("applicationDidFinishLaunching(_:)",
                  QStringLiteral("yt-dlp ") + version + QStringLiteral(" at ") + program);
    }
  });
}

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
  environment_.tasks = &DownloaderService::DownloaderingList;
  environment_.finishingRuns = &mergeOrConversionRuns;
  environment_.askToQuit = &askWhetherToQuit;
  environment_.shutdownChildren = [] { Fetchora::shutdown(); };
  environment_.removeFolder = &removeFolderTree;
  environment_.quitApplication = [] { QCoreApplication::quit(); };
  // The screens open the other windows through this.
  AppWindowNavigation::install();

  mainMenu_ = new MainMenu(this);
  connect(mainMenu_->aboutAction(), &QAction::triggered, this, &AppDelegate::aboutAction);
  connect(mainMenu_->productPageAction(), &QAction::triggered, this, &AppDelegate::productPageAction);
  connect(mainMenu_->feedbackAction(), &QAction::triggered, this, &AppDelegate::feedbackAction);
  connect(mainMenu_->quitAction(), &QAction::triggered, this, &AppDelegate::requestQuit);
  for (QAction* language : {mainMenu_->englishAction(), mainMenu_->japaneseAction()}) {
    connect(language, &QAction::triggered, this, [this, language] { changeLanguage(language); });
  }
  qApp->installEventFilter(this);
  new CaretBlinkLimit(this);
  gShared = this;
}

AppDelegate::~AppDelegate() {
  qApp->removeEventFilter(this);
}

AppDelegate* AppDelegate::shared() {
  return gShared;
}

QAction* AppDelegate::lastMenuItem() const {
  return lastMenuItem_;
}

void AppDelegate::setLastMenuItem(QAction* item) {
  lastMenuItem_ = item;
}

void AppDelegate::applicationDidFinishLaunching() {
  setUpApplicationFolders();
  CrashReporter::start();
  LogServiceConfigure::shared();
  // Fetchora keeps no log of its own; what it reports (a media module it cannot load, mpv's complaints)
  // belongs in ours. Set before the clean-up starts: its probes may be the first to load a module, and a
  // module that cannot load says so only once.
  Fetchora::setLogHandler([](Fetchora::LogLevel level, const QString& line) {
    if (level == Fetchora::LogLevel::Error) {
      LOG_ERROR_AT("Fetchora", line);
    } else {
      LOG_INFO_AT("Fetchora", line);
    }
  });
  LeftoverCleanup::runInBackground();
  setUpLanguageMenu();
  // Before the first window: any dialog of the run may be the first one opened.
  QtTranslations::follow();
  logStart();
  WelcomeWindowController::show();
  // A Python starting beside the first window would take a core from it on a small machine.
  QTimer::singleShot(kDownloaderVersionDelay, this, &logDownloaderVersion);
}

void AppDelegate::setUpApplicationFolders() {
  const QStringList movies = QStandardPaths::standardLocations(QStandardPaths::MoviesLocation);
  if (movies.isEmpty()) return;
  const QString productFolder = movies.first() + '/' + SettingInfo::value(QStringLiteral("main_title"));
  for (const char* folder : {"/Downloaded", "/.tmp", "/Thumbnail"}) {
    FileService::createFolder(QUrl::fromLocalFile(productFolder + QLatin1String(folder)));
  }

  // The analysed pages may hold a link's password: they stay in the application's own private data folder.
  DownloaderService::setDataFolder(DataFolder::path());
  const QString resources = Bundle::main().resourcePath();
  if (!resources.isEmpty() && QFileInfo(resources).isDir()) {
    DownloaderService::initService(resources + QStringLiteral("/youtube-dl"));
  }
  const QString frameworks = Bundle::main().privateFrameworksPath();
  ConverterService::setFfmpegPath(
      frameworks.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(frameworks + "/ffmpeg")));
  MediaServcie::setConvert_Suffix_Title(QString());
}

void AppDelegate::setUpLanguageMenu() {
  const QString language = SwitchLanguageUtil::currentLanguage();
  const QAction* languageEntry = mainMenu_->applicationMenu()->actions().value(2);
  if (!languageEntry || !languageEntry->menu()) return;
  QAction* item = languageEntry->menu()->actions().value(language == QLatin1String("ja") ? 1 : 0);
  if (!item) return;
  item->setChecked(true);
  lastMenuItem_ = item;
}

void AppDelegate::changeLanguage(QAction* sender) {
  if (!sender) return;
  if (lastMenuItem_) lastMenuItem_->setChecked(false);
  lastMenuItem_ = sender;
  const QString code =
      sender->text() == QStringLiteral("日本語") ? QStringLiteral("ja") : QStringLiteral("en");
  SwitchLanguageUtil::setLanguage(code);
  QtTranslations::follow();
  NotificationCenter::defaultCenter().post(QStringLiteral("changeLanguage"),
                                           SwitchLanguageUtil::notificationSender());
  sender->setChecked(true);
  mainMenu_->retranslate();
}

void AppDelegate::aboutAction() {
  AboutWindowController::show();
}

void AppDelegate::feedbackAction() {
  FeedbackWindowController::show();
}

void AppDelegate::productPageAction() {
  const QString link = SwitchLanguageUtil::localizedString("product_link");
  const QUrl url = WebAddress::from(link);
  if (!url.isValid()) {
    LOG_ERROR_AT("productPageAction(_:)", link + QStringLiteral(" is invalid."));
    OrnUITool::singleButtonAlert(
        SwitchLanguageUtil::localizedString("notice_label"), link + QStringLiteral(" is invalid"),
        SwitchLanguageUtil::localizedString("confirm_label"), 1, QStringLiteral("AppIcon"));
    return;
  }
  PageOpener::open(url, "productPageAction(_:)");
}

bool AppDelegate::keepsQuitWaiting(const DownloaderInfo& task) const {
  switch (task.state.load()) {
    case DownloaderTaskState::running:
    case DownloaderTaskState::suspended:
    case DownloaderTaskState::waiting:
      return true;
    case DownloaderTaskState::succeeded:
      // The file is fetched but still being merged or converted: quitting now would cut it off.
      return environment_.finishingRuns && environment_.finishingRuns(task);
    default:
      return false;
  }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  bool busy = false;
  for (const auto& task : environment_.tasks()) {
    if (task && keepsQuitWaiting(*task)) {
      busy = true;
      break;
    }
  }
  if (!busy) {
    logEnd();
    return TerminateReply::terminateNow;
  }
  const int answer = environment_.askToQuit();
  // A termination signal that came while the question was open has already taken the program down.
  if (quitting_) return TerminateReply::terminateCancel;
  if (answer == OrnUITool::kAlertFirstButtonReturn) {
    DownloaderWindowController::show();
    return TerminateReply::terminateCancel;
  }
  logEnd();
  return TerminateReply::terminateNow;
}

void AppDelegate::requestQuit() {
  // The question runs a nested event loop, which can deliver another close or Quit.
  if (asking_ || quitting_) return;
  asking_ = true;
  const TerminateReply reply = applicationShouldTerminate();
  asking_ = false;
  if (reply != TerminateReply::terminateNow || quitting_) return;
  quitting_ = true;
  environment_.quitApplication();
}

void AppDelegate::terminateWithoutAsking() {
  if (quitting_) return;
  quitting_ = true;
  logEnd();
  environment_.quitApplication();
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  quitting_ = true;
  if (PlayerWindowController* playerWindow = PlayerWindowController::shared()) {
    if (auto* screen = qobject_cast<PlayerViewController*>(playerWindow->contentViewController())) {
      screen->stopPlayer();
    }
  }
  // Every child first: a folder removed under a running yt-dlp or ffmpeg would be written again.
  if (environment_.shutdownChildren) environment_.shutdownChildren();
  for (const auto& task : environment_.tasks()) removeUnfinishedTaskFile(task);
  ParseUnit::queueUnsentRecords();
}

void AppDelegate::removeUnfinishedTaskFile(const std::shared_ptr<DownloaderInfo>& task) {
  // A "succeeded" task is one whose merge was still to run or running: its streams are as unfinished as a
  // download's, and its folder goes too.
  if (!task) return;
  const QString path = Fetchora::localPath(task->workFolderURL);
  // An empty path would make every folder operation act on the current folder.
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return;
  const QString folder = QDir::cleanPath(path);
  const QFileInfo info(folder);
  if (!info.exists() && !info.isSymLink()) return;
  if (!DownloaderService::isWorkFolder(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(info.path()))) {
    LOG_INFO_AT("applicationWillTerminate(_:)", QStringLiteral("Kept, not a work folder: ") + folder);
    return;
  }
  QString error;
  if (!environment_.removeFolder(folder, &error)) LOG_ERROR_AT("applicationWillTerminate(_:)", error);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && !quitting_) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow() && widget->windowType() == Qt::Window) {
      // Judged once the close has been carried out (or refused).
      QPointer<AppDelegate> self(this);
      Dispatch::main().async([self] {
        if (self) self->quitIfNoWindowIsLeft();
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void AppDelegate::quitIfNoWindowIsLeft() {
  if (quitting_ || !applicationShouldTerminateAfterLastWindowClosed()) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() == Qt::Window) return;
  }
  requestQuit();
}
