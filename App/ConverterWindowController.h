#pragma once

#include "Components/Window/SingleWindowController.h"

// The converter window. Closing it keeps its conversions running; the next show() brings back the same
// screen.
class ConverterWindowController : public SingleWindowController<ConverterWindowController> {
  Q_OBJECT

 protected:
  friend class SingleWindowController<ConverterWindowController>;
  ConverterWindowController();
  QWidget* makeContentViewController() override;
  QSize initialSize() const override;
  QString windowTitle() const override;
};
