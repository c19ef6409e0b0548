#pragma once

#include "Components/Window/SingleWindowController.h"

// The start window: the two ways in, the link to the product page, about and feedback.
class WelcomeWindowController : public SingleWindowController<WelcomeWindowController> {
  Q_OBJECT

 protected:
  friend class SingleWindowController<WelcomeWindowController>;
  WelcomeWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
};
