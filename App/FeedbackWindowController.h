/*
 * Declares the feedback form's window; SingleWindowController, as a friend, constructs it and asks
 * it for its content, starting size and title.
 */
#pragma once

#include "Components/Window/SingleWindowController.h"

// The feedback form's window.
class FeedbackWindowController : public SingleWindowController<FeedbackWindowController> {
  Q_OBJECT

 protected:
  friend class SingleWindowController<FeedbackWindowController>;
  FeedbackWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
};
