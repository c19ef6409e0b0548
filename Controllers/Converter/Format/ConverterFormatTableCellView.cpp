/*
 * Builds one format row. bgView fills the widget with no margins, so the highlight painted on it
 * covers the whole row. Inside it sit a fixed icon, a fixed-width suffix, a description that takes
 * the spare width and a fixed-width detail column. A left press emits pressed().
 */
#include "Controllers/Converter/Format/ConverterFormatTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Components/ViewHelpers.h"

ConverterFormatTableCellView::ConverterFormatTableCellView(QWidget* parent) : QWidget(parent) {
  bgView = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(bgView);

  icon = new QLabel(bgView);
  icon->setFixedSize(28, 28);
  icon->setAlignment(Qt::AlignCenter);
  extensionLabel = makePlainLabel(bgView);
  extensionLabel->setFixedWidth(56);
  descriptionLabel = makePlainLabel(bgView);
  // A minimum of 1 lets a long title shrink its label instead of widening the row.
  descriptionLabel->setMinimumWidth(1);
  detailLabel = makePlainLabel(bgView);
  detailLabel->setFixedWidth(150);
  auto* layout = new QHBoxLayout(bgView);
  layout->setContentsMargins(14, 0, 14, 0);
  layout->setSpacing(10);
  layout->addWidget(icon);
  layout->addWidget(extensionLabel);
  layout->addWidget(descriptionLabel, 1);
  layout->addWidget(detailLabel);
}

void ConverterFormatTableCellView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit pressed();
    event->accept();
    return;
  }
  // Other buttons go to QWidget and so do not select the row.
  QWidget::mousePressEvent(event);
}
