#pragma once

#include <QWidget>

#include "Controllers/ChangeLanguageDelegate.h"

class QHideEvent;
class QShowEvent;

// The base of every screen. A screen is its own view: it builds its widgets in its constructor, and from
// then on hears "changeLanguage" and answers it with languageDidChange().
//
// Appearing and disappearing follow the window being shown, closed or ordered out, and a tab being switched.
// Minimising and restoring a window are not appearances: the desktop sends those as spontaneous events,
// which never reach the hooks below, so a minimised screen keeps its state (texts typed, media loaded).
// Main thread only.
class SuperViewController : public QWidget, public ChangeLanguageDelegate {
  Q_OBJECT

 public:
  explicit SuperViewController(QWidget* parent = nullptr);
  ~SuperViewController() override;

  // Re-applies the screen's texts and styling; empty here.
  void languageDidChange() override {}

 protected:
  // Just before the screen is shown.
  virtual void viewWillAppear() {}
  // When the screen has been hidden: viewWillDisappear() then viewDidDisappear(), one after the other, as
  // Qt reports a hide only once it happened.
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};
