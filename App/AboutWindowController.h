/*
 * Declares the about window's controller with its constructor and hooks protected; the base
 * template is made a friend so that it can build the single instance and call those hooks.
 */
#pragma once

#include "Components/Window/SingleWindowController.h"

// The about window.
class AboutWindowController : public SingleWindowController<AboutWindowController> {
  Q_OBJECT

 protected:
  friend class SingleWindowController<AboutWindowController>;
  AboutWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
};
