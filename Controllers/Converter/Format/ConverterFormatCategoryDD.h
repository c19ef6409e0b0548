#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "Controllers/Converter/Format/ConverterCategoryTableCellView.h"
#include "Controllers/Converter/Format/FormatRowList.h"
#include "Services/Format/FormatCategory.h"

class QVBoxLayout;

// The rows of the picker's category list. The highlighted row is currentSelectedIndex, which no change of
// the list resets. Main thread only.
class ConverterFormatCategoryDD : public QObject {
  Q_OBJECT

 public:
  ConverterFormatCategoryDD(QList<FormatCategory> categories, QString cellViewName,
                            std::function<void(int)> selectItemRow);
  ConverterFormatCategoryDD() = delete;

  QList<FormatCategory> formatCategories;
  QList<FormatCategory> filtedCategories;
  int currentSelectedIndex = 0;
  QString keywords;  // kept for symmetry with the format list; the categories are never filtered
  const QString cellViewName;
  std::function<void(int)> selectItemRow;

  virtual void setCategories(const QList<FormatCategory>& categories);
  virtual void configure(ConverterCategoryTableCellView* cell, int row);
  virtual void updateHighlight(ConverterCategoryTableCellView* cell, int row);

  int numberOfRows() const { return int(filtedCategories.size()); }
  // Lays the categories into the list, one row each; a press selects the row.
  void reloadData(QVBoxLayout* list);
  ConverterCategoryTableCellView* cellForRow(int row) const { return rows_.cell(row); }

 private:
  FormatRowList<ConverterCategoryTableCellView> rows_;
};
