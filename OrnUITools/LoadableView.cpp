#include "OrnUITools/LoadableView.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include "OrnUITools/OrnUiLoader.h"
#include "Platform/Bundle.h"

namespace {

// Keeps a child the size of its container: Qt has no edge constraints outside layouts, and a layout would
// take over the container's other children.
class EdgePin : public QObject {
 public:
  EdgePin(QWidget* child, QWidget* container) : QObject(child), child_(child), container_(container) {
    container->installEventFilter(this);
    child->setGeometry(container->rect());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == container_ && event->type() == QEvent::Resize && child_ &&
        child_->parentWidget() == container_) {
      child_->setGeometry(container_->rect());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> child_;
  QPointer<QWidget> container_;
};

void pin(QWidget* child, QWidget* container) {
  child->setParent(container);
  new EdgePin(child, container);
  child->show();
}

}  // namespace

bool LoadableView::load(QWidget* view, const QString& nibName) {
  if (!view) return false;
  const QString path = Bundle::main().path(nibName, QStringLiteral("ui"));
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  OrnUiLoader loader;
  QWidget* content = loader.load(&file, view);
  if (!content) return false;
  loader.awakeAll();
  pin(content, view);
  return true;
}

void LoadableView::add(QWidget* view, QWidget* toView) {
  if (!view || !toView) return;
  pin(view, toView);
}
