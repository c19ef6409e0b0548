#pragma once

#include <QList>
#include <QUrl>

// Told by a DragAndDropMaskView about welcome drags. Only the drop is required; the rest do nothing unless
// overridden.
class DragViewDelegate {
 public:
  virtual ~DragViewDelegate() = default;
  // A drop that brought at least one folder, with the folders in the order dropped.
  virtual void dragViewDidReceiveWithFileURLs(const QList<QUrl>& urls) = 0;
  virtual void dragInDragView() {}
  virtual void dragOutDragView() {}
  virtual void dragDidEnd() {}
};
