/*
 * Keeps widgets only for rows in view. layoutRows() works out the first and last visible index
 * from the scroll value, pools the widgets of rows outside that range, and binds free or new
 * widgets to the rest. bound_ and rowOf_ map between index and widget in both directions, and
 * made_ holds every widget created. Scrolling, resizing and reloadData() all end in layoutRows().
 */
#include "Components/RowPoolListView.h"

#include <QAbstractAnimation>
#include <QContextMenuEvent>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <limits>

RowPoolListView::RowPoolListView(int rowHeight, QWidget* parent)
    : QAbstractScrollArea(parent), rowHeight_(std::max(1, rowHeight)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  // A scroll area's viewport takes the Base role, and labels in it would then draw in the Text colour;
  // the rows' labels are styled through WindowText, as everywhere else.
  viewport()->setBackgroundRole(QPalette::Window);
}

void RowPoolListView::setRowCallbacks(MakeRow make, BindRow bind, BindRow unbind) {
  make_ = std::move(make);
  bind_ = std::move(bind);
  unbind_ = std::move(unbind);
}

void RowPoolListView::reloadData(int count) {
  rowCount_ = std::max(0, count);
  updateScrollRange();
  layoutRows(true);
}

QWidget* RowPoolListView::rowWidget(int index) const {
  return bound_.value(index, nullptr);
}

QWidget* RowPoolListView::rowContaining(const QWidget* view) const {
  // Walks up from view and stops at the viewport, so a widget outside the list never matches.
  for (const QWidget* w = view; w; w = w->parentWidget()) {
    auto* candidate = const_cast<QWidget*>(w);
    if (made_.contains(candidate)) return candidate;
    if (w == viewport()) break;
  }
  return nullptr;
}

int RowPoolListView::rowForView(const QWidget* view) const {
  QWidget* row = rowContaining(view);
  return row ? rowOf_.value(row, -1) : -1;
}

int RowPoolListView::rowAt(const QPoint& viewportPoint) const {
  if (viewportPoint.y() < 0 || viewportPoint.y() >= viewport()->height()) return -1;
  // With scroll 130, point y 20 and row height 50 the index is 3. A point below the last row gives
  // -1.
  const int index = (verticalScrollBar()->value() + viewportPoint.y()) / rowHeight_;
  return index < rowCount_ ? index : -1;
}

QList<int> RowPoolListView::boundRows() const {
  QList<int> rows = bound_.keys();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QWidget* RowPoolListView::detachRowWidget(int index) {
  // The row loses its bound_ entry, so the next layoutRows() treats it as fresh and gives it
  // another widget. The detached widget keeps its place and is ignored by the click filter.
  QWidget* widget = bound_.take(index);
  if (!widget) return nullptr;
  rowOf_.remove(widget);
  detached_.insert(widget);
  return widget;
}

void RowPoolListView::releaseRowWidget(QWidget* widget) {
  if (!widget || !detached_.remove(widget)) return;
  // The slide and fade are children of the widget or of its effect: stop them before they move it again.
  for (QAbstractAnimation* animation : widget->findChildren<QAbstractAnimation*>()) animation->stop();
  widget->setGraphicsEffect(nullptr);
  widget->hide();
  free_.append(widget);
}

void RowPoolListView::scrollToRow(int index) {
  if (index < 0 || index >= rowCount_) return;
  QScrollBar* bar = verticalScrollBar();
  const int top = index * rowHeight_;
  // Example: row height 50, viewport 200, index 6 has top 300. At scroll 0 its bottom 350 is past
  // 200, so the value becomes 150 and the row sits at the bottom edge.
  if (top < bar->value()) {
    bar->setValue(top);
  } else if (top + rowHeight_ > bar->value() + viewport()->height()) {
    bar->setValue(top + rowHeight_ - viewport()->height());
  }
}

void RowPoolListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  layoutRows(false);
}

void RowPoolListView::scrollContentsBy(int, int) {
  layoutRows(false);
}

void RowPoolListView::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int height = viewport()->height();
  const qint64 total = qint64(rowCount_) * rowHeight_;
  // Set here, not once: a scroll bar put in later (the styled one) starts with a step of one pixel.
  bar->setSingleStep(std::max(1, rowHeight_ / 5));
  bar->setPageStep(std::max(1, height));
  // 10 rows of 50 in a 200-pixel viewport give range 0 to 300, and fewer rows than fit give 0. The
  // qint64 product avoids overflow before the clamp.
  bar->setRange(0, int(std::clamp<qint64>(total - height, 0, std::numeric_limits<int>::max())));
}

void RowPoolListView::layoutRows(bool rebindAll) {
  if (!make_ || !bind_) return;
  const int offset = verticalScrollBar()->value();
  const int height = viewport()->height();
  const int first = offset / rowHeight_;
  // With offset 120, height 200 and row height 50, first is 2 and last is (120+199)/50 = 6, capped
  // at rowCount_-1. With no rows, last is -1 and nothing is bound.
  const int last = std::min(rowCount_ - 1, (offset + std::max(0, height - 1)) / rowHeight_);

  // Rows leaving the range are pooled before new rows take widgets, so those widgets are reused in
  // the same pass.
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (it.key() < first || it.key() > last) {
      QWidget* widget = it.value();
      if (unbind_) unbind_(widget, it.key());
      widget->hide();
      rowOf_.remove(widget);
      free_.append(widget);
      it = bound_.erase(it);
    } else {
      ++it;
    }
  }
  for (int index = first; index <= last; ++index) {
    QWidget* widget = bound_.value(index, nullptr);
    const bool fresh = !widget;
    if (fresh) {
      if (free_.isEmpty()) {
        widget = make_(viewport());
        widget->setParent(viewport());
        widget->installEventFilter(this);
        made_.insert(widget);
      } else {
        widget = free_.takeLast();
      }
      bound_.insert(index, widget);
      rowOf_.insert(widget, index);
    }
    // Every bound row is placed again on each pass, because scrolling changes only the offset.
    widget->setGeometry(0, index * rowHeight_ - offset, viewport()->width(), rowHeight_);
    // Shown before it is bound: the binding may hide it again (a row whose old widget slides over it).
    if (fresh) widget->show();
    if (fresh || rebindAll) bind_(widget, index);
  }
}

bool RowPoolListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ContextMenu) {
    const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    // clickedRow_ is set before the signal, so handlers can read clickedRow(). Returning true
    // keeps the event from the base class.
    const int row = rowAt(viewport()->mapFromGlobal(menuEvent->globalPos()));
    clickedRow_ = row;
    emit contextMenuRequested(row, menuEvent->globalPos());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

bool RowPoolListView::eventFilter(QObject* watched, QEvent* event) {
  // Presses and releases that no button of the row took come up to the row widget.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && made_.contains(widget) && !detached_.contains(widget)) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Only a left press records a row. A release over a different row, or past the last one,
      // emits nothing.
      pressedRow_ = mouse->button() == Qt::LeftButton ? rowOf_.value(widget, -1) : -1;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int row = rowAt(viewport()->mapFromGlobal(mouse->globalPosition().toPoint()));
      const int pressed = pressedRow_;
      pressedRow_ = -1;
      if (mouse->button() == Qt::LeftButton && row >= 0 && row == pressed) emit rowClicked(row);
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}
