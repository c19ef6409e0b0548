#pragma once

#include <QtGlobal>

class PopupMenu;

// What a popup menu tells the screen that opened it. Only the choice must be answered; the four
// lifecycle calls are empty unless overridden. A delegate that is a QObject is forgotten when destroyed.
class PopupMenuDelegate {
 public:
  virtual ~PopupMenuDelegate() = default;

  // A row was chosen.
  virtual void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) = 0;
  virtual void popupMenuWillAppear() {}
  virtual void popupMenuDidAppear() {}
  virtual void popupMenuWillDisappear() {}
  virtual void popupMenuDidDisappear() {}
};
