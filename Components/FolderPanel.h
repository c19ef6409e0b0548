#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The panel in which the user picks a folder: Qt's file dialog, opened at the folder the user sees named
// where the choice is made, with its texts in the program's language. Qt's own words in it (column titles,
// tooltips, its context menu) follow the translations QtTranslations installs.
// Main thread only.
namespace FolderPanel {

// A window-modal folder chooser over parent's window, opened at start (or, when start is gone, at the
// nearest folder above it that is there). Deleted when closed; the caller connects to its answer and opens
// it.
QFileDialog* make(QWidget* parent, const QString& start);

// The folder a panel opens at for start: start when it is a folder, else the nearest existing folder above
// it, else the home folder.
QString openingFolder(const QString& start);

}  // namespace FolderPanel
