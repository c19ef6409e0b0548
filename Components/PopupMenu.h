#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Components/PopupMenuBackView.h"
#include "Components/PopupMenuDelegate.h"
#include "Components/PopupMenuPriorityDirection.h"
#include "Components/PopupMenuWindow.h"

class PopupMenuCell;
class QScrollArea;
class QVariantAnimation;

// The application's drop-down list: a rounded, scrolling list of text rows (each with an optional icon)
// opened beside an anchor in a popup window, reporting the chosen row to its delegate. Each use opens a
// new menu through show() and forgets it; the menu tears itself down once dismissed (a chosen row, a
// press outside it, or Qt closing the popup), and every press outside it while it is up is swallowed.
// Geometry is in global (screen) coordinates, y down. Main thread only.
class PopupMenu : public QWidget {
  Q_OBJECT

 public:
  // Opens a menu below (or as configured) anchor, in anchor's window on that window's screen. config runs
  // with the new menu before it is laid out. Without a window, or with no rows, nothing is shown and the
  // menu goes away. The menu returned lives until its teardown; keep it in a QPointer if at all.
  static PopupMenu* show(QWidget* anchor, const QStringList& titles, const std::optional<QStringList>& images,
                         PopupMenuDelegate* delegate, double itemWidth,
                         const std::function<void(PopupMenu*)>& config = {});
  // The same at a point of window's coordinates (the menu's top-left corner), with no anchor.
  static PopupMenu* show(QWidget* window, const QPoint& at, const QStringList& titles,
                         const std::optional<QStringList>& images, PopupMenuDelegate* delegate,
                         double itemWidth, const std::function<void(PopupMenu*)>& config = {});

  // Constructs a menu and runs its setupUI(), so that a subclass's version runs.
  template <typename T = PopupMenu>
  static T* create() {
    T* menu = new T();
    static_cast<PopupMenu*>(menu)->setupUI();
    return menu;
  }

  PopupMenu();
  ~PopupMenu() override;

  using QWidget::show;

  // Settings, changed in the configuration callback.
  double cornerRadius = 5;
  bool isShowShadow = false;
  bool disappearOnSelected = true;
  bool disappearOnClickOutside = true;
  double fontSize = 15;          // kept for callers; rows use their own font
  QColor textColor = Qt::black;  // kept for callers; rows use their own colour
  double offset = 0;
  double borderWidth = 0;
  QColor borderColor = Qt::white;
  int maxVisibleCount = 5;
  QColor backColor = Qt::white;
  double itemHeight = 44;
  PopupMenuPriorityDirection priorityDirection = PopupMenuPriorityDirection::bottom;
  // The window the menu belongs to: the anchor's window unless configured.
  QPointer<QWidget> mainWindow;

  PopupMenuDelegate* delegate() const;
  void setDelegate(PopupMenuDelegate* delegate);

  PopupMenuWindow* menuWindow() const { return menuWindow_; }
  const PopupMenuBackView& menuBackView() const { return menuBackView_; }

  // Placement state.
  QRect relyRect;    // the anchor, global; empty for a menu opened at a point
  QRect screenRect;  // the screen kept clear of, by minSpace
  double minSpace = 10;
  double itemWidth = 0;
  double menuHeight = 0;
  QStringList titles;
  QStringList images;
  QPoint point;  // the menu's top-left corner, global
  bool isChangeDirection = false;

  QScrollArea* scrollView() const { return scrollView_; }
  QList<PopupMenuCell*> cells() const;

  virtual void setupUI();
  // Fades the menu out and tears it down; a second call does nothing.
  virtual void dismiss();
  virtual void showMenu();
  // Sizes the menu for its rows, builds them and places the menu.
  virtual void layoutMenu();
  // Chooses the side (isChangeDirection) and sets point from relyRect, screenRect and the sizes; a menu
  // without an anchor keeps its point.
  virtual void calculatePoint();

  // A press outside the menu.
  void clickOutside();
  // A row chosen.
  void selectRow(qint64 row);

  // The running or last fade in and fade out (0.25 s each).
  QVariantAnimation* appearAnimation() const { return appearAnimation_; }
  QVariantAnimation* disappearAnimation() const { return disappearAnimation_; }
  bool isTornDown() const { return tornDown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static PopupMenu* open(QWidget* window, const QRect& anchor, const QPoint& at, const QStringList& titles,
                         const std::optional<QStringList>& images, PopupMenuDelegate* delegate,
                         double itemWidth, const std::function<void(PopupMenu*)>& config, bool delegateFirst);
  PopupMenuCell* cellForRow(int row);
  void teardown();

  PopupMenuDelegate* delegate_ = nullptr;
  bool delegateIsObject_ = false;
  QPointer<QObject> delegateObject_;
  PopupMenuBackView menuBackView_;
  QPointer<PopupMenuWindow> menuWindow_;
  QScrollArea* scrollView_ = nullptr;
  QWidget* documentView_ = nullptr;
  QVariantAnimation* appearAnimation_ = nullptr;
  QVariantAnimation* disappearAnimation_ = nullptr;
  bool dismissing_ = false;
  bool tornDown_ = false;
};

// The screens' list popups: rows of the given height in white 12-pixel text on "BackgroundColor#1",
// corners of 6, no border, opening upwards.
void applyScreenListStyle(PopupMenu* menu, int itemHeight = 30);
