/*
 * Single-list page of the picker. Each viewWillAppear reads the history list again and reloads the
 * rows. The data source is made on the first reload, and a press on a row goes to
 * ConvertingFormatViewController::choose.
 */
#include "Controllers/Converter/Format/ConvertingFormatRecentViewController.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "Controllers/Converter/Format/ConvertingFormatViewController.h"
#include "Controllers/Converter/Format/FormatRowList.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "Services/Format/HistoryFormatList.h"

ConvertingFormatRecentViewController::ConvertingFormatRecentViewController(QWidget* parent)
    : SuperViewController(parent) {
  QWidget* table = nullptr;
  scrollView = makeFormatListScrollView(this, table, list_);
  tableView = table;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 6);
  layout->addWidget(scrollView);
  setupAppearance();
}

ConvertingFormatRecentViewController::~ConvertingFormatRecentViewController() = default;

void ConvertingFormatRecentViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  loadRecentFormats();
  reloadTable();
}

void ConvertingFormatRecentViewController::setupAppearance() {
  setBackground(this, getColor("BackgroundColor#3"), 0);
  styleFormatListScrollView(scrollView, tableView);
}

void ConvertingFormatRecentViewController::loadRecentFormats() {
  recentlyUsedFormatList = HistoryFormatList::read();
}

void ConvertingFormatRecentViewController::reloadTable() {
  if (!tableDD) {
    tableDD = std::make_unique<ConverterFormatDetailDD>(QList<FormatDetail>(),
                                                        QStringLiteral("ConverterFormatTableCellView"),
                                                        [this](int row) { selectRow(row); });
  }
  // The keywords are never set here, so the whole history is shown. currentSelectedIndex survives
  // reloads, so the highlight stays on the same index even when the history has changed.
  tableDD->setDetails(recentlyUsedFormatList);
  tableDD->reloadData(list_);
}

void ConvertingFormatRecentViewController::selectRow(int row) {
  if (tableDD) ConvertingFormatViewController::choose(this, *tableDD, row);
}
