/*
 * Sizes and paints a button that is only a picture. The icon is centred, and the title, when there
 * is one, sits kSpacing pixels under it, the two centred together.
 */
#include "Controllers/Welcome/PictureButton.h"

#include <QFontMetrics>
#include <QPainter>

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

// Example: a 100x100 icon with a title 140 pixels wide and a line height of 20 gives max(100, 140)
// by 100 + 12 + 20, that is 140x132.
QSize PictureButton::sizeHint() const {
  QSize size = iconSize();
  if (!text().isEmpty()) {
    const QFontMetrics metrics(font());
    size.setWidth(qMax(size.width(), metrics.horizontalAdvance(text())));
    size.rheight() += kSpacing + metrics.height();
  }
  return size;
}

QSize PictureButton::minimumSizeHint() const {
  return sizeHint();
}

// The picture and title are centred as one block; the title row spans the whole width and is cut
// with an ellipsis when it does not fit.
void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(font());
  const int textHeight = text().isEmpty() ? 0 : kSpacing + metrics.height();
  const QSize picture = iconSize();
  const int top = (height() - picture.height() - textHeight) / 2;
  const QRect pictureRect(QPoint((width() - picture.width()) / 2, top), picture);
  // Disabled wins over pressed; a pressed button paints the icon's Selected mode.
  const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (isDown() ? QIcon::Selected : QIcon::Normal);
  icon().paint(&painter, pictureRect, Qt::AlignCenter, mode);
  if (textHeight == 0) return;
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::ButtonText));
  const QRect textRect(0, pictureRect.bottom() + 1 + kSpacing, width(), metrics.height());
  painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(text(), Qt::ElideRight, width()));
}
