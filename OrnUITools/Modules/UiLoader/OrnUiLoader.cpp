/*
 * Makes this library's own widget classes by name and leaves every other class to QUiLoader. Each
 * widget made is recorded so that awakeAll() can wake it after loading.
 */
#include "OrnUITools/Modules/UiLoader/OrnUiLoader.h"

#include "OrnUITools/CustomTableRowView.h"
#include "OrnUITools/DragAndDropMaskView.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/LineView.h"

OrnUiLoader::OrnUiLoader(QObject* parent) : QUiLoader(parent) {}

QWidget* OrnUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
  QWidget* widget = nullptr;
  if (className == QLatin1String("HoverButton")) {
    widget = new HoverButton(parent);
  } else if (className == QLatin1String("LineView")) {
    widget = new LineView(parent);
  } else if (className == QLatin1String("DragAndDropMaskView")) {
    widget = new DragAndDropMaskView(parent);
  } else if (className == QLatin1String("CustomTableRowView")) {
    widget = new CustomTableRowView(parent);
  } else {
    widget = QUiLoader::createWidget(className, parent, name);
  }
  if (widget) {
    // The custom branches do not receive the name otherwise.
    widget->setObjectName(name);
    made_.append(widget);
  }
  return widget;
}

void OrnUiLoader::awakeAll() {
  // Widgets deleted since creation come back null from their QPointer and are skipped, as are
  // widgets that are not NibAwaking.
  for (const QPointer<QWidget>& widget : made_) {
    if (auto* awaking = dynamic_cast<NibAwaking*>(widget.data())) awaking->awakeFromNib();
  }
}
