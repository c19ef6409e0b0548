#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <functional>

// The converter's lists keep one row widget per listed item across reloads. A reload drops the widgets
// whose key has left the list, then lays the count rows that viewForRow(row) hands out into the list in
// order (making each on first use). Main thread only.
template <typename Key, typename Cell>
void layOutRowWidgets(QVBoxLayout* list, QHash<Key, QPointer<Cell>>& cells, const QSet<Key>& listed,
                      int count, const std::function<Cell*(int)>& viewForRow) {
  for (auto it = cells.begin(); it != cells.end();) {
    if (!listed.contains(it.key())) {
      if (Cell* gone = it.value()) {
        if (list) list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
      }
      it = cells.erase(it);
    } else {
      ++it;
    }
  }
  for (int row = 0; row < count; ++row) {
    Cell* cell = viewForRow(row);
    if (!list || !cell) continue;
    const int at = list->indexOf(cell);
    if (at != row) {
      if (at >= 0) list->removeWidget(cell);
      list->insertWidget(row, cell);
    }
    cell->show();
  }
}
