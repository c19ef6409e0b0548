#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class DownloaderInfo;
class MainMenu;
class QAction;
class QEvent;

// The application's launch, menu and quit. Owns the application menu; the windows belong to their
// controllers. Main thread only.
//
// Quitting, whether from the menu, the last window closing or a termination signal, goes through
// requestQuit(): applicationShouldTerminate() may keep the program running while downloads are under way;
// applicationWillTerminate() (on the application's aboutToQuit) ends every child process and only then
// removes the work folders of unfinished downloads.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  enum class TerminateReply { terminateCancel, terminateNow };

  // What the quit decision and the clean-up act on; tests stand their own in.
  struct Environment {
    std::function<QList<std::shared_ptr<DownloaderInfo>>()> tasks;
    // Whether the merge or conversion that follows a download still runs.
    std::function<bool(const DownloaderInfo&)> finishingRuns;
    // The quit question: the first button keeps the program running, anything else quits.
    std::function<int()> askToQuit;
    // Ends every child process, removing what they were writing.
    std::function<void()> shutdownChildren;
    // Removes a folder with everything in it; on failure false with a description.
    std::function<bool(const QString& path, QString* error)> removeFolder;
    // Leaves the application's event loop.
    std::function<void()> quitApplication;
  };

  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  static AppDelegate* shared();

  Environment& environment() { return environment_; }

  void applicationDidFinishLaunching();
  TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

  // The one way to quit with a question; a second request while the question is open is ignored.
  void requestQuit();
  // A termination signal: the same path without the question.
  void terminateWithoutAsking();

  void aboutAction();
  void productPageAction();
  void feedbackAction();
  void changeLanguage(QAction* sender);
  void setUpLanguageMenu();
  void setUpApplicationFolders();
  void removeUnfinishedTaskFile(const std::shared_ptr<DownloaderInfo>& task);

  // Whether a task keeps quitting from going ahead silently: waiting, running or paused, or downloaded
  // with its merge or conversion still running.
  bool keepsQuitWaiting(const DownloaderInfo& task) const;

  MainMenu* mainMenu() const { return mainMenu_; }
  QAction* lastMenuItem() const;
  void setLastMenuItem(QAction* item);

 protected:
  // Hears every window of ours close, to quit after the last one.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void quitIfNoWindowIsLeft();

  Environment environment_;
  MainMenu* mainMenu_ = nullptr;
  QPointer<QAction> lastMenuItem_;
  bool asking_ = false;
  bool quitting_ = false;
  bool terminated_ = false;
};
