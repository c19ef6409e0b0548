#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// The desktop around the program: open addresses, reveal files in the file manager, file icons.
namespace Workspace {

// What became of a reveal or an open. shown: the file manager (or the address's handler) took it. Otherwise
// reason says why, in words for the log (the missing file, the opener's exit status and its last line of
// errors, an opener that could not be started).
struct RevealOutcome {
  bool shown = false;
  QString reason;
};

// Opens an address (a web page, a file) with the desktop's handler through the opener (xdg-open), run as a
// child whose exit status is read, as a reveal's is, so that a desktop that cannot open it is never a silent
// click. Main thread; done as for reveal() below.
void open(const QUrl& url, QObject* context, std::function<void(const RevealOutcome&)> done);

// Shows the file (or folder) selected in the file manager: the freedesktop FileManager1 over D-Bus first;
// when no file manager answers there, the folder that holds it is opened with xdg-open, run as a child
// whose exit status is read. Every reveal of the program goes through here, so that a desktop that cannot
// show files is never a silent click.
//
// Main thread. Nothing waits: done runs later on the main thread, exactly once, and never before this
// returns (a missing file too); it does not run when context is gone by then. The opener is judged by its
// exit status alone, however long it runs: on a desktop it does not know, xdg-open runs the file manager in
// the foreground and ends only when its window closes, and the outcome comes then.
void reveal(const QString& path, QObject* context, std::function<void(const RevealOutcome&)> done);

// Reveals and opens asked for whose outcome has not been reported yet.
int revealsUnderWay();

// Connects to the desktop's session bus on a worker. The first menu bar asks the desktop over that bus
// whether it shows menus itself, and a program that waits for the connection there shows its first window
// late (longest where no bus runs, when the connection first tries to start one). Call it once the
// application object exists; later users of the bus find it ready or wait only for what is left.
void connectInBackground();

// The desktop's icon for a file or folder.
QIcon icon(const QString& path);

}  // namespace Workspace
