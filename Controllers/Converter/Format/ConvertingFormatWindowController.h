#pragma once

#include <QPointer>
#include <QString>

#include "Components/Window/WindowController.h"

class ConvertingFormatViewController;

// The output-format picker's window. One picker is in use at a time, shared(): the converting screen makes
// its own and makes it the shared one, so show() brings forward the picker that reports to that screen.
// Closing the window hides it; each showing starts on the recent tab. Main thread only.
class ConvertingFormatWindowController : public WindowController {
  Q_OBJECT

 public:
  // The window is made at once and lives as long as the controller (a parent ends both).
  explicit ConvertingFormatWindowController(QObject* parent = nullptr);
  ~ConvertingFormatWindowController() override;

  // The picker in use; null when there is none (yet, or any more).
  static ConvertingFormatWindowController* shared();
  // Makes this controller the picker in use.
  void makeShared();
  // Opens the picker in use for caller ("all" or a row number), making one without a delegate when there is
  // none; the caller replaces the previous one.
  static void show(const QString& caller);

  ConvertingFormatViewController* formatViewController() const;

  // No title, only the close button, mouse moves tracked.
  void setupWindow() override;

 protected:
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
  bool carriesApplicationMenu() const override { return false; }
  void windowDidLoad() override;
};
