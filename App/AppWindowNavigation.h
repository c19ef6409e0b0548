#pragma once

#include "Controllers/WindowNavigation.h"

// The screens' way to the window controllers of App/: each entry shows the window its controller owns.
// install() makes it the navigation in use; the delegate does so at launch. Main thread only.
class AppWindowNavigation : public WindowNavigation {
 public:
  static void install();

  void showWelcome() override;
  void showDownloader() override;
  void showConverter() override;
  void showAbout() override;
  void showFeedback() override;
  void showPlayer(const PlayerItemInfo& item) override;
  QWidget* downloaderWindow() override;
};
