/*
 * Keeps a table's selection colour on a row view widget; the two methods only read and write that
 * field.
 */
#include "OrnUITools/CustomTableRowView.h"

CustomTableRowView::CustomTableRowView(QWidget* parent) : QWidget(parent) {}

QColor CustomTableRowView::tableSelectColor() const {
  return tableSelectColor_;
}

void CustomTableRowView::setTableSelectColor(const QColor& tableSelectColor) {
  tableSelectColor_ = tableSelectColor;
}
