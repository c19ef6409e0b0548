/*
 * Data source for the picker's format lists. It keeps the full list of formats in formatDetails
 * and the rows actually shown in filtedDetails, and each row index points into filtedDetails.
 * setDetails replaces the full list and filters it again with the stored keywords. reloadData
 * builds one ConverterFormatTableCellView per shown format through FormatRowList and fills each
 * one with configure. updateHighlight and updateHighlights paint the row equal to
 * currentSelectedIndex, and format(row) turns a pressed row back into its FormatDetail.
 */
#include "Controllers/Converter/Format/ConverterFormatDetailDD.h"

#include <QLabel>

#include "Fetchora/Media/MediaCodecID.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"

namespace {

// The display name of a number that names a real stream's codec; none for unknown numbers and for the
// no-stream codec, whose name "None" would read as a codec in the list.
std::optional<QString> codecName(qint64 number) {
  const std::optional<MediaCodecID> codec = MediaCodecID::fromRawValue(number);
  if (!codec || codec->isNone()) return std::nullopt;
  return codec->str();
}

}  // namespace

// The constructor does not filter, so filtedDetails stays empty and numberOfRows() is 0 until
// setDetails or filter is called.
ConverterFormatDetailDD::ConverterFormatDetailDD(QList<FormatDetail> details, QString cellViewName,
                                                 std::function<void(int)> selectItemRow)
    : formatDetails(std::move(details)),
      cellViewName(std::move(cellViewName)),
      selectItemRow(std::move(selectItemRow)) {}

void ConverterFormatDetailDD::filter(const QString& keywords) {
  if (keywords.isEmpty()) {
    filtedDetails = formatDetails;
    return;
  }
  this->keywords = keywords;
  filtedDetails.clear();
  for (const FormatDetail& format : formatDetails) {
    // The match is exact and case-sensitive, so "mp4" does not match a category named "MP4".
    if (format.categoryName == keywords) filtedDetails.append(format);
  }
}

void ConverterFormatDetailDD::setDetails(const QList<FormatDetail>& details) {
  formatDetails = details;
  filter(keywords);
}

std::optional<FormatDetail> ConverterFormatDetailDD::format(int row) const {
  // Guards the indexes taken from currentSelectedIndex and from presses, which can fall outside a
  // list that has since shrunk.
  if (row < 0 || row >= filtedDetails.size()) return std::nullopt;
  return filtedDetails[row];
}

QString ConverterFormatDetailDD::detailText(const FormatDetail& format) {
  // Only the parts the format has are joined: an audio format has no video codec to stand before its
  // comma, and a size without codecs no second line.
  QStringList lines;
  // Both sides must be at least 1. For 1920 and 1080 this gives "1920×1080", while a 0 on either
  // side leaves the size line out.
  if (format.width >= 1 && format.height >= 1) {
    lines << QString::number(format.width) + QChar(0x00D7) + QString::number(format.height);
  }
  QStringList codecs;
  if (const auto video = codecName(format.videoID)) codecs << *video;
  if (const auto audio = codecName(format.audioID)) codecs << *audio;
  if (!codecs.isEmpty()) lines << codecs.join(QStringLiteral(", "));
  // Example: width 0, videoID and audioID both unknown or the no-stream codec, so lines stays
  // empty and the cell reads "Same as source".
  return lines.isEmpty() ? QStringLiteral("Same as source") : lines.join(QLatin1Char('\n'));
}

void ConverterFormatDetailDD::configure(ConverterFormatTableCellView* cell, int row) {
  const std::optional<FormatDetail> shown = format(row);
  // A null cell or a row outside filtedDetails leaves the cell untouched.
  if (!cell || !shown) return;
  // The background view needs its layer before updateHighlight paints on it.
  setWantsLayer(cell->bgView);
  updateHighlight(cell, row);
  cell->icon->setPixmap(NamedImage::named(shown->categoryName).pixmap(QSize(24, 24)));
  // The category page sets this flag, so its rows drop the suffix column and the description takes
  // the freed width.
  cell->extensionLabel->setVisible(!shouldHideExtensionLabel);
  if (!shouldHideExtensionLabel) {
    cell->extensionLabel->setText(shown->suffix);
    setAttributedString(cell->extensionLabel, getColor("TextColor#1"), getFont("Font#12"), 0,
                        OrnTextAlignment::center);
  }
  cell->descriptionLabel->setText(shown->title);
  setAttributedString(cell->descriptionLabel, getColor("TextColor#1"), getFont("Font#12"), 0,
                      OrnTextAlignment::center);
  cell->detailLabel->setText(detailText(*shown));
  setAttributedString(cell->detailLabel, getColor("TextColor#1"), getFont("Font#12"), 0,
                      OrnTextAlignment::right);
}

void ConverterFormatDetailDD::updateHighlight(ConverterFormatTableCellView* cell, int row) {
  if (!cell) return;
  // Only the row equal to currentSelectedIndex gets white at 10% opacity, and every other row goes
  // transparent. Because the index starts at 0, a fresh list highlights its first row.
  setBackground(cell->bgView,
                row == currentSelectedIndex ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor(Qt::transparent), 0);
}

void ConverterFormatDetailDD::reloadData(QVBoxLayout* list) {
  // Passes the row count, the fill step for each cell and the action for a press on a row.
  rows_.reload(
      list, numberOfRows(), [this](ConverterFormatTableCellView* cell, int row) { configure(cell, row); },
      [this](int row) {
        // A data source built without a callback still fills rows, but presses do nothing.
        if (selectItemRow) selectItemRow(row);
      });
}

void ConverterFormatDetailDD::updateHighlights() {
  // Only cells that FormatRowList has already built are repainted, so call this after reloadData.
  for (int row = 0; row < rows_.count(); ++row) updateHighlight(rows_.cell(row), row);
}
