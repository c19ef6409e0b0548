#pragma once

#include <QString>
#include <QUrl>

namespace Fetchora {

// The path on disk a URL of ours names: a file URL's path, or the path of one made from a bare path. A URL
// of any other scheme names nothing on disk, and gives an empty path, which no file operation takes.
QString localPath(const QUrl& url);

}  // namespace Fetchora
