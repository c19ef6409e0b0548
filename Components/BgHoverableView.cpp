/*
 * Switches the tile's layer background between the two colours as the pointer enters and leaves,
 * shows a pointing hand while inside, and runs clickAction on each press.
 */
#include "Components/BgHoverableView.h"

#include <QEnterEvent>
#include <QMouseEvent>

#include "OrnUITools/Extensions/ViewExtensions.h"

BgHoverableView::BgHoverableView(QWidget* parent) : QWidget(parent) {}

void BgHoverableView::awakeFromNib() {
  setBackground(this, normalStyle_, 5);
}

void BgHoverableView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setCursor(Qt::PointingHandCursor);
  setWantsLayer(this)->setBackgroundColor(hoverStyle_);
}

void BgHoverableView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setCursor(Qt::ArrowCursor);
  setWantsLayer(this)->setBackgroundColor(normalStyle_);
}

void BgHoverableView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  setCursor(Qt::ArrowCursor);
  // A press with no action set only resets the cursor.
  if (clickAction_) clickAction_();
}
