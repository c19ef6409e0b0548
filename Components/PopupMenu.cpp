/*
 * Runs a popup menu from opening to deletion. Both show() overloads turn their input into global
 * coordinates and pass it to open(), which fills the settings, runs config, lays out the rows and
 * shows the menu. showMenu() hosts the menu in a PopupMenuWindow and fades it in over 250 ms;
 * dismiss() hides it at once and waits out a second 250 ms before teardown(). teardown() is the
 * single end point: it sends the last delegate call, clears the callbacks and deletes the window,
 * or the menu itself if it has none. dismissing_ and tornDown_ ensure each delegate notification
 * is sent at most once.
 */
#include "Components/PopupMenu.h"

#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Components/LScroller.h"
#include "Components/PopupMenuCell.h"
#include "Components/PopupMenuWindow.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/Layer.h"

namespace {

constexpr int kFadeMilliseconds = 250;

void makeTransparent(QWidget* widget) {
  widget->setAutoFillBackground(false);
  widget->setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace

PopupMenu* PopupMenu::show(QWidget* anchor, const QStringList& titles,
                           const std::optional<QStringList>& images, PopupMenuDelegate* delegate,
                           double itemWidth, const std::function<void(PopupMenu*)>& config) {
  QWidget* window = anchor ? anchor->window() : nullptr;
  // Without an anchor the rectangle is empty, so calculatePoint() keeps the point. The null window
  // then makes showMenu() tear the menu down.
  const QRect anchorRect = anchor ? QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()) : QRect();
  return open(window, anchorRect, anchorRect.topLeft(), titles, images, delegate, itemWidth, config, true);
}

PopupMenu* PopupMenu::show(QWidget* window, const QPoint& at, const QStringList& titles,
                           const std::optional<QStringList>& images, PopupMenuDelegate* delegate,
                           double itemWidth, const std::function<void(PopupMenu*)>& config) {
  QWidget* top = window ? window->window() : nullptr;
  const QPoint global = window ? window->mapToGlobal(at) : at;
  // relyRect stays empty, so the menu's top-left corner is exactly this global point, with no
  // flipping against the screen edges.
  return open(top, QRect(), global, titles, images, delegate, itemWidth, config, false);
}

PopupMenu* PopupMenu::open(QWidget* window, const QRect& anchor, const QPoint& at, const QStringList& titles,
                           const std::optional<QStringList>& images, PopupMenuDelegate* delegate,
                           double itemWidth, const std::function<void(PopupMenu*)>& config,
                           bool delegateFirst) {
  PopupMenu* menu = create<PopupMenu>();
  menu->mainWindow = window;
  menu->relyRect = anchor;
  menu->point = at;
  menu->titles = titles;
  if (images) menu->images = *images;
  // With delegateFirst, config sees the delegate already set and may replace it. Otherwise the
  // delegate passed here is set after config and overrides any delegate config set.
  if (delegateFirst) menu->setDelegate(delegate);
  menu->itemWidth = itemWidth;
  if (config) config(menu);
  if (!delegateFirst) menu->setDelegate(delegate);
  menu->layoutMenu();
  menu->showMenu();
  return menu;
}

PopupMenu::PopupMenu() : QWidget(nullptr) {
  makeTransparent(this);
}

PopupMenu::~PopupMenu() = default;

PopupMenuDelegate* PopupMenu::delegate() const {
  // A delegate that is a QObject is watched through a QPointer, so once it is destroyed this
  // returns null instead of a dangling pointer. Other delegates are returned as stored.
  if (delegateIsObject_ && !delegateObject_) return nullptr;
  return delegate_;
}

void PopupMenu::setDelegate(PopupMenuDelegate* delegate) {
  delegate_ = delegate;
  delegateObject_ = dynamic_cast<QObject*>(delegate);
  delegateIsObject_ = !delegateObject_.isNull();
}

QList<PopupMenuCell*> PopupMenu::cells() const {
  if (!documentView_) return {};
  return documentView_->findChildren<PopupMenuCell*>(Qt::FindDirectChildrenOnly);
}

void PopupMenu::setupUI() {
  // Callbacks hold a QPointer rather than this, because they can fire after the menu has been
  // deleted.
  QPointer<PopupMenu> guard(this);
  menuBackView_.mouseClickEvent = [guard] {
    if (guard) guard->clickOutside();
  };
  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setVerticalScrollBar(new LScroller(scrollView_));
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidgetResizable(true);
  makeTransparent(scrollView_);
  makeTransparent(scrollView_->viewport());
  auto* pinned = new QVBoxLayout(this);
  pinned->setContentsMargins(0, 0, 0, 0);
  pinned->addWidget(scrollView_);
}

PopupMenuCell* PopupMenu::cellForRow(int row) {
  auto* cell = new PopupMenuCell(QSize(int(itemWidth), int(itemHeight)), documentView_);
  setBackground(cell, QColor(Qt::transparent));
  cell->title = titles.value(row);
  // When images is shorter than titles, the later rows get no icon.
  if (row < images.size()) cell->icon = images.at(row);
  cell->configure();
  QPointer<PopupMenu> guard(this);
  connect(cell, &PopupMenuCell::pressed, this, [guard, row] {
    if (guard) guard->selectRow(row);
  });
  return cell;
}

void PopupMenu::layoutMenu() {
  const qsizetype count = titles.size();
  // For example, 8 titles with itemHeight 44, border 0 and maxVisibleCount 5 give menuHeight 220
  // and contentHeight 352, so the list scrolls. With no titles, or a maxVisibleCount of 0 or less
  // and no border, menuHeight is 0 and showMenu() tears the menu down.
  menuHeight =
      2 * borderWidth + itemHeight * double(std::min<qsizetype>(count, std::max(0, maxVisibleCount)));
  const double contentHeight = 2 * borderWidth + itemHeight * double(count);

  documentView_ = new QWidget;
  makeTransparent(documentView_);
  documentView_->setFixedHeight(int(contentHeight));
  auto* rows = new QVBoxLayout(documentView_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (int row = 0; row < int(count); ++row) {
    PopupMenuCell* cell = cellForRow(row);
    cell->setFixedHeight(int(itemHeight));
    rows->addWidget(cell);
  }
  rows->addStretch(1);
  // Deletes the previous document view, so that laying out again replaces the rows instead of
  // adding more.
  delete scrollView_->takeWidget();
  scrollView_->setWidget(documentView_);
  // setWidget() turns the background on; the menu's own shape is the background.
  makeTransparent(documentView_);

  isChangeDirection = false;
  // Without a screen, the previous screenRect stays in use for placement.
  if (mainWindow && mainWindow->screen()) screenRect = mainWindow->screen()->geometry();
  calculatePoint();
  setGeometry(point.x(), point.y(), int(itemWidth), int(menuHeight));
  update();
}

void PopupMenu::calculatePoint() {
  isChangeDirection = false;
  if (relyRect == QRect()) return;
  const double gx = relyRect.x();
  const double gy = relyRect.y();
  const double gw = relyRect.width();
  const double gRight = gx + gw;
  const double gBottom = gy + relyRect.height();
  const double sLeft = screenRect.x();
  const double sTop = screenRect.y();
  const double sRight = sLeft + screenRect.width();
  const double sBottom = sTop + screenRect.height();
  const double H = menuHeight;
  const double w = itemWidth;
  const double o = offset;
  const double m = minSpace;
  double x = gx;
  double y = gy;
  switch (priorityDirection) {
    case PopupMenuPriorityDirection::bottom:
      // For example, an anchor at y 300 with height 20, offset 0, H 220, screen bottom 400 and
      // minSpace 10 gives y 320. Since 540 > 390 the menu flips above, to 300 − 220 = 80.
      y = gBottom + o;
      isChangeDirection = y + H > sBottom - m;
      if (isChangeDirection) y = gy - o - H;
      break;
    case PopupMenuPriorityDirection::top:
      y = gy - o - H;
      // Flips below the anchor when the menu would come closer than minSpace to the screen's top.
      isChangeDirection = y < sTop + m;
      if (isChangeDirection) y = gBottom + o;
      break;
    case PopupMenuPriorityDirection::left:
      // Moved by the anchor's width, not the menu's, as the menu has always been placed.
      isChangeDirection = gx - w - o < sLeft + m;
      x = isChangeDirection ? gRight + o : gx - gw - o;
      y = gy + o;
      break;
    case PopupMenuPriorityDirection::right:
      // Flipping to the left moves the menu by the anchor's width, just as the left case does.
      isChangeDirection = gRight + w + o > sRight - m;
      x = isChangeDirection ? gx - gw - o : gRight + o;
      y = gy + o;
      break;
  }
  point = QPoint(int(std::lround(x)), int(std::lround(y)));
}

void PopupMenu::showMenu() {
  if (!mainWindow || menuHeight <= 0) {
    // Nothing to show it in, or nothing to show: the menu goes without a word to the delegate.
    setDelegate(nullptr);
    teardown();
    return;
  }
  auto* window = new PopupMenuWindow(mainWindow);
  window->setGeometry(QRect(point, size()));
  menuWindow_ = window;
  window->host(this);
  QPointer<PopupMenu> guard(this);
  window->outsidePress = [guard] {
    if (guard) guard->menuBackView_.mouseDown();
  };
  window->closed = [guard] {
    // A close that arrives once teardown has begun does nothing.
    if (!guard || guard->tornDown_) return;
    // Qt closed the popup (another window came forward, Escape): the same end as a dismissal.
    if (!guard->dismissing_) {
      guard->dismissing_ = true;
      if (PopupMenuDelegate* d = guard->delegate()) d->popupMenuWillDisappear();
    }
    if (guard) guard->teardown();
  };
  // Starts fully transparent, so the window never flashes at full opacity before the fade-in
  // begins.
  window->setWindowOpacity(0);
  window->show();
  window->raise();

  if (PopupMenuDelegate* d = delegate()) d->popupMenuWillAppear();
  // popupMenuWillAppear may dismiss or delete the menu. In that case no fade-in is started.
  if (!guard || tornDown_) return;
  appearAnimation_ = new QVariantAnimation(this);
  appearAnimation_->setDuration(kFadeMilliseconds);
  appearAnimation_->setStartValue(0.0);
  appearAnimation_->setEndValue(1.0);
  connect(appearAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // Once dismissing_ is set, the fade-in stops driving the opacity, so it cannot make a
    // dismissed menu visible again.
    if (menuWindow_ && !dismissing_) menuWindow_->setWindowOpacity(value.toDouble());
  });
  connect(appearAnimation_, &QVariantAnimation::finished, this, [this] {
    // A menu dismissed during the fade-in never reports popupMenuDidAppear.
    if (dismissing_ || tornDown_) return;
    if (PopupMenuDelegate* d = delegate()) d->popupMenuDidAppear();
  });
  appearAnimation_->start();
}

void PopupMenu::dismiss() {
  if (dismissing_ || tornDown_) return;
  dismissing_ = true;
  QPointer<PopupMenu> guard(this);
  if (PopupMenuDelegate* d = delegate()) d->popupMenuWillDisappear();
  // The delegate's popupMenuWillDisappear may itself delete or tear down the menu.
  if (!guard || tornDown_) return;
  if (appearAnimation_) appearAnimation_->stop();
  if (menuWindow_) {
    // Gone from sight at once; the window stays up (and keeps swallowing presses) until the fade ends.
    menuWindow_->setWindowOpacity(0);
    QWidget::hide();
    menuWindow_->setMask(QRegion(0, 0, 1, 1));
  }
  // Only the finished signal of this animation is used. It works as a 250 ms delay before
  // teardown(), while the masked window stays up.
  disappearAnimation_ = new QVariantAnimation(this);
  disappearAnimation_->setDuration(kFadeMilliseconds);
  disappearAnimation_->setStartValue(1.0);
  disappearAnimation_->setEndValue(0.0);
  connect(disappearAnimation_, &QVariantAnimation::finished, this, [this] { teardown(); });
  disappearAnimation_->start();
}

void PopupMenu::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (appearAnimation_) appearAnimation_->stop();
  // popupMenuDidDisappear goes out before the delegate is cleared. Afterwards, stray clicks or
  // closes reach no one.
  if (PopupMenuDelegate* d = delegate()) d->popupMenuDidDisappear();
  setDelegate(nullptr);
  menuBackView_.mouseClickEvent = nullptr;
  if (PopupMenuWindow* window = menuWindow_) {
    // The callbacks are cleared before close(), so the closed handler cannot re-enter teardown.
    window->outsidePress = nullptr;
    window->closed = nullptr;
    window->close();
    window->deleteLater();
  } else {
    deleteLater();
  }
}

void PopupMenu::clickOutside() {
  std::fputs("### clickOutside\n", stdout);
  std::fflush(stdout);
  // With disappearOnClickOutside off, the press is still swallowed by the window but the menu
  // stays open.
  if (disappearOnClickOutside) dismiss();
}

void PopupMenu::selectRow(qint64 row) {
  PopupMenuDelegate* d = delegate();
  // Rows chosen while the menu fades out are ignored, so the delegate hears of at most one
  // selection.
  if (!d || dismissing_ || tornDown_) return;
  QPointer<PopupMenu> guard(this);
  d->popupMenuDidSelectedWithIndex(row, this);
  // The delegate may delete the menu from within its selection callback, hence the guard.
  if (guard && disappearOnSelected) dismiss();
}

void PopupMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double bw = borderWidth;
  // The outline is inset by half the border width, so that the stroke, centred on it, stays inside
  // the widget. For example, bw 2 on a 100×50 menu gives (1, 1, 98, 48).
  const QRectF shape(bw / 2, bw / 2, width() - bw, height() - bw);
  const QPainterPath outline = Layer::roundedOutline(shape, cornerRadius);
  painter.fillPath(outline, paintableColor(backColor));
  if (bw > 0 && borderColor.isValid()) painter.strokePath(outline, QPen(paintableColor(borderColor), bw));
}

// This sets style fields only. To take effect it must run inside show()'s config, before
// layoutMenu() uses itemHeight.
void applyScreenListStyle(PopupMenu* menu, int itemHeight) {
  menu->backColor = getColor("BackgroundColor#1");
  menu->textColor = Qt::white;
  menu->cornerRadius = 6;
  menu->fontSize = 12;
  menu->itemHeight = itemHeight;
  menu->borderWidth = 0;
  menu->borderColor = Qt::transparent;
  menu->priorityDirection = PopupMenuPriorityDirection::top;
}
