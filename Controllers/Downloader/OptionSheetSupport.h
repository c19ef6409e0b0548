#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "Fetchora/Download/TaskMove.h"

class PopupMenu;
class PopupMenuDelegate;
class QObject;
class QPushButton;
class QWidget;

// Pieces the single-video and the playlist option sheets share, so that both look and answer alike.
// Main thread only.
namespace OptionSheetSupport {

// A panel of the given width holding one flat, left-aligned button with the popup arrow at its right end.
QWidget* popupPanel(QWidget* parent, QPointer<QPushButton>& button, int width);

// The destination button's title for a folder: ".../" and the folder's last path component, with "&"
// doubled so that it is never read as a shortcut mark.
QString destinationTitle(const QUrl& folder);

// Tells the user that the folder chosen could not take a task's work folder (named workFolderName): why, and
// the folder the downloads still go to.
void destinationRefusedAlert(Fetchora::TaskMove::MoveRefusal refusal, const QString& chosen,
                             const QString& workFolderName, const QUrl& kept);

// Opens a sheet's popup below (or above) anchor, as wide as the anchor, owned by the sheet's window: rows of
// 26 pixels in the screens' list style, at most maxVisibleCount of them visible.
PopupMenu* showPopup(QWidget* anchor, const QStringList& titles, PopupMenuDelegate* delegate, bool towardsTop,
                     int maxVisibleCount);

// The folder chooser: window-modal on the sheet's window, folders only, starting in start. chosen runs with
// the folder the user accepted; nothing runs when the user cancels.
void chooseFolder(QWidget* sheet, const QString& start, const std::function<void(const QString&)>& chosen);

// Shows folder in the file manager. When that fails (the answer comes later, and only while sheet is
// there), logs the download folder with the reason under function and tells the user in an alert.
void revealFolder(QObject* sheet, const QUrl& folder, const char* function);

}  // namespace OptionSheetSupport
