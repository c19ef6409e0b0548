#pragma once

#include <QMainWindow>
#include <QPointer>

class TitlebarAccessoryViewController;

// The window of the start, downloader, converter, about, feedback and player screens. The title bar is the
// window manager's; the window decides which of its buttons are offered. It carries the title-bar accessory
// of the widgets. Main thread only.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  TitlebarAccessoryViewController* titleBarAccessoryViewController() const;

  // Which title-bar buttons the window manager offers: close, minimise, maximise. Call before the first
  // show; a shown window is re-shown with the new buttons.
  virtual void setupWindowButtons(bool close, bool miniaturize, bool zoom);

  // Lays the window out now rather than at the next event-loop turn.
  void layoutIfNeeded();

  // Whether the window, once closed, gives back its native window and the pixels it was drawn in while it
  // stays hidden; the next show makes them again. Off by default.
  void setReleasesNativeWindowWhenClosed(bool releases) { releasesNativeWindow_ = releases; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<TitlebarAccessoryViewController> titleBarAccessoryViewController_;
  bool releasesNativeWindow_ = false;
};
