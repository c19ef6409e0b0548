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

// Connects to the desktop's session bus on a worker. The first menu bar asks the desktop over that bus
// whether it shows menus itself, and a program that waits for the connection there shows its first window
// late (longest where no bus runs, when the connection first tries to start one). Call it once the
// application object exists; later users of the bus find it ready or wait only for what is left.
void connectInBackground();

// The desktop's icon for a file or folder.
QIcon icon(const QString& path);

}  // namespace Workspace
