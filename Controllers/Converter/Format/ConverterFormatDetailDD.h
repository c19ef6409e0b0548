#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "Controllers/Converter/Format/ConverterFormatTableCellView.h"
#include "Controllers/Converter/Format/FormatRowList.h"
#include "Services/Format/FormatDetail.h"

class QVBoxLayout;

// The rows of a list of formats in the picker (the recent formats, or the formats of one category). The
// highlighted row is currentSelectedIndex, which no change of the list resets. Main thread only.
class ConverterFormatDetailDD : public QObject {
  Q_OBJECT

 public:
  ConverterFormatDetailDD(QList<FormatDetail> details, QString cellViewName,
                          std::function<void(int)> selectItemRow);
  ConverterFormatDetailDD() = delete;

  QList<FormatDetail> formatDetails;
  QList<FormatDetail> filtedDetails;
  int currentSelectedIndex = 0;
  QString keywords;
  const QString cellViewName;
  std::function<void(int)> selectItemRow;
  bool shouldHideExtensionLabel = false;

  // Empty keywords show every format and keep the stored keywords; others are stored and show the formats
  // whose categoryName equals them exactly.
  virtual void filter(const QString& keywords);
  // Takes the list, then filters it with the stored keywords.
  virtual void setDetails(const QList<FormatDetail>& details);
  virtual void configure(ConverterFormatTableCellView* cell, int row);
  virtual void updateHighlight(ConverterFormatTableCellView* cell, int row);

  int numberOfRows() const { return int(filtedDetails.size()); }
  // The shown format of a row; none outside the list.
  std::optional<FormatDetail> format(int row) const;
  // Lays the shown formats into the list, one row each; a press selects the row.
  void reloadData(QVBoxLayout* list);
  // Redraws every row's highlight after currentSelectedIndex changed.
  void updateHighlights();
  ConverterFormatTableCellView* cellForRow(int row) const { return rows_.cell(row); }

  // The frame size on a first line when the format fixes one, then the names of the codecs it has, joined:
  // "1920×1080\nH.264, AAC", "MP3". A format that keeps the source's size and codecs reads "Same as source".
  static QString detailText(const FormatDetail& format);

 private:
  FormatRowList<ConverterFormatTableCellView> rows_;
};
