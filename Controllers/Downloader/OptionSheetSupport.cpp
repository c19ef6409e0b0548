/*
 * Builds the pieces the downloader's option sheets share: a popup button panel, the destination
 * button's title, the alert for a refused destination, the sheet's popup menus, choosing a folder
 * and revealing one. The functions keep no state of their own and work only on the widgets and
 * values passed in. chooseFolder and revealFolder answer later, through callbacks that are given
 * the sheet as context.
 */
#include "Controllers/Downloader/OptionSheetSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Components/FolderPanel.h"
#include "Components/PopupMenu.h"
#include "Components/ViewHelpers.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/LocalPath.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/LogAt.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace OptionSheetSupport {

// The button comes back through the QPointer so that the caller can set its title and action. The
// panel is a fixed 30 pixels high, with 10-pixel side margins.
QWidget* popupPanel(QWidget* parent, QPointer<QPushButton>& button, int width) {
  auto* panel = new QWidget(parent);
  panel->setFixedSize(width, 30);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(10, 0, 10, 0);
  button = makeFlatButton(panel, QStringLiteral("text-align: left; padding: 0; "));
  layout->addWidget(button);
  // A layout inside the button itself. The stretch pushes the arrow to the button's right edge,
  // and the style sheet keeps the text at the left.
  auto* inside = new QHBoxLayout(button.data());
  inside->setContentsMargins(0, 0, 0, 0);
  inside->addStretch(1);
  auto* arrow = new QLabel(button);
  arrow->setPixmap(NamedImage::named(QStringLiteral("popupArrow")).pixmap(QSize(10, 6)));
  // The arrow label lies over the button. Without this attribute, clicks on the arrow would stop
  // at the label and never press the button.
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  inside->addWidget(arrow, 0, Qt::AlignVCenter);
  return panel;
}

QString destinationTitle(const QUrl& folder) {
  // cleanPath drops a trailing separator first, so "/data/Movies/" gives "Movies" rather than an
  // empty file name.
  QString name = QFileInfo(QDir::cleanPath(Fetchora::localPath(folder))).fileName();
  // A folder named "Tom & Jerry" becomes ".../Tom && Jerry", which the button draws with a single
  // "&".
  return QStringLiteral(".../") + name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void destinationRefusedAlert(Fetchora::TaskMove::MoveRefusal refusal, const QString& chosen,
                             const QString& workFolderName, const QUrl& kept) {
  using Refusal = Fetchora::TaskMove::MoveRefusal;
  // Paths and names are outside text: isolated, so that none turns the words of the sentence around.
  const QString folder = OrnUITool::isolatedText(QDir::toNativeSeparators(QDir::cleanPath(chosen)));
  const QString name = OrnUITool::isolatedText(workFolderName);
  QString why;
  // Each refusal picks its own sentence. Only nameTaken also fills in the work folder's name, as
  // the second argument.
  switch (refusal) {
    case Refusal::insideWorkFolder:
      why = SwitchLanguageUtil::localizedString("destination_inside_work_label").arg(folder);
      break;
    case Refusal::noSuchFolder:
      why = SwitchLanguageUtil::localizedString("destination_no_folder_label").arg(folder);
      break;
    case Refusal::nameTaken:
      why = SwitchLanguageUtil::localizedString("destination_name_taken_label").arg(folder, name);
      break;
    case Refusal::notWritable:
      why = SwitchLanguageUtil::localizedString("destination_not_writable_label").arg(folder);
      break;
    // The remaining refusals, none included, share the general move-failed sentence about the
    // chosen folder.
    case Refusal::none:
    case Refusal::noWorkFolder:
    case Refusal::notMoved:
      why = SwitchLanguageUtil::localizedString("destination_move_failed_label").arg(folder);
      break;
  }
  // The second line names the folder that is kept, cleaned and given native separators like the
  // chosen one, so both paths read in the same form.
  const QString still =
      SwitchLanguageUtil::localizedString("destination_kept_label")
          .arg(OrnUITool::isolatedText(QDir::toNativeSeparators(QDir::cleanPath(Fetchora::localPath(kept)))));
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("destination_unusable_title"),
                               why + QLatin1Char('\n') + still,
                               SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
}

PopupMenu* showPopup(QWidget* anchor, const QStringList& titles, PopupMenuDelegate* delegate, bool towardsTop,
                     int maxVisibleCount) {
  // Captured as a QPointer so that, if the window is gone by the time the lambda runs, null is
  // assigned rather than a dangling pointer.
  QPointer<QWidget> sheetWindow = anchor->window();
  // std::nullopt is passed in place of a selected row, and the menu is exactly as wide as the
  // anchor. The lambda then sets the menu's style, owner window, preferred side and row limit.
  return PopupMenu::show(anchor, titles, std::nullopt, delegate, anchor->width(),
                         [sheetWindow, towardsTop, maxVisibleCount](PopupMenu* menu) {
                           applyScreenListStyle(menu, 26);
                           menu->mainWindow = sheetWindow;
                           menu->priorityDirection = towardsTop ? PopupMenuPriorityDirection::top
                                                                : PopupMenuPriorityDirection::bottom;
                           menu->maxVisibleCount = maxVisibleCount;
                         });
}

void chooseFolder(QWidget* sheet, const QString& start, const std::function<void(const QString&)>& chosen) {
  QFileDialog* panel = FolderPanel::make(sheet, start);
  // The sheet as context: a sheet gone before the answer hears nothing.
  QObject::connect(panel, &QFileDialog::fileSelected, sheet, [chosen](const QString& folder) {
    // An empty path or an empty callback ends here without any call.
    if (!folder.isEmpty() && chosen) chosen(folder);
  });
  // open() returns at once, and the answer arrives later through fileSelected.
  panel->open();
}

void revealFolder(QObject* sheet, const QUrl& folder, const char* function) {
  // The outcome arrives in this callback. A folder that was shown needs nothing more.
  Workspace::reveal(Fetchora::localPath(folder), sheet, [function](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    const QString why = SwitchLanguageUtil::localizedString("open_file_error_title");
    // The reason names the folder really asked for.
    LOG_ERROR_AT(function, Fetchora::localPath(DownloaderService::DownloadSavePath()) +
                               QStringLiteral(" - ") + why + QStringLiteral(" (") + outcome.reason +
                               QLatin1Char(')'));
    // After logging, the user gets the same localised reason in a one-button alert.
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"), why,
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

}  // namespace OptionSheetSupport
