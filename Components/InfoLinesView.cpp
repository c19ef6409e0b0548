/*
 * Paints a row of icon-and-text lines itself and lends one real label to a single text at a time
 * so that text can be selected. setLines stores the data and drops any cover. places() computes
 * the rectangles used alike for painting, hit-testing and placing the cover. When selectable,
 * hovering a text moves the shared label over it and paintEvent skips drawing that text. A press
 * on a text turns on forwarding, so the press, the moves after it and the release are sent again
 * to the label, in its coordinates, until release.
 */
#include "Components/InfoLinesView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "Components/ViewHelpers.h"

namespace {

constexpr Qt::Alignment kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

InfoLinesView::InfoLinesView(QWidget* parent) : QWidget(parent) {}

void InfoLinesView::setLines(const QList<Line>& lines, const QColor& color, const QFont& font) {
  lines_ = lines;
  color_ = color;
  font_ = font;
  setAccessibleName(texts().join(QStringLiteral(", ")));
  if (selecting_) {
    selecting_->hide();
    // The covered line may no longer exist or hold the same text after new lines, so the cover is
    // hidden and its index forgotten.
    selectingLine_ = -1;
  }
  updateGeometry();
  update();
}

void InfoLinesView::setSelectable(bool selectable) {
  selectable_ = selectable;
  setMouseTracking(selectable);
  if (!selectable && selecting_) {
    selecting_->hide();
    selectingLine_ = -1;
    update();
  }
}

QStringList InfoLinesView::texts() const {
  QStringList out;
  for (const Line& line : lines_) out << line.text;
  return out;
}

QSize InfoLinesView::textSize(const QString& text) const {
  // As a plain label measures its one line of text.
  return QFontMetrics(font_).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
}

int InfoLinesView::lineHeight() const {
  int height = 0;
  // The tallest of the icon and every text sets one height shared by all lines; with no lines it
  // stays 0.
  for (const Line& line : lines_) height = std::max({height, kIconSize, textSize(line.text).height()});
  return height;
}

QSize InfoLinesView::sizeHint() const {
  int width = 0;
  for (const Line& line : lines_) {
    // Two lines whose texts are 30 and 40 wide give 16+5+30 + 4 + 16+5+40 = 116.
    if (width > 0) width += kLineSpacing;
    width += kIconSize + kIconSpacing + textSize(line.text).width();
  }
  return {width, lineHeight()};
}

QList<InfoLinesView::Place> InfoLinesView::places() const {
  QList<Place> out;
  const int height = lineHeight();
  // The band of lines is centred vertically in the widget. x starts at 0, so any extra width is
  // left empty on the right.
  const int top = (this->height() - height) / 2;
  int x = 0;
  for (const Line& line : lines_) {
    const int textWidth = textSize(line.text).width();
    out.append({QRect(x, top + (height - kIconSize) / 2, kIconSize, kIconSize),
                QRect(x + kIconSize + kIconSpacing, top, textWidth, height)});
    x += kIconSize + kIconSpacing + textWidth + kLineSpacing;
  }
  return out;
}

void InfoLinesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font_);
  painter.setPen(color_);
  const QList<Place> where = places();
  for (int i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].icon.isNull())
      style()->drawItemPixmap(&painter, where[i].icon, Qt::AlignCenter, lines_[i].icon);
    // The label over a text shows it itself.
    if (i == selectingLine_ && selecting_ && selecting_->isVisible()) continue;
    painter.drawText(where[i].text, int(kTextAlignment) | Qt::TextSingleLine, lines_[i].text);
  }
}

void InfoLinesView::coverText(int index) {
  // While the pointer stays over the line already covered, the label is left untouched.
  if (index == selectingLine_ && selecting_ && selecting_->isVisible()) return;
  if (!selecting_) {
    selecting_ = makePlainLabel(this);
    selecting_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selecting_->setAlignment(kTextAlignment);
  }
  // The label takes the row's colour and font on every cover, because setLines may have changed
  // them since the label was made.
  QPalette palette = selecting_->palette();
  palette.setColor(QPalette::WindowText, color_);
  selecting_->setPalette(palette);
  selecting_->setFont(font_);
  selecting_->setText(lines_[index].text);
  selecting_->setGeometry(places()[index].text);
  selectingLine_ = index;
  selecting_->show();
  update();
}

void InfoLinesView::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (forwarding_) {
    forward(event);
    return;
  }
  // A selection stays until the pointer selects elsewhere.
  if (!selectable_ || (selecting_ && selecting_->hasSelectedText())) return;
  const QList<Place> where = places();
  for (int i = 0; i < where.size(); ++i) {
    if (where[i].text.contains(event->position().toPoint())) {
      coverText(i);
      return;
    }
  }
}

void InfoLinesView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (!selectable_) return;
  const QList<Place> where = places();
  for (int i = 0; i < where.size(); ++i) {
    if (!where[i].text.contains(event->position().toPoint())) continue;
    // The previous selection is cleared first, so a press on any text starts a new selection
    // instead of keeping an old one.
    if (selecting_) selecting_->setSelection(0, 0);
    coverText(i);
    // The press that starts a selection goes on to the label; the moves and release of this press come here
    // (the pointer is grabbed by the widget pressed), so they follow it.
    forwarding_ = true;
    forward(event);
    return;
  }
}

void InfoLinesView::forward(QMouseEvent* event) {
  if (!selecting_) return;
  const QPointF at = selecting_->mapFrom(this, event->position());
  // Only the position is mapped into the label; the scene and global positions, buttons, modifiers
  // and device stay as they came.
  QMouseEvent copy(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                   event->buttons(), event->modifiers(), event->pointingDevice());
  // sendEvent is synchronous, so the label has handled the event before this returns.
  QApplication::sendEvent(selecting_, &copy);
}

void InfoLinesView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (!forwarding_) return;
  // The flag is cleared before the release is sent, so the release is the last event passed on for
  // this press.
  forwarding_ = false;
  forward(event);
}

void InfoLinesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // This keeps the cover on its text when a resize re-centres the band of lines vertically.
  if (selecting_ && selectingLine_ >= 0 && selectingLine_ < lines_.size())
    selecting_->setGeometry(places()[selectingLine_].text);
}
