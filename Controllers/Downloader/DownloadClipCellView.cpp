/*
 * Builds one stream row in code: a 26-pixel-high row whose rounded background holds, left to
 * right, the check image, the container label, the quality label inside a fixed box, a stretch and
 * the size label. awakeFromNib gives the resting look, and setChecked swaps the background tint,
 * the text colour and the check image together. A left-button release inside the row emits
 * clicked. The labels' texts are set from outside, and setChecked then restyles whatever text they
 * hold.
 */
#include "Controllers/Downloader/DownloadClipCellView.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include "Components/ViewHelpers.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"

namespace {

constexpr int kRowHeight = 26;

}  // namespace

DownloadClipCellView::DownloadClipCellView(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kRowHeight);
  setCursor(Qt::PointingHandCursor);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The tint and rounded corners that setChecked applies go on this child, which fills the whole
  // row because the outer layout has no margins.
  bgView_ = new QWidget(this);
  bgView_->setObjectName(QStringLiteral("bgView"));
  outer->addWidget(bgView_);

  auto* row = new QHBoxLayout(bgView_);
  row->setContentsMargins(10, 2, 12, 2);
  row->setSpacing(12);
  stateImage_ = new QLabel(bgView_);
  stateImage_->setFixedSize(16, 16);
  formatLabel_ = makePlainLabel(bgView_);
  formatLabel_->setFixedWidth(56);
  resolutionView_ = new QWidget(bgView_);
  resolutionView_->setFixedSize(120, 20);
  auto* box = new QHBoxLayout(resolutionView_);
  box->setContentsMargins(8, 0, 8, 0);
  resolutionLabel_ = makePlainLabel(resolutionView_);
  box->addWidget(resolutionLabel_);
  sizeLabel_ = makePlainLabel(bgView_);
  sizeLabel_->setMinimumWidth(90);
  row->addWidget(stateImage_, 0, Qt::AlignVCenter);
  row->addWidget(formatLabel_, 0, Qt::AlignVCenter);
  row->addWidget(resolutionView_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(sizeLabel_, 0, Qt::AlignVCenter);
}

void DownloadClipCellView::awakeFromNib() {
  setCornerRadius(bgView_, 5);
  OrnUITool::setBackground(resolutionView_, UIKey("BackgroundColor#1"), 5);
  stateImage_->setPixmap(NamedImage::named(QStringLiteral("CheckOff")).pixmap(QSize(16, 16)));
}

void DownloadClipCellView::setChecked(bool checked) {
  checked_ = checked;
  // Each label is restyled with its current text, so the texts must already be set; the alignments
  // stay fixed: quality left, container centred, size right.
  setBackground(bgView_, checked ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor(Qt::transparent), 5);
  const UIKey color(checked ? "TextColor#3" : "TextColor#1");
  OrnUITool::setTextAttribute(resolutionLabel_, resolutionLabel_->text(), color, "Font#14",
                              OrnTextAlignment::left);
  OrnUITool::setTextAttribute(formatLabel_, formatLabel_->text(), color, "Font#14", OrnTextAlignment::center);
  OrnUITool::setTextAttribute(sizeLabel_, sizeLabel_->text(), color, "Font#14", OrnTextAlignment::right);
  stateImage_->setPixmap(NamedImage::named(checked ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"))
                             .pixmap(QSize(16, 16)));
}

void DownloadClipCellView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Only a left-button release inside the row's rectangle counts, so dragging off the row before
  // letting go drops the click; the base handler runs first.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
}
