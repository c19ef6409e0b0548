/*
 * Two-column page of the picker. load creates the left data source once, reads the catalogue
 * afresh for a word and lists its categories. A press on a category stores the highlight, reloads
 * the same word and fills the right list with that category's formats. The right data source is
 * also created once and hides the suffix column, and a press on one of its rows goes to
 * ConvertingFormatViewController::choose.
 */
#include "Controllers/Converter/Format/ConvertingFormatCategoryViewController.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Controllers/Converter/Format/ConvertingFormatViewController.h"
#include "Controllers/Converter/Format/FormatRowList.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"

ConvertingFormatCategoryViewController::ConvertingFormatCategoryViewController(QWidget* parent)
    : SuperViewController(parent) {
  QWidget* table = nullptr;
  // The helper fills table and the list layout through its reference parameters, so table is read
  // here and then reused for the right column.
  leftScrollView = makeFormatListScrollView(this, table, leftList_);
  leftTableView = table;
  leftScrollView->setFixedWidth(170);
  rightScrollView = makeFormatListScrollView(this, table, rightList_);
  rightTableView = table;
  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  setBackground(divider, QColor::fromRgbF(1, 1, 1, 0.1f), 0);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->setSpacing(0);
  layout->addWidget(leftScrollView);
  layout->addWidget(divider);
  layout->addWidget(rightScrollView, 1);
  setupAppearance();
}

ConvertingFormatCategoryViewController::~ConvertingFormatCategoryViewController() = default;

void ConvertingFormatCategoryViewController::setupAppearance() {
  setBackground(this, getColor("BackgroundColor#3"), 0);
  styleFormatListScrollView(leftScrollView, leftTableView);
  styleFormatListScrollView(rightScrollView, rightTableView);
}

void ConvertingFormatCategoryViewController::load(const QString& category) {
  if (!leftTableDD) {
    leftTableDD = std::make_unique<ConverterFormatCategoryDD>(
        QList<FormatCategory>(), QStringLiteral("ConverterCategoryTableCellView"),
        [this](int row) { selectCategory(row); });
  }
  this->category = category;
  // A fresh catalogue on every load drops the previous one along with its arrays.
  converterFormatInfo = std::make_unique<ConverterFormatInfo>(QStringLiteral("ConverterFormatList"));
  converterFormatInfo->formatCategoryArray.clear();
  // Clearing makes loadFormats start from empty, whatever the constructor put in.
  converterFormatInfo->formatDetailArray.clear();
  converterFormatInfo->loadFormats(category);
  leftTableDD->setCategories(converterFormatInfo->formatCategoryArray);
  leftTableDD->reloadData(leftList_);
}

void ConvertingFormatCategoryViewController::selectCategory(int row) {
  if (!leftTableDD) return;
  leftTableDD->currentSelectedIndex = row;
  // load rebuilds converterFormatInfo, so the row is checked against the new array. Because the
  // index is set first, the reloaded left list already shows the highlight.
  load(category);
  if (row >= 0 && row < converterFormatInfo->formatCategoryArray.size()) {
    showFormats(converterFormatInfo->formatCategoryArray[row].title);
  }
}

void ConvertingFormatCategoryViewController::showFormats(const QString& categoryTitle) {
  if (!rightTableDD) {
    rightTableDD = std::make_unique<ConverterFormatDetailDD>(QList<FormatDetail>(),
                                                             QStringLiteral("ConverterFormatTableCellView"),
                                                             [this](int row) { rightTableSelectRow(row); });
  }
  rightTableDD->shouldHideExtensionLabel = true;
  // setDetails filters with these keywords. A category with an empty title therefore shows every
  // loaded format.
  rightTableDD->keywords = categoryTitle;
  // With no catalogue loaded, the right list is emptied.
  rightTableDD->setDetails(converterFormatInfo ? converterFormatInfo->formatDetailArray
                                               : QList<FormatDetail>());
  rightTableDD->reloadData(rightList_);
}

void ConvertingFormatCategoryViewController::rightTableSelectRow(int row) {
  selectFormat(row);
}

void ConvertingFormatCategoryViewController::selectFormat(int row) {
  if (rightTableDD) ConvertingFormatViewController::choose(this, *rightTableDD, row);
}
