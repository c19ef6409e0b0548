#include "OrnUITools/LoadableView.h"

#include <dlfcn.h>

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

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

using LoadInterface = QWidget* (*)(QIODevice* file, QWidget* parent);

// The interface-file module beside this library, loaded at the first use and kept: the widgets it makes run
// its code for as long as they live. Null, said once in the log, when it is missing or broken.
LoadInterface interfaceLoader() {
  static const LoadInterface entry = []() -> LoadInterface {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&interfaceLoader), &info) == 0 || !info.dli_fname) return nullptr;
    const QString path = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath() +
                         QStringLiteral("/ornuitools/libOrnUiLoader.so");
    auto* library = new QLibrary(path);
    const auto found =
        library->load() ? reinterpret_cast<LoadInterface>(library->resolve("ornLoadInterface")) : nullptr;
    if (!found) {
      qWarning().noquote() << "Interface files cannot be read:" << library->errorString();
      delete library;
    }
    return found;
  }();
  return entry;
}

}  // namespace

bool LoadableView::load(QWidget* view, const QString& nibName) {
  if (!view) return false;
  const QString path = Bundle::main().path(nibName, QStringLiteral("ui"));
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const LoadInterface loadInterface = interfaceLoader();
  if (!loadInterface) return false;
  QWidget* content = loadInterface(&file, view);
  if (!content) return false;
  pin(content, view);
  return true;
}

void LoadableView::add(QWidget* view, QWidget* toView) {
  if (!view || !toView) return;
  pin(view, toView);
}
