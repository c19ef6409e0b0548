#pragma once

#include <QIcon>
#include <QString>

// An image of the main bundle's resources by name ("AppIcon"): "<name>.svg" or "<name>.png" in the resources'
// "Images" folder or at their top. A null icon when there is none; a name is never a path.
namespace NamedImage {

QIcon named(const QString& name);
QString path(const QString& name);

}  // namespace NamedImage
