/*
 * Draws each playlist row from the model's roles: the checked flag and three prepared texts,
 * computing nothing but placement. layout() pins the size and duration slots to the right edge and
 * gives the title whatever width is left, so only the title shrinks on a narrow row. sizeHint
 * gives every row the same height.
 */
#include "Controllers/Downloader/DownloadPlaylistCellView.h"

#include <QPainter>
#include <QPainterPath>

#include "Controllers/Downloader/DownloadPlaylistDD.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/NamedImage.h"

DownloadPlaylistCellView::DownloadPlaylistCellView(QObject* parent)
    : QStyledItemDelegate(parent),
      checkOn_(NamedImage::named(QStringLiteral("CheckOn"))),
      checkOff_(NamedImage::named(QStringLiteral("CheckOff"))) {}

// Slots are separated by 12 px gaps. For a row at (0,0) of 600×40, the check mark spans 10..25 at
// top 12, the title 38..393, the duration 406..485 and the size 498..587, leaving 12 px before the
// right edge at 599.
DownloadPlaylistCellView::Layout DownloadPlaylistCellView::layout(const QRect& row) {
  constexpr int kDurationWidth = 80;
  constexpr int kSizeWidth = 90;
  Layout parts;
  parts.checkImage = QRect(row.left() + 10, row.top() + (row.height() - 16) / 2, 16, 16);
  parts.size = QRect(row.right() - 12 - kSizeWidth + 1, row.top(), kSizeWidth, row.height());
  parts.duration = QRect(parts.size.left() - 12 - kDurationWidth, row.top(), kDurationWidth, row.height());
  const int nameLeft = parts.checkImage.right() + 13;
  // Clamped so a row too narrow for the fixed slots gives the title no width instead of a negative
  // one.
  parts.name = QRect(nameLeft, row.top(), std::max(0, parts.duration.left() - 12 - nameLeft), row.height());
  return parts;
}

void DownloadPlaylistCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const bool checked = index.data(DownloadPlaylistDD::CheckedRole).toBool();
  const Layout parts = layout(option.rect);
  // Saved here and restored at the end so the font, pen and antialiasing set for this row do not
  // carry over to the next row Qt paints.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (checked) {
    QPainterPath background;
    background.addRoundedRect(QRectF(option.rect), 5, 5);
    painter->fillPath(background, QColor::fromRgbF(1, 1, 1, 0.1));
  }
  (checked ? checkOn_ : checkOff_).paint(painter, parts.checkImage);

  const QFont font = getFont("Font#14");
  painter->setFont(font);
  painter->setPen(getColor(checked ? "TextColor#3" : "TextColor#1"));
  const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                     parts.name.width());
  painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, name);
  painter->drawText(parts.duration, Qt::AlignHCenter | Qt::AlignVCenter,
                    index.data(DownloadPlaylistDD::DurationTextRole).toString());
  painter->drawText(parts.size, Qt::AlignRight | Qt::AlignVCenter,
                    index.data(DownloadPlaylistDD::SizeTextRole).toString());
  painter->restore();
}

QSize DownloadPlaylistCellView::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& /*index*/) const {
  return QSize(option.rect.width(), DownloadPlaylistDD::heightOfRow);
}
