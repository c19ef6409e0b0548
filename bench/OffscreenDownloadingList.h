#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "Controllers/Downloader/DownloadingDetailDD.h"

// The downloading list as the downloading tab lays it out: a scroll area (no frame, no horizontal bar)
// whose list widget holds the rows the list's data source makes in a vertical layout, above a stretch.
// widget is the window to show.
struct OffscreenDownloadingList {
  explicit OffscreenDownloadingList(QSize size) {
    auto* outer = new QVBoxLayout(&widget);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(&widget);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll);
    widget.resize(size);
    source = new DownloadingDetailDD(
        {}, [](qint64) {}, &widget);
    source->setListView(list, layout);
  }

  QWidget widget;
  QScrollArea* scroll = nullptr;          // owned by widget
  QWidget* list = nullptr;                // owned by scroll
  DownloadingDetailDD* source = nullptr;  // owned by widget
};
