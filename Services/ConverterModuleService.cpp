#include "Services/ConverterModuleService.h"

#include <QFileInfo>
#include <QUrl>

#include "Services/AddToConvertServiceConfigure.h"

void ConverterModuleService::add(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  AddToConvertServiceConfigure::shared().toHandleURLs.insert(QUrl::fromLocalFile(path));
}
