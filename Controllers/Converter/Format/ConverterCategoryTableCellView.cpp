/*
 * Builds one row of the category list: a background view filling the widget holds a centred
 * 28-by-28 icon and a label that takes the remaining width. A left press emits pressed() and is
 * accepted; other buttons fall through to QWidget.
 */
#include "Controllers/Converter/Format/ConverterCategoryTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Components/ViewHelpers.h"

ConverterCategoryTableCellView::ConverterCategoryTableCellView(QWidget* parent) : QWidget(parent) {
  bgView = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(bgView);

  iconView = new QLabel(bgView);
  iconView->setFixedSize(28, 28);
  iconView->setAlignment(Qt::AlignCenter);
  titleLabel = makePlainLabel(bgView);
  // Lets the label shrink below its text width.
  titleLabel->setMinimumWidth(1);
  auto* layout = new QHBoxLayout(bgView);
  layout->setContentsMargins(14, 0, 10, 0);
  layout->setSpacing(10);
  layout->addWidget(iconView);
  layout->addWidget(titleLabel, 1);
}

void ConverterCategoryTableCellView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit pressed();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}
