#include "OrnUITools/NamedImage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QThread>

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
  if (file.isEmpty()) return {};
  // Every row asks for the same few pictures. One icon per file lets them share the pixmaps the icon
  // renders and caches, where an icon made per call would render and keep its own copies for each row.
  // Icons belong to the main thread; elsewhere each call has its own.
  if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return QIcon(file);
  }
  // Kept for the process's life: released at exit, an icon could outlive the plugin that draws it.
  static auto* icons = new QHash<QString, QIcon>;
  const auto found = icons->constFind(file);
  if (found != icons->constEnd()) return *found;
  QIcon icon(file);
  icons->insert(file, icon);
  return icon;
}

}  // namespace NamedImage
