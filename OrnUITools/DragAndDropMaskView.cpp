/*
 * Accepts drags whose URLs pass the filter and hands the dropped folders to a delegate. Entering
 * decides once whether the drag is welcome and stores the answer in enteredWelcome_, and move
 * events reuse it. Leave and drop both end the drag through dragEnded, which clears the flag and
 * tells the delegate only about welcome drags. Every delegate call goes through liveDelegate, so a
 * QObject delegate destroyed during a drag is skipped.
 */
#include "OrnUITools/DragAndDropMaskView.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>

#include "OrnUITools/Layer.h"
#include "OrnUITools/LayerHost.h"

DragAndDropMaskView::DragAndDropMaskView(QWidget* parent) : QWidget(parent) {}

DragViewDelegate* DragAndDropMaskView::delegate() const {
  return liveDelegate();
}

void DragAndDropMaskView::setDelegate(DragViewDelegate* delegate) {
  delegate_ = delegate;
  // The dynamic_cast finds out whether the delegate is also a QObject. Only then can a QPointer
  // notice its destruction; a plain delegate is kept as a bare pointer with no such check.
  QObject* object = dynamic_cast<QObject*>(delegate);
  delegateIsObject_ = object != nullptr;
  delegateObject_ = object;
}

DragViewDelegate* DragAndDropMaskView::liveDelegate() const {
  // The QObject delegate was destroyed: returning delegate_ here would hand out a pointer to a
  // freed object.
  if (delegateIsObject_ && !delegateObject_) return nullptr;
  return delegate_;
}

std::function<bool(const QUrl&)> DragAndDropMaskView::filterMethod() const {
  return filterMethod_;
}

void DragAndDropMaskView::setFilterMethod(const std::function<bool(const QUrl&)>& filter) {
  filterMethod_ = filter;
}

void DragAndDropMaskView::setView() {
  LayerHost::ensureLayer(this)->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0));
}

void DragAndDropMaskView::setup(const std::function<void(DragAndDropMaskView*)>& configure) {
  if (configure) configure(this);
}

bool DragAndDropMaskView::isWelcome(const QMimeData* data) const {
  if (!data || !data->hasUrls()) return false;
  const std::function<bool(const QUrl&)> filter = filterMethod();
  if (!filter) return false;
  for (const QUrl& url : data->urls()) {
    if (filter(url)) return true;
  }
  return false;
}

QList<QUrl> DragAndDropMaskView::folderURLs(const QList<QUrl>& urls) {
  QList<QUrl> folders;
  for (const QUrl& url : urls) {
    const bool slash = url.path().endsWith(QLatin1Char('/'));
    if (slash || (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())) folders.append(url);
  }
  return folders;
}

void DragAndDropMaskView::dragEnterEvent(QDragEnterEvent* event) {
  enteredWelcome_ = isWelcome(event->mimeData());
  if (!enteredWelcome_) {
    event->ignore();
    return;
  }
  if (DragViewDelegate* d = liveDelegate()) d->dragInDragView();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DragAndDropMaskView::dragMoveEvent(QDragMoveEvent* event) {
  if (!enteredWelcome_) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void DragAndDropMaskView::dragLeaveEvent(QDragLeaveEvent* event) {
  // Read before dragEnded clears the flag.
  const bool welcome = enteredWelcome_;
  if (welcome) {
    if (DragViewDelegate* d = liveDelegate()) d->dragOutDragView();
  }
  event->accept();
  // Qt sends no event when a drag ends; leaving is the end of it here.
  dragEnded(welcome);
}

void DragAndDropMaskView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // The drop decides acceptance by folders, not by the filter. A welcome drag that carries no
  // folder is ignored, yet dragDidEnd is still sent for it.
  const QList<QUrl> folders = folderURLs(data && data->hasUrls() ? data->urls() : QList<QUrl>());
  const bool welcome = isWelcome(data);
  if (folders.isEmpty()) {
    event->ignore();
  } else {
    if (DragViewDelegate* d = liveDelegate()) d->dragViewDidReceiveWithFileURLs(folders);
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
  dragEnded(welcome);
}

void DragAndDropMaskView::dragEnded(bool welcome) {
  enteredWelcome_ = false;
  if (!welcome) return;
  if (DragViewDelegate* d = liveDelegate()) d->dragDidEnd();
}
