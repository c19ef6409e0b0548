#include "Services/Support/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

#include "Platform/Bundle.h"

namespace DataFolder {

QString path() {
  QString id = Bundle::main().bundleIdentifier();
  if (id.isEmpty()) {
    id = QStringLiteral("KTSeriesXApp");
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + id;
  QDir().mkpath(folder);
  return folder;
}

QString filePath(const QString& name) {
  return path() + "/" + name;
}

}  // namespace DataFolder
