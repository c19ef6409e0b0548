#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

class MainWindow;
class QMainWindow;
class QWidget;

// What every window controller shares: one window per controller, made with its screen on first use and
// kept for the life of the process. Closing the window only hides it, so the next show brings back the same
// window with the same screen in the same state; while closed it holds no native window or pixels (but for
// windows that keep them, see releasesWindowWhenClosed()). Main thread only.
class WindowController : public QObject {
  Q_OBJECT

 public:
  struct WindowButtons {
    bool close = true;
    bool miniaturize = true;
    bool zoom = false;
  };

  ~WindowController() override;

  // Null until the window has been made.
  MainWindow* window() const;
  // The screen shown in the window, null until the window has been made.
  QWidget* contentViewController() const;

  // Title, and whether the application menu rides on the window.
  virtual void setupWindow();

  // Brings the window to the front and gives it the keyboard, then centres it on its screen. A minimised
  // window is restored.
  void showWindow();

  // Puts the window's frame in the middle of its screen's available area.
  static void centre(QWidget* window);

  // What puts the application menu on a window's menu bar; the application's menu sets it (App/MainMenu),
  // since the menu belongs to the application. Until then, windows carry no application menu.
  using ApplicationMenuAttacher = std::function<void(QMainWindow* window)>;
  static void setApplicationMenuAttacher(ApplicationMenuAttacher attacher);

 protected:
  WindowController(WindowButtons buttons, QObject* parent = nullptr);

  // Makes the window and its screen on the first call, then runs windowDidLoad(); later calls return the
  // same window.
  MainWindow* loadWindow();

  // The screen of this window, made once.
  virtual QWidget* makeContentViewController() = 0;
  virtual QSize initialSize() const = 0;
  // The title shown by the window manager and in window lists.
  virtual QString windowTitle() const = 0;
  virtual bool carriesApplicationMenu() const { return true; }
  // Whether the closed window gives back its native window and pixels until its next show.
  virtual bool releasesWindowWhenClosed() const { return true; }

  // Once the window exists: setupWindow(), then the window's buttons.
  virtual void windowDidLoad();

 private:
  WindowButtons buttons_;
  QPointer<MainWindow> window_;
};
