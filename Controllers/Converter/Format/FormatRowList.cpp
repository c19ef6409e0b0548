#include "Controllers/Converter/Format/FormatRowList.h"

#include "Components/LScroller.h"

void styleFormatListScrollView(QScrollArea* scroll, QWidget* table) {
  if (!scroll) return;
  // Through the palette: a style sheet would reach the rows and override their highlight.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  if (table) table->setAutoFillBackground(false);
  scroll->setVerticalScrollBar(new LScroller);
}
