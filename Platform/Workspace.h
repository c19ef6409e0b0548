#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// The desktop around the program: open addresses, reveal files in the file manager, file icons.
namespace Workspace {

// Opens an address (web or file) with the desktop's handler; false when none took it.
bool open(const QUrl& url);

// Shows the file selected in the file manager (freedesktop FileManager1 over D-Bus); when no file manager
// answers, opens the folder that holds it. False when the file does not exist.
bool reveal(const QString& path);

// The desktop's icon for a file or folder.
QIcon icon(const QString& path);

}  // namespace Workspace
