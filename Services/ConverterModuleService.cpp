/*
 * Drops an empty or missing path; otherwise passes it as a file URL to the shared waiting set.
 */
#include "Services/ConverterModuleService.h"

#include <QFileInfo>
#include <QUrl>

#include "Services/AddToConvertServiceConfigure.h"

void ConverterModuleService::add(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  AddToConvertServiceConfigure::shared().add(QUrl::fromLocalFile(path));
}
