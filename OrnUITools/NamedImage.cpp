#include "OrnUITools/NamedImage.h"

#include <QFileInfo>

#include "Platform/Bundle.h"

namespace NamedImage {

QString path(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name == QLatin1String(".") || name == QLatin1String("..")) {
    return {};
  }
  const QString root = Bundle::main().resourcePath();
  for (const QString& folder : {root + QStringLiteral("/Images/"), root + QStringLiteral("/")}) {
    for (const char* type : {".svg", ".png"}) {
      const QString candidate = folder + name + QLatin1String(type);
      if (QFileInfo(candidate).isFile()) return candidate;
    }
  }
  return {};
}

QIcon named(const QString& name) {
  const QString file = path(name);
  return file.isEmpty() ? QIcon() : QIcon(file);
}

}  // namespace NamedImage
