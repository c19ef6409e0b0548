#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include "Controllers/Downloader/DownloadingDetailDD.h"

// The downloading list as the downloading tab lays it out: a widget whose vertical layout holds the rows the
// list's data source makes, above a stretch.
struct OffscreenDownloadingList {
  explicit OffscreenDownloadingList(QSize size) {
    auto* layout = new QVBoxLayout(&widget);
    layout->addStretch(1);
    widget.resize(size);
    source = new DownloadingDetailDD(
        {}, [](qint64) {}, &widget);
    source->setListView(&widget, layout);
  }

  QWidget widget;
  DownloadingDetailDD* source = nullptr;  // owned by widget
};
