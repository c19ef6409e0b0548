/*
 * Feeds the picker's category list. reloadData has rows_ make one cell per entry of
 * filtedCategories, configure fills each cell with icon, title and highlight, and a press hands
 * the row to selectItemRow. setCategories replaces both lists but leaves currentSelectedIndex as
 * it was, so the highlight keeps its old row number.
 */
#include "Controllers/Converter/Format/ConverterFormatCategoryDD.h"

#include <QLabel>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"

ConverterFormatCategoryDD::ConverterFormatCategoryDD(QList<FormatCategory> categories, QString cellViewName,
                                                     std::function<void(int)> selectItemRow)
    : formatCategories(std::move(categories)),
      cellViewName(std::move(cellViewName)),
      selectItemRow(std::move(selectItemRow)) {}

void ConverterFormatCategoryDD::setCategories(const QList<FormatCategory>& categories) {
  formatCategories = categories;
  filtedCategories = categories;
}

void ConverterFormatCategoryDD::configure(ConverterCategoryTableCellView* cell, int row) {
  // Null cells and rows outside filtedCategories are skipped, so a stale row number does nothing.
  if (!cell || row < 0 || row >= filtedCategories.size()) return;
  const FormatCategory& category = filtedCategories[row];
  setWantsLayer(cell->bgView);
  updateHighlight(cell, row);
  // The icon is looked up by the category's title.
  cell->iconView->setPixmap(NamedImage::named(category.title).pixmap(QSize(24, 24)));
  cell->titleLabel->setText(category.title);
  setAttributedString(cell->titleLabel, getColor("TextColor#1"), getFont("Font#12"), 0,
                      OrnTextAlignment::natural);
}

void ConverterFormatCategoryDD::updateHighlight(ConverterCategoryTableCellView* cell, int row) {
  if (!cell) return;
  // Only the row equal to currentSelectedIndex gets the 10% white fill; every other row is set to
  // transparent.
  setBackground(cell->bgView,
                row == currentSelectedIndex ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor(Qt::transparent), 0);
}

void ConverterFormatCategoryDD::reloadData(QVBoxLayout* list) {
  rows_.reload(
      list, numberOfRows(), [this](ConverterCategoryTableCellView* cell, int row) { configure(cell, row); },
      [this](int row) {
        // selectItemRow may be empty, and then a press does nothing.
        if (selectItemRow) selectItemRow(row);
      });
}
