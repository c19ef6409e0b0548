#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "Components/CustomHighlightRowView.h"

// The rows of one of the picker's short lists: row i is the same widget for as long as the list has an
// i-th entry, inside a CustomHighlightRowView that paints no selection of its own (the cell's highlight is
// the only one). Main thread only.
template <typename Cell>
class FormatRowList {
 public:
  static constexpr int kRowHeight = 50;

  // Gives the list count rows in order, making the missing ones and dropping those beyond count, then
  // configures each. A press on row i runs pressed(i).
  void reload(QVBoxLayout* list, int count, const std::function<void(Cell*, int)>& configure,
              const std::function<void(int)>& pressed) {
    while (rows_.size() > count) {
      if (CustomHighlightRowView* row = rows_.takeLast()) {
        if (list) list->removeWidget(row);
        row->hide();
        row->deleteLater();
      }
      cells_.removeLast();
    }
    while (rows_.size() < count) {
      const int index = int(rows_.size());
      auto* row = new CustomHighlightRowView;
      row->setTableSelectColor(Qt::transparent);
      row->setFixedHeight(kRowHeight);
      auto* cell = new Cell(row);
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(cell);
      QObject::connect(cell, &Cell::pressed, row, [pressed, index] {
        if (pressed) pressed(index);
      });
      if (list) list->insertWidget(index, row);
      rows_.append(row);
      cells_.append(cell);
    }
    for (int i = 0; i < count; ++i) {
      if (cells_[i]) configure(cells_[i], i);
      if (rows_[i]) rows_[i]->show();
    }
  }

  Cell* cell(int row) const { return row >= 0 && row < cells_.size() ? cells_[row].data() : nullptr; }
  int count() const { return int(cells_.size()); }

 private:
  QList<QPointer<CustomHighlightRowView>> rows_;
  QList<QPointer<Cell>> cells_;
};

// A scrolling list for FormatRowList rows: the rows stack from the top, the scroll view and the list are
// transparent, and the thin scroller of the screens is added by the page's appearance.
inline QScrollArea* makeFormatListScrollView(QWidget* parent, QWidget*& table, QVBoxLayout*& list) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table = new QWidget;
  list = new QVBoxLayout(table);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  list->addStretch();
  scroll->setWidget(table);
  return scroll;
}

// Clear backgrounds for a list's scroll view and table, and the screens' thin scroller.
void styleFormatListScrollView(QScrollArea* scroll, QWidget* table);
