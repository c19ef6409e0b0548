#pragma once

class QWidget;
struct PlayerItemInfo;

// How a screen opens the application's other windows without knowing them: the window controllers live in
// App/, above the screens, so the application sets the navigation at launch (AppDelegate) and tests set what
// they need. Until one is set, current() is a navigation that opens nothing. Main thread only.
class WindowNavigation {
 public:
  virtual ~WindowNavigation() = default;

  virtual void showWelcome() {}
  virtual void showDownloader() {}
  virtual void showConverter() {}
  virtual void showAbout() {}
  virtual void showFeedback() {}
  // Plays item in the player window, which comes forward.
  virtual void showPlayer(const PlayerItemInfo& item) { (void)item; }
  // The downloader's window, null before it was first shown.
  virtual QWidget* downloaderWindow() { return nullptr; }

  // The navigation in use.
  static WindowNavigation& current();
  // Sets the navigation in use, which must outlive its use; null goes back to the one that opens nothing.
  static void setCurrent(WindowNavigation* navigation);
};
