#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "OrnUITools/DragViewDelegate.h"

class QMimeData;

// A transparent view laid over an area to take dragged folders. The host accepts drops
// (setAcceptDrops(true)), sets filterMethod (which says whether one URL is welcome; without it no drag is
// welcome) and a delegate (not owned; a delegate that is a QObject is forgotten when it is destroyed). Draws
// nothing itself.
class DragAndDropMaskView : public QWidget {
  Q_OBJECT

 public:
  explicit DragAndDropMaskView(QWidget* parent = nullptr);

  virtual DragViewDelegate* delegate() const;
  virtual void setDelegate(DragViewDelegate* delegate);
  virtual std::function<bool(const QUrl&)> filterMethod() const;
  virtual void setFilterMethod(const std::function<bool(const QUrl&)>& filter);
  // A layer with a fully transparent white background.
  virtual void setView();
  // Calls configure once with this view.
  virtual void setup(const std::function<void(DragAndDropMaskView*)>& configure);

  // Whether one of the URLs passes the filter, asking it in order until one does.
  bool isWelcome(const QMimeData* data) const;
  // The dropped URLs that are folders: a path ending in "/", or an existing local folder (file managers on
  // Linux send folders without the slash).
  static QList<QUrl> folderURLs(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DragViewDelegate* liveDelegate() const;
  void dragEnded(bool welcome);

  DragViewDelegate* delegate_ = nullptr;
  bool delegateIsObject_ = false;
  QPointer<QObject> delegateObject_;
  std::function<bool(const QUrl&)> filterMethod_;
  // A leave event carries no data: the answer given on entering stands for the whole drag.
  bool enteredWelcome_ = false;
};
