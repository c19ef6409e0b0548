#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Paints one row of the playlist sheet's item table from what the table stored for it: check mark, title
// (cut at the end when too long), duration and size. A checked row has a faint white rounded background and
// "TextColor#3" text; an unchecked one is clear with "TextColor#1". Computes nothing: Qt paints at will.
// Main thread only.
class DownloadPlaylistCellView : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit DownloadPlaylistCellView(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the parts of a row of that rectangle go.
  struct Layout {
    QRect checkImage;  // the check mark: "CheckOn" or "CheckOff"
    QRect name;
    QRect duration;
    QRect size;
  };
  static Layout layout(const QRect& row);

 private:
  QIcon checkOn_;
  QIcon checkOff_;
};
